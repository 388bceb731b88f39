#pragma once
// Moves a worker into its thread, whose start and end run the worker's
// start and stop slots there, and starts it.
template <class W>
void ipcStartThread(W *worker, QThread &thread, void (W::*onStart)(), void (W::*onStop)())
{
    worker->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, worker, onStart, Qt::UniqueConnection);
    QObject::connect(&thread, &QThread::finished, worker, onStop, Qt::UniqueConnection);
    thread.start(QThread::InheritPriority);
}

// Ends a worker's thread: its event loop stops after the running event and
// the caller waits at most waitMs (-1: without limit).
#include <QThread>
#include <climits>

inline bool ipcEndThread(QThread &thread, int waitMs)
{
    thread.quit();
    return thread.wait(waitMs < 0 ? ULONG_MAX : static_cast<unsigned long>(waitMs));
}
