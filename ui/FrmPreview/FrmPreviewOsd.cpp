// The preview's on-screen display: the item list, changed under its lock,
// and its drawing under the video widgets (it shows where none lies).
#include "FrmPreview.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QPainter>

// Names aren't checked here, so two items may share one; setOsd() and removeOsd() then act on the
// first alone.
void FrmPreview::appendOsd(OsdInfo osd)
{
    {
        QMutexLocker g(&osdLock);
        osdList.append(osd);
    }
    // Only schedules a repaint, and the lock is already released for paintEvent() to take.
    update();
}

void FrmPreview::setOsd(OsdInfo osd)
{
    {
        QMutexLocker g(&osdLock);
        // A known name is replaced in place and keeps its turn in the drawing order; a new one
        // goes last, over the earlier items.
        auto it = std::find_if(osdList.begin(), osdList.end(), [&](const OsdInfo &o) { return o.name == osd.name; });
        if (it != osdList.end())
            *it = osd;
        else
            osdList.append(osd);
    }
    update();
}

void FrmPreview::removeOsd(QString name)
{
    {
        QMutexLocker g(&osdLock);
        auto it = std::find_if(osdList.begin(), osdList.end(), [&](const OsdInfo &o) { return o.name == name; });
        // An unknown name leaves the list as it is.
        if (it != osdList.end())
            osdList.erase(it);
    }
    update();
}

void FrmPreview::clearOsd()
{
    {
        QMutexLocker g(&osdLock);
        osdList.clear();
    }
    update();
}

void FrmPreview::paintEvent(QPaintEvent *event)
{
    QList<OsdInfo> items;
    {
        QMutexLocker g(&osdLock);
        // Drawing works on this copy, so a thread changing the list waits for the copy alone, not
        // for the painting.
        items = osdList;
    }
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        drawOsd(painter, items);
    }
    QWidget::paintEvent(event);
}

void FrmPreview::drawOsd(QPainter &painter, const QList<OsdInfo> &items) const
{
    const QRect r(5, 5, width() - 10, height() - 10);
    for (const OsdInfo &osd : items) {
        if (!osd.visible)
            continue;
        painter.save();
        const int iw = osd.image.width(), ih = osd.image.height();
        // p places images, align places text within r; an unlisted position keeps the top-left
        // defaults.
        QPoint p(r.x(), r.y());
        int align = Qt::AlignLeft | Qt::AlignTop;
        switch (osd.position) {
        case 0:
            break;
        case 1:
            p = QPoint(r.x(), r.height() - ih);
            align = Qt::AlignLeft | Qt::AlignBottom;
            break;
        case 2:
            p = QPoint(r.width() - iw, r.y());
            align = Qt::AlignRight | Qt::AlignTop;
            break;
        case 3:
            p = QPoint(r.width() - iw, r.height() - ih);
            align = Qt::AlignRight | Qt::AlignBottom;
            break;
        case 4:
            p = QPoint(r.width() / 2 - iw / 2, r.height() / 2 - ih / 2);
            align = Qt::AlignCenter;
            break;
        case 255:
            // For an image this point is its top-left corner, for text the left end of its
            // baseline.
            p = osd.point;
            break;
        default:
            break;
        }
        if (osd.format == 4) {
            painter.drawImage(p, osd.image);
        } else {
            QString text = osd.text;
            // Formats 1 to 3 show the clock as read at this paint, so the time shown moves on only
            // with a repaint; other values but 4 draw the item's own text.
            const QDateTime now = QDateTime::currentDateTime();
            if (osd.format == 1)
                text = now.toString(QStringLiteral("yyyy-MM-dd"));
            else if (osd.format == 2)
                text = now.toString(QStringLiteral("HH:mm:ss"));
            else if (osd.format == 3)
                text = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            QFont font;
            // Qt refuses a pixel size of zero or less, so such sizes become 1.
            font.setPixelSize(qMax(1, osd.fontSize));
            painter.setFont(font);
            painter.setPen(osd.color);
            if (osd.position == 255)
                painter.drawText(p, text);
            else
                painter.drawText(r, align, text);
        }
        painter.restore();
    }
}
