#include "IPCDaemonWorker.h"

#include "IPCHelper.h"
#include "IPCSingleton.h"

#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

IPC_DEFINE_INSTANCE(IPCDaemonWorker)

void IPCDaemonWorker::handleCommand(DaemonCommand cmd, QVariant var1, QVariant var2, QVariant var3)
{
    if (!m_accepting.load())
        return;
    const Handler handler = handlerOf(int(cmd));
    if (!handler)
        return;
    // Nobody waits for the outcome; the future is dropped.
    QtConcurrent::run(&m_pool, [handler, var1, var2, var3] { handler(var1, var2, var3); });
}

bool IPCDaemonWorker::waitForDone(int waitMs)
{
    return m_pool.waitForDone(waitMs);
}

void IPCDaemonWorker::releaseLater(const QSharedPointer<KNetDevice> &device)
{
    quint64 key;
    {
        std::lock_guard<std::mutex> l(m_releaseLock);
        key = ++m_lastReleaseKey;
        m_releases.insert(key, PendingRelease{device, nullptr});
    }
    QMetaObject::invokeMethod(this, [this, key] { armRelease(key); }, Qt::QueuedConnection);
}

void IPCDaemonWorker::armRelease(quint64 key)
{
    std::lock_guard<std::mutex> l(m_releaseLock);
    auto it = m_releases.find(key);
    if (it == m_releases.end() || it->timer)
        return;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    // A coarse timer may fire 5% early; a parked camera lives the full delay.
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, key] { fireRelease(key); });
    timer->start(ReleaseDelayMs);
    it->timer = timer;
}

void IPCDaemonWorker::fireRelease(quint64 key)
{
    PendingRelease pending;
    {
        std::lock_guard<std::mutex> l(m_releaseLock);
        pending = m_releases.take(key);
    }
    if (pending.timer)
        pending.timer->deleteLater();
    IPCHelper::removeDeletedDevice(pending.device);
    // The camera object goes here, on the GUI thread, unless a window or a
    // preview still holds it.
    pending.device.reset();
}

void IPCDaemonWorker::releaseParkedNow()
{
    QHash<quint64, PendingRelease> pending;
    {
        std::lock_guard<std::mutex> l(m_releaseLock);
        pending.swap(m_releases);
    }
    for (const PendingRelease &p : qAsConst(pending))
        delete p.timer;
    pending.clear();
    for (const IPCHelper::Device &device : IPCHelper::takeDeletedDevices())
        if (device)
            device->disconnect();
}

int IPCDaemonWorker::pendingReleases() const
{
    std::lock_guard<std::mutex> l(m_releaseLock);
    return m_releases.size();
}
