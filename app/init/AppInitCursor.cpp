// The cursor hides while the full-screen preview sees no mouse movement.
#include "AppInit.h"

#include "AppConfig.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>

bool AppInit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove) {
        m_lastActivity = now();
        restoreIdleCursor();
    }
    return QObject::eventFilter(watched, event);
}

bool AppInit::restoreIdleCursor()
{
    if (!m_cursorHidden)
        return false;
    m_cursorHidden = false;
    QGuiApplication::restoreOverrideCursor();
    return true;
}

void AppInit::checkCursor()
{
    if (!AppConfig::PreviewFullScreen || m_cursorHidden || IdleSeconds <= 0)
        return;
    // At most one override is pushed; the next mouse move pops it.
    if (m_lastActivity.secsTo(now()) > IdleSeconds) {
        m_cursorHidden = true;
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    }
}
