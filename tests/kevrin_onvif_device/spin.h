#pragma once
// Runs the test thread's event loop until `done` holds or `ms` have passed.
// Each round is a real QEventLoop, so objects released with deleteLater()
// inside it are deleted as they are in the program.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

template <typename Pred>
bool spinUntil(Pred done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
