/*
 * Paints the newest picture that a reading thread leaves in the VideoShared record. The widget
 * puts its size and scaling choices into that record under its lock, and onPictureReady asks for a
 * repaint. paintEvent then copies the picture out under the lock and draws it with the lock
 * released, or shows the OSD text while there is no picture.
 */
#include "AbstractVideoWidget.h"

#include "MelvaneRuntime.h"
#include "VideoDecoder.h"
#include "VideoShared.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QResizeEvent>

AbstractVideoWidget::AbstractVideoWidget(QWidget *parent) : QWidget(parent), shared(new melvane::VideoShared)
{
    shared->widget = this;
    // Every pixel is painted here: no background fill first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

AbstractVideoWidget::~AbstractVideoWidget()
{
    std::lock_guard<std::mutex> g(shared->lock);
    // Other holders of the shared pointer can keep the record alive after the widget. Clearing
    // this under the lock keeps a holder that checks it under the same lock from reaching a
    // destroyed widget.
    shared->widget = nullptr;
}

WidgetPara AbstractVideoWidget::getWidgetPara() const { return widgetPara; }

void AbstractVideoWidget::setWidgetPara(const WidgetPara &para)
{
    widgetPara = para;
    {
        // Only the two scaling fields go into the shared record; painting reads the rest from
        // widgetPara on the widget's own thread.
        std::lock_guard<std::mutex> g(shared->lock);
        shared->scaleMode = para.scaleMode;
        shared->scaleQuality = para.scaleQuality;
    }
    update();
}

VideoPara AbstractVideoWidget::getVideoPara() const { return videoPara; }

void AbstractVideoWidget::setVideoPara(const VideoPara &para) { videoPara = para; }

quint64 AbstractVideoWidget::pictureCount() const { return shared->pictures.load(); }

quint64 AbstractVideoWidget::droppedFrames() const { return shared->drops.load(); }

void AbstractVideoWidget::resizeEvent(QResizeEvent *event)
{
    {
        std::lock_guard<std::mutex> g(shared->lock);
        shared->widgetSize = event->size();
    }
    QWidget::resizeEvent(event);
}

void AbstractVideoWidget::onPictureReady()
{
    shared->updatePending = false;
    update();
}

void AbstractVideoWidget::onConnExceedMax() { emit sig_connExceedMax(); }

void AbstractVideoWidget::paintEvent(QPaintEvent *)
{
    QImage picture;
    quint64 pts = 0;
    {
        std::lock_guard<std::mutex> g(shared->lock);
        // Copying a QImage only shares its pixel data, so the lock is held briefly, and the copy
        // stays valid if the record gets another picture during painting.
        picture = shared->picture;
        pts = shared->picturePts;
    }
    QPainter p(this);
    // Has to cover the whole widget: WA_OpaquePaintEvent turned off Qt's own fill, and a picture
    // may leave bars at the sides.
    p.fillRect(rect(), widgetPara.backgroundColor);
    if (picture.isNull()) {
        if (!widgetPara.osdText.isEmpty()) {
            QFont f = font();
            // QFont does not accept a pixel size of 0 or less.
            f.setPixelSize(qMax(1, widgetPara.osdFontSize));
            p.setFont(f);
            p.setPen(widgetPara.osdColor);
            p.drawText(rect(), Qt::AlignCenter, widgetPara.osdText);
        }
        return;
    }
    drawPicture(p, picture);
    if (widgetPara.showStreamInfo)
        drawStreamInfo(p, picture);
    // Repainting the same picture, for example after the window was uncovered, does not emit the
    // signal again.
    if (pts != lastPaintedPts) {
        lastPaintedPts = pts;
        emit sig_picturePainted(pts);
    }
}

void AbstractVideoWidget::drawPicture(QPainter &p, const QImage &picture)
{
    // The reading thread scaled the picture for the size it last saw; a
    // resize since then is bridged here until the next picture.
    const QSize want = melvane::shownSize(picture.size(), size(), widgetPara.scaleMode);
    QRect target(QPoint(0, 0), want);
    // Centres the picture: a 640x360 target in an 800x600 widget lands at 80,120.
    target.moveCenter(rect().center());
    if (target.size() == picture.size()) {
        p.drawImage(target.topLeft(), picture);
        return;
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform, widgetPara.scaleQuality >= 3);
    p.drawImage(target, picture);
}

void AbstractVideoWidget::drawStreamInfo(QPainter &p, const QImage &picture)
{
    const qint64 now = qint64(melvane::monotonicMs());
    const quint64 count = shared->pictures.load();
    // The rate is renewed at paint time, at most once a second, from the count of pictures and not
    // of paints. Going from 100 to 130 pictures in 1200 ms gives 30 * 1000 / 1200 = 25.0 fps. The
    // first call only sets the starting point, so 0.0 is shown until then.
    if (infoSinceMs == 0 || now - infoSinceMs >= 1000) {
        if (infoSinceMs != 0)
            shownRate = double(count - infoPictures) * 1000.0 / double(now - infoSinceMs);
        infoSinceMs = now;
        infoPictures = count;
    }
    QString text = QStringLiteral("%1x%2 %3 fps").arg(picture.width()).arg(picture.height()).arg(shownRate, 0, 'f', 1);
    if (!widgetPara.title.isEmpty())
        text = widgetPara.title + QLatin1Char(' ') + text;
    QFont f = font();
    f.setPixelSize(12);
    p.setFont(f);
    p.setPen(QColor(Qt::white));
    p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignRight | Qt::AlignTop, text);
}
