#include "IPCDaemonWorker.h"

#include "IPCHelper.h"
#include "IPCSingleton.h"
#include "KText.h"

#include "zd_log_by_kind.h"
#include "zd_tick.h"

#include <QElapsedTimer>
#include <QTimer>

#include <climits>

#include <vector>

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

// The camera of `serial` is registered at the address: the search drops one
// that stops answering there.
bool presentAt(const QString &serial, const QString &address)
{
    const IPCHelper::Device device = IPCHelper::getDevice(serial);
    return device && kTextString(device->getUserData().Address) == address;
}

} // namespace

IPCConnectLanes::Attempt IPCDaemonWorker::laneOf(DaemonCommand cmd, const QString &serial, QString &address,
                                                 IPCConnectLanes::Pass pass)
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
    return m_lanes.admit(serial, address, heardBySniffer(record), zd_tick_ms(), pass);
}

IPCDaemonWorker::AttemptEnd &IPCDaemonWorker::attemptEnd()
{
    thread_local AttemptEnd end;
    return end;
}

void IPCDaemonWorker::noteAttempt(const IPCConnectLanes::Attempt &attempt, const QString &serial,
                                  const QString &address, const AttemptEnd &end)
{
    tryAfter(m_lanes.finished(attempt, serial, address, end.status, zd_tick_ms(), end.reached), serial, address);
}

void IPCDaemonWorker::tryAfter(const IPCConnectLanes::Outcome &outcome, const QString &serial,
                               const QString &address)
{
    if (!outcome.newLogin && outcome.named.isEmpty())
        return;
    // From the pool's thread; made on the GUI thread, before the attempts
    // held there are woken.
    QMetaObject::invokeMethod(
        this,
        [this, outcome, serial, address] {
            if (outcome.newLogin)
                connectNow(serial, IPCConnectLanes::Pass::NewLogin);
            if (!outcome.named.isEmpty() && presentAt(outcome.named, address))
                connectNow(outcome.named, IPCConnectLanes::Pass::Named);
        },
        Qt::QueuedConnection);
}

bool IPCDaemonWorker::connectNow(const QString &serial, IPCConnectLanes::Pass pass)
{
    const IPCHelper::Device device = IPCHelper::getDevice(serial);
    if (!device || !device->isConnectParaUsable() || !device->isConnectable())
        return false;
    dispatch(CMD_CONNECT, serial, QVariant(), QVariant(), pass);
    return true;
}

void IPCDaemonWorker::wakeHeld(const QString &address, uint64_t inMs)
{
    // From any thread; the held attempt is made on the GUI thread.
    QMetaObject::invokeMethod(
        this,
        [this, address, inMs] {
            if (inMs == 0)
                runHeld(address);
            else
                QTimer::singleShot(int(qMin<uint64_t>(inMs, INT_MAX)), Qt::PreciseTimer, this,
                                   [this, address] { runHeld(address); });
        },
        Qt::QueuedConnection);
}

void IPCDaemonWorker::runHeld(const QString &address)
{
    if (!m_accepting.load())
        return;
    // At most two are held at an address: one with new login values, one without.
    for (;;) {
        uint64_t waitMs = 0;
        const IPCConnectLanes::Held held = m_lanes.takeHeld(address, zd_tick_ms(), &waitMs);
        if (waitMs > 0) {
            wakeHeld(address, waitMs);
            return;
        }
        if (held.serial.isEmpty())
            return;
        // It keeps its right to pass the pace. Gone, or connected meanwhile:
        // the next one held there, if any.
        if (connectNow(held.serial, held.pass))
            return;
    }
}

void IPCDaemonWorker::handleCommand(DaemonCommand cmd, QVariant var1, QVariant var2, QVariant var3)
{
    // The operator's new login values come with a connect marked so.
    const bool newLogin = cmd == CMD_CONNECT && var2.toBool();
    dispatch(cmd, var1, var2, var3, newLogin ? IPCConnectLanes::Pass::NewLogin : IPCConnectLanes::Pass::None);
}

