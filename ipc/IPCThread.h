#pragma once
// Ends a worker's thread: its event loop stops after the running event and
// the caller waits at most waitMs (-1: without limit).
#include <QThread>
#include <climits>

inline bool ipcEndThread(QThread &thread, int waitMs)
{
    thread.quit();
    return thread.wait(waitMs < 0 ? ULONG_MAX : static_cast<unsigned long>(waitMs));
}
