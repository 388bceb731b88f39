// Frameless forms, centring and SVG icons.
#include "QUIHelper.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QVariant>
#include <QWidget>

// A QPointer turns null when its widget is destroyed, so setFormInCenter() can test it without
// touching a dead base form.
QPointer<QWidget> QUIHelper::centerBaseForm;

void QUIHelper::setFramelessForm(QWidget *widget, bool tool, bool top, bool menu, bool translucent)
{
    if (!widget)
        return;
    Qt::WindowFlags flags = widget->windowFlags() | Qt::FramelessWindowHint;
    if (tool)
        flags |= Qt::Tool;
    if (top)
        flags |= Qt::WindowStaysOnTopHint;
    if (menu)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    // Flags are only added, so a false argument does not clear one the widget already has. Qt
    // hides a visible widget when its window flags change, so the caller has to show it again
    // afterwards.
    widget->setWindowFlags(flags);
    widget->setAttribute(Qt::WA_TranslucentBackground, translucent);
    widget->setAttribute(Qt::WA_StyledBackground);
}

void QUIHelper::setFormInCenter(QWidget *form)
{
    if (!form)
        return;
    // The size must be settled first, since the move below is worked out from it.
    form->adjustSize();
    QRect area;
    if (centerBaseForm && centerBaseForm->isVisible()) {
        area = QRect(centerBaseForm->mapToGlobal(QPoint(0, 0)), centerBaseForm->size());
    } else {
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        area = screen->availableGeometry();
    }
    // With an area of 1920x1080 at the origin, the centre is (959, 539) and a 400x300 form goes to
    // (759, 389).
    form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
}

void QUIHelper::setSvgIcon(QAbstractButton *button, const QString &svgPath)
{
    if (!button)
        return;
    QSvgRenderer svg(svgPath);
    if (!svg.isValid()) {
        button->setIcon(QIcon());
        return;
    }
    // Drawn at twice the icon size so that it stays sharp on scaled screens.
    QSize size = button->iconSize();
    if (!size.isValid() || size.isEmpty())
        size = QSize(16, 16);
    QPixmap pm(size * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    svg.render(&p);
    p.end();
    // The ratio is set after painting, so the SVG fills all the raw pixels: a 16x16 icon is drawn
    // at 32x32 and shown at 16x16.
    pm.setDevicePixelRatio(2.0);
    button->setIcon(QIcon(pm));
}
