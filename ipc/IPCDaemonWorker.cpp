#include "IPCDaemonWorker.h"

#include "IPCHelper.h"
#include "IPCSingleton.h"
#include "KText.h"

#include "zd_tick.h"

#include <QElapsedTimer>
#include <QTimer>

IPC_DEFINE_INSTANCE(IPCDaemonWorker)

void IPCDaemonWorker::setAccepting(bool accepting)
{
    if (accepting)
        m_lanes.clear();
    m_accepting.store(accepting);
    if (!accepting) {
        m_pool.clear();
        m_probePool.clear();
    }
}

namespace {

// An answer heard by a sniffer: the raw-Ethernet search's or the second
// protocol's LAN service's.
bool heardBySniffer(const KDevSrchUserData &record)
{
    return (record.SearchSource == KSEARCH_SOURCE_RAW_ETHERNET && record.AdapterValue == 4) ||
           record.SearchSource == 4;
}

} // namespace

IPCConnectLanes::Attempt IPCDaemonWorker::laneOf(DaemonCommand cmd, const QString &serial, QString &address)
{
    IPCConnectLanes::Attempt other;
    other.lane = IPCConnectLanes::Main;
    other.priority = IPCConnectLanes::CommandPriority;
    if (cmd != CMD_CONNECT && cmd != CMD_RECONNECT)
        return other;
    const IPCHelper::Device device = IPCHelper::getDevice(serial);
    if (!device)
        return other; // the handler says so
    const KDevSrchUserData record = device->getUserData();
    address = kTextString(record.Address);
    return m_lanes.admit(serial, address, heardBySniffer(record), zd_tick_ms());
}

void IPCDaemonWorker::noteAttempt(const IPCConnectLanes::Attempt &attempt, const QString &serial,
                                  const QString &address)
{
    const IPCHelper::Device device = IPCHelper::getDevice(serial);
    m_lanes.finished(attempt, serial, address, device ? device->getConnectStatus() : KCS_UNCONNECTED,
                     zd_tick_ms());
}

void IPCDaemonWorker::handleCommand(DaemonCommand cmd, QVariant var1, QVariant var2, QVariant var3)
{
    if (!m_accepting.load())
        return;
    const Handler handler = handlerOf(int(cmd));
    if (!handler)
        return;
    const QString serial = var1.toString();
    QString address;
    const IPCConnectLanes::Attempt attempt = laneOf(cmd, serial, address);
    // An address that stays silent backs off: the attempt is not made now;
    // the camera's connect timer asks again.
    if (attempt.lane == IPCConnectLanes::Refused)
        return;
    const bool connecting = cmd == CMD_CONNECT || cmd == CMD_RECONNECT;
    QThreadPool &pool = attempt.lane == IPCConnectLanes::Probe ? m_probePool : m_pool;
    // Nobody waits for the outcome.
    pool.start(
        [this, handler, var1, var2, var3, connecting, attempt, serial, address] {
            // An attempt queued before its address fell silent is not made.
            const uint64_t now = zd_tick_ms();
            if (connecting && m_lanes.backoffLeft(address, now) > 0 && !m_lanes.loggedInBefore(serial)) {
                m_lanes.finished(attempt, serial, address, KCS_UNCONNECTED, now);
                return;
            }
            handler(var1, var2, var3);
            if (connecting)
                noteAttempt(attempt, serial, address);
        },
        attempt.priority);
}

bool IPCDaemonWorker::waitForDone(int waitMs)
{
    QElapsedTimer t;
    t.start();
    if (!m_probePool.waitForDone(waitMs))
        return false;
    const qint64 left = waitMs < 0 ? -1 : qMax<qint64>(0, waitMs - t.elapsed());
    return m_pool.waitForDone(int(left));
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
    // The camera object goes on a pool thread, never here on the GUI
    // thread: its end closes its session and frees what it holds. A window
    // or a preview that still holds it lets it go later.
    QSharedPointer<KNetDevice> last;
    last.swap(pending.device);
    m_pool.start([last]() mutable { last.reset(); }, IPCConnectLanes::CommandPriority);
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
    const QList<IPCHelper::Device> parked = IPCHelper::takeDeletedDevices();
    for (const IPCHelper::Device &device : parked)
        if (device)
            device->disconnect();
    letGoNow(parked);
}

void IPCDaemonWorker::letGoNow(QList<QSharedPointer<KNetDevice>> devices)
{
    // A flood leaves tens of thousands: the end does not let them go one by
    // one on the GUI thread.
    const int parts = qMin<int>(MaxThreads, devices.size());
    for (int p = 0; p < parts; ++p) {
        QList<QSharedPointer<KNetDevice>> part;
        for (int i = p; i < devices.size(); i += parts)
            part << devices[i];
        m_pool.start([part]() mutable { part.clear(); });
    }
    devices.clear();
    m_pool.waitForDone();
}

int IPCDaemonWorker::pendingReleases() const
{
    std::lock_guard<std::mutex> l(m_releaseLock);
    return m_releases.size();
}
