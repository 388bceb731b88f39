#pragma once
// Qt starts its threads detached: QThread::wait() returns before a thread's
// last step frees its own data. A test program that ends at that moment
// shows the leak checker of sanitizer builds half-freed data; it waits first
// until the station's worker threads have left the process.
#include <QDir>
#include <QFile>
#include <QStringList>

#include <chrono>
#include <thread>

namespace testsupport {

inline bool workerThreadLeft()
{
    static const QStringList names = {QStringLiteral("sdk"), QStringLiteral("search"), QStringLiteral("setup"),
                                      QStringLiteral("import")};
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (comm.open(QIODevice::ReadOnly) && names.contains(QString::fromLatin1(comm.readAll().trimmed())))
            return true;
    }
    return false;
}

// The test run's result, once no worker thread is left (at most 5 s).
inline int afterWorkerThreads(int result)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (workerThreadLeft() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return result;
}

} // namespace testsupport