void IPCDaemonWorker::dispatch(DaemonCommand cmd, const QVariant &var1, const QVariant &var2, const QVariant &var3,
                               IPCConnectLanes::Pass pass)
{
    if (!m_accepting.load())
        return;
    const Handler handler = handlerOf(int(cmd));
    if (!handler)
        return;
    const QString serial = var1.toString();
    QString address;
    const IPCConnectLanes::Attempt attempt = laneOf(cmd, serial, address, pass);
    // An address that stays silent backs off: the attempt is not made now;
    // the camera's connect timer asks again. One held back by the pace is
    // made when it allows, one held back by the address's attempt when that
    // ends.
    if (attempt.lane == IPCConnectLanes::Refused) {
        if (attempt.firstHeld && attempt.wakeInMs > 0)
            wakeHeld(address, attempt.wakeInMs);
        return;
    }
    const bool connecting = cmd == CMD_CONNECT || cmd == CMD_RECONNECT;
    QThreadPool &pool = attempt.lane == IPCConnectLanes::Probe ? m_probePool : m_pool;
    // Nobody waits for the outcome.
    pool.start(
        [this, handler, var1, var2, var3, connecting, run = attempt, serial, address]() mutable {
            // An attempt queued before its address fell silent is not made.
            const uint64_t now = zd_tick_ms();
            if (connecting && !m_lanes.start(run, serial, address, now)) {
                tryAfter(m_lanes.finished(run, serial, address, KCS_UNCONNECTED, now), serial, address);
            } else {
                attemptEnd() = AttemptEnd();
                {
                    // A host may cause such an attempt for each camera it makes up.
                    const ZdLoginByKind lines(connecting && m_lanes.linesByKind(serial, address));
                    handler(var1, var2, var3);
                }
                if (connecting)
                    noteAttempt(run, serial, address, attemptEnd());
            }
            if (run.reserved && m_lanes.holding(address))
                wakeHeld(address, 0);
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

void IPCDaemonWorker::releaseLater(const Device &device)
{
    // The delay counts from the request; one event takes every request made
    // until the GUI thread gets to it.
    bool first;
    {
        std::lock_guard<std::mutex> l(m_releaseLock);
        first = m_releaseRequests.isEmpty();
        // Never before the delay: the tick read may stand up to a millisecond
        // behind the request, so the release is due at the tick after.
        m_releaseRequests.append(ReleaseRequest{device, zd_tick_ms() + ReleaseDelayMs + 1});
    }
    if (first)
        QMetaObject::invokeMethod(this, [this] { takeReleases(); }, Qt::QueuedConnection);
}

void IPCDaemonWorker::takeReleases()
{
    QList<ReleaseRequest> requests;
    {
        std::lock_guard<std::mutex> l(m_releaseLock);
        requests.swap(m_releaseRequests);
    }
    for (const ReleaseRequest &r : qAsConst(requests))
        m_releases.addAt(++m_lastReleaseKey, r.device, r.dueMs, 0);
}

void IPCDaemonWorker::letGo(QList<Device> devices, Before before)
{
    if (devices.isEmpty())
        return;
    // The camera objects go on the pool's threads, never here: their end
    // closes their sessions and frees what they hold. A window or a preview
    // that still holds one lets it go later.
    const int parts = qMin<int>(MaxThreads, devices.size());
    std::vector<QList<Device>> split(static_cast<size_t>(parts));
    for (int i = 0; i < devices.size(); ++i)
        split[size_t(i % parts)] << std::move(devices[i]);
    devices.clear();
    for (QList<Device> &part : split) {
        m_pool.start(
            [part = std::move(part), before]() mutable {
                for (const Device &device : qAsConst(part)) {
                    if (!device)
                        continue;
                    if (before == Before::Disconnect)
                        device->disconnect();
                    else if (before == Before::Unpark)
                        IPCHelper::removeDeletedDevice(device);
                }
                part.clear();
            },
            IPCConnectLanes::CommandPriority);
    }
}

void IPCDaemonWorker::releaseParkedNow()
{
    QList<Device> pending;
    {
        std::lock_guard<std::mutex> l(m_releaseLock);
        for (ReleaseRequest &r : m_releaseRequests)
            pending << std::move(r.device);
        m_releaseRequests.clear();
    }
    pending << m_releases.takeAll();
    // The pending ones are parked too: they are disconnected with the parked.
    letGo(std::move(pending), Before::Nothing);
    letGo(IPCHelper::takeDeletedDevices(), Before::Disconnect);
    m_pool.waitForDone();
}

void IPCDaemonWorker::letGoNow(QList<Device> devices)
{
    // A flood leaves tens of thousands: the end does not let them go one by
    // one on the GUI thread.
    letGo(std::move(devices), Before::Nothing);
    m_pool.waitForDone();
}

int IPCDaemonWorker::pendingReleases() const
{
    std::lock_guard<std::mutex> l(m_releaseLock);
    return m_releaseRequests.size() + m_releases.size();
}
