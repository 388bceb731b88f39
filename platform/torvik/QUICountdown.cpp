/*
 * Takes one from m_left each second and stops the timer before emitting finished(), so a slot on
 * that signal may call start() again.
 */
#include "QUICountdown.h"

#include <QTimer>

QUICountdown::QUICountdown(QObject *parent) : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (--m_left > 0) {
            emit tick();
            return;
        }
        m_timer->stop();
        emit finished();
    });
}

void QUICountdown::start(int seconds)
{
    m_left = qMax(0, seconds);
    if (m_left > 0)
        m_timer->start();
    else
        m_timer->stop();
}
