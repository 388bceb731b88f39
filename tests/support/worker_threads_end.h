#pragma once
// Qt starts its threads detached: QThread::wait() returns before a thread's
// last step frees its own data. A test program that ends at that moment
// shows the leak checker of sanitizer builds half-freed data; it waits first
// until the station's worker threads have left the process.
#include <QDir>
#include <QFile>
#include <QList>
#include <QPair>
#include <QStringList>

#include <chrono>
#include <thread>

#include <unistd.h>

namespace testsupport {

// The process's threads other than the calling one: thread id and name.
inline QList<QPair<QString, QString>> otherThreads()
{
    QList<QPair<QString, QString>> out;
    const QString self = QString::number(gettid());
    const QStringList tasks = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &tid : tasks) {
        QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
        if (tid != self && comm.open(QIODevice::ReadOnly))
            out.append({tid, QString::fromLocal8Bit(comm.readAll().trimmed())});
    }
    return out;
}

// How many of the process's other threads carry one of these names.
inline int threadsNamed(const QStringList &names)
{
    int n = 0;
    for (const auto &thread : otherThreads())
        n += names.contains(thread.second) ? 1 : 0;
    return n;
}

inline bool workerThreadLeft()
{
    static const QStringList names = {QStringLiteral("sdk"), QStringLiteral("search"), QStringLiteral("setup"),
                                      QStringLiteral("import")};
    return threadsNamed(names) > 0;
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
