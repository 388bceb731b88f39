#pragma once
// Runs the test thread's event loop until `done` holds or `ms` have passed.
#include <QCoreApplication>
#include <QElapsedTimer>

template <typename Pred>
bool waitUntil(Pred done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}
