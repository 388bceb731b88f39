/*
 * Tests whether an event is a left press on a given label, and posts version queries to the update
 * service's event loop without waiting.
 */
#include "UpdateLink.h"
#include "UpdateService.h"

#include <QMetaObject>
#include <QMouseEvent>

bool isLeftPress(const QObject *watched, const QObject *label, const QEvent *event)
{
    // The type check must precede the cast, which is valid only for mouse events.
    return watched == label && event->type() == QEvent::MouseButtonPress
           && static_cast<const QMouseEvent *>(event)->button() == Qt::LeftButton;
}

void queryLatestVersion()
{
    QMetaObject::invokeMethod(updateService(), "queryLastestVersion", Qt::QueuedConnection);
}
