#include "IPCSearchWorker.h"

#include "AppConfig.h"
#include "AppEvent.h"
#include "IPCConnectSchedule.h"
#include "IPCEvent.h"
#include "IPCHelper.h"
#include "IPCLogText.h"
#include "IPCLoginMemory.h"
#include "IPCLoginValues.h"
#include "IPCReconnect.h"
#include "IPCSingleton.h"
#include "IPCThread.h"
#include "KNetSdk.h"
#include "Logger.h"
#include "zd_log_by_kind.h"
#include "zd_tick.h"

#include <QTimer>
#include <atomic>

LOGGING_CATEGORY("main")

namespace {

const char *const kTag = "(ischwk)";

// Cleared the first time a camera reports a newer protocol than the station's.
std::atomic<bool> g_mismatchPending{true};

QString serialOf(const KDevSrchUserData &record)
{
    return kTextString(record.SerialNo);
}

void send(DaemonCommand cmd, const QString &serial, const QVariant &var2 = QVariant(),
          const QVariant &var3 = QVariant())
{
    emit IPCEvent::Instance()->sig_sendCommand(cmd, serial, var2, var3);
}

void logNullDevice()
{
    LOG_WARNING().noquote() << kTag << "dev is null";
}

// The line of a camera dropped as lost. Every camera logged in to is named:
// the latch is for made-up ones.
void logLost(const QSharedPointer<KNetDevice> &device)
{
    ZD_LOG_BY_KIND_UNLESS_KNOWN(Warning, IPCHelper::isKnownCamera(device), "(ischwk) searched timeout",
                                QStringLiteral("(ischwk) %1 searched timeout")
                                    .arg(ipcLogText(device->getUserData().Address)));
}

} // namespace

IPC_DEFINE_INSTANCE(IPCSearchWorker)

IPCSearchWorker::IPCSearchWorker()
{
    m_thread.setObjectName(QStringLiteral("search"));
}

void IPCSearchWorker::start()
{
    m_stopping.store(false);
    ipcStartThread(this, m_thread, &IPCSearchWorker::onStartService, &IPCSearchWorker::onStopService);
}

bool IPCSearchWorker::stop(int waitMs)
{
    // Work still queued or running then ends early: see stopping().
    m_stopping.store(true);
    return ipcEndThread(m_thread, waitMs);
}

bool IPCSearchWorker::stopping() const
{
    return m_stopping.load();
}

void IPCSearchWorker::onStartService()
{
    kRegisterDevSrchUserDataMetaType();
    // Made first: an answer is noted before it is queued.
    m_queuedNote = connect(
        KNetSdk::Instance(), &KNetSdk::sig_deviceSrched, this,
        [this](const KDevSrchUserData &record) { noteQueued(record.SearchTick); }, Qt::DirectConnection);
    connect(KNetSdk::Instance(), &KNetSdk::sig_deviceSrched, this, &IPCSearchWorker::onDeviceSrched,
            Qt::UniqueConnection);
    m_searchTimer.reset(new QTimer);
    connect(m_searchTimer.data(), &QTimer::timeout, this, &IPCSearchWorker::onSearchConnectIpcTimeout);
    m_searchTimer->setInterval(SearchIntervalMs);
    m_connects.reset(new IPCConnectSchedule([this](const Device &device) { tryConnect(device); }));
    m_droppedForRoom = false;
}

void IPCSearchWorker::onStopService()
{
    disconnect(KNetSdk::Instance(), &KNetSdk::sig_deviceSrched, this, &IPCSearchWorker::onDeviceSrched);
    disconnect(m_queuedNote);
    // The timers go on this thread, which they belong to.
    m_searchTimer.reset();
    m_connects.reset();
}

void IPCSearchWorker::doStartSrchTimer()
{
    if (m_searchTimer)
        m_searchTimer->start();
}

void IPCSearchWorker::doStopSrchTimer()
{
    if (m_searchTimer)
        m_searchTimer->stop();
}

void IPCSearchWorker::onSearchConnectIpcTimeout()
{
    removeLostDevices(false);
    clearSearched();
    KNetSdk::Instance()->lanSearchOnce();
}

void IPCSearchWorker::doLanSearchOnce()
{
    clearSearched();
    KNetSdk::Instance()->lanSearchOnce();
    // No context object: it fires on this thread. Precise: a coarse timer
    // may fire 5% early and drop a camera that answered in time.
    QTimer::singleShot(SinglePassCheckMs, Qt::PreciseTimer, [this] { removeLostDevices(true); });
}

void IPCSearchWorker::clearSearched()
{
    std::lock_guard<std::mutex> l(m_searchedLock);
    m_searched.clear();
}

bool IPCSearchWorker::wasSearched(const QString &serial)
{
    std::lock_guard<std::mutex> l(m_searchedLock);
    return m_searched.contains(serial);
}

void IPCSearchWorker::noteQueued(uint64_t searchTick)
{
    uint64_t seen = m_queuedTick.load();
    while (searchTick > seen && !m_queuedTick.compare_exchange_weak(seen, searchTick)) {
    }
}

uint64_t IPCSearchWorker::heardUntil(uint64_t now) const
{
    return m_queuedTick.load() > m_takenTick ? m_takenTick : now;
}

void IPCSearchWorker::removeLostDevices(bool once)
{
    // The SDK stamps every answer with this clock. Answers not yet taken
    // are not silence: a camera is lost once it was silent that long up to
    // the last answer taken.
    const uint64_t now = heardUntil(zd_tick_ms());
    const QHash<QString, Device> devices = IPCHelper::getDevices();
    for (const Device &device : devices) {
        // A flood leaves thousands lost at once; the program's end does not
        // wait for them, as the registry is emptied then anyway.
        if (stopping())
            return;
        if (!device)
            continue;
        const KDevSrchUserData record = device->getUserData();
        const bool lost = once ? !wasSearched(serialOf(record))
                               : now > record.SearchTick && now - record.SearchTick > uint64_t(LostAfterMs);
        if (!lost)
            continue;
        logLost(device);
        removeDevice(device);
    }
}

void IPCSearchWorker::onDeviceSrched(const KDevSrchUserData &record)
{
    m_takenTick = qMax(m_takenTick, record.SearchTick);
    // Answers still queued when the program ends are not taken.
    if (stopping())
        return;
    if (g_mismatchPending.load() && KNetSdk::Instance()->getVUKPVersion() < record.VUKPVersion
        && g_mismatchPending.exchange(false))
        emit AppEvent::Instance()->sig_mismatchFwToolVersion();

    const QString serial = serialOf(record);
    Device device = IPCHelper::getDevice(serial);
    if (device && !device->isProtocolSetChanged(record.NetProtocolSet)) {
        // Same camera: it keeps its handle, its login and its connection.
        device->setUserData(record);
        IPCHelper::deviceAnswered(serial);
    } else {
        if (device) {
            ZD_LOG_BY_KIND_UNLESS_KNOWN(Warning, IPCHelper::isKnownCamera(device), "(ischwk) protocol changed",
                                        QStringLiteral("(ischwk) %1 protocol changed(%2)")
                                            .arg(ipcLogText(record.Address))
                                            .arg(record.NetProtocolSet));
            removeDevice(device);
        } else {
            makeRoom();
        }
        device.reset(new KNetDevice(KLanP2PCmdProto(record.CmdProto), record.ChannelNum, record.StreamCount));
        device->setUserData(record);
        initNewDeviceLoginUserPassword(device);
    }
    // Present now: a flood may keep this thread seconds behind the answers.
    IPCHelper::logins().answered(serial, kTextString(record.Address), zd_tick_ms());

    if (AppConfig::EnableFactoryTest != 0 && device->getUserData().FactoryTestMode == 0)
        send(CMD_LAN_SET_FACTORY_TEST, serial, true);

    if (device->getCmdProtocol() != KPROTO_DORC)
        handleVukcConnect(device);
    else if (device->isConnectParaUsable() && device->isNeedReconnect())
        handleDorcReconnect(device);
    else
        handleDorcConnect(device);

    std::lock_guard<std::mutex> l(m_searchedLock);
    m_searched.insert(serial);
}

void IPCSearchWorker::makeRoom()
{
    // As many cameras not logged in as the SDK's own search keeps: a host
    // that makes up more pushes out the ones silent longest, never one that
    // logged in.
    Device drop = IPCHelper::deviceToDropForRoom(KSEARCH_MAX_CAMERAS);
    if (!drop)
        return;
    // One Warning per flood: the loss check makes room now and then while
    // the flood goes on; it is over once no camera had to go for as long as
    // a camera takes to be lost.
    const uint64_t now = zd_tick_ms();
    if (!m_droppedForRoom || now - m_lastDropForRoomMs > uint64_t(LostAfterMs))
        LOG_WARNING().noquote() << kTag
                                << QStringLiteral("more than %1 cameras not logged in: the ones silent longest are "
                                                  "dropped")
                                       .arg(int(KSEARCH_MAX_CAMERAS));
    m_droppedForRoom = true;
    m_lastDropForRoomMs = now;
    do {
        // Dropped silently only when made up: a camera logged in to in this
        // run goes (when nothing else can) with the line that names it lost.
        if (IPCHelper::isKnownCamera(drop))
            logLost(drop);
        removeDevice(drop);
        drop = IPCHelper::deviceToDropForRoom(KSEARCH_MAX_CAMERAS);
    } while (drop);
}

void IPCSearchWorker::initNewDeviceLoginUserPassword(const Device &device)
{
    if (!device) {
        logNullDevice();
        return;
    }
    const bool perStream = device->getStreamProtocol() == KTRANS_PER_STREAM;
    device->setUserName(perStream ? AppConfig::StreamProto1UserName : AppConfig::DevUserName);
    device->setPassword(perStream ? AppConfig::StreamProto1Password : AppConfig::DevPassword);
    IPCHelper::addDevice(device->serialNumber(), device);
}

void IPCSearchWorker::tryConnect(const Device &device)
{
    const KDevSrchUserData record = device->getUserData();
    device->setParam(kTextString(record.Address), record.Port);
    if (!device->isConnectParaUsable() || !device->isConnectable())
        return;
    const QString serial = serialOf(record);
    const QString missing = missingLoginValues(device);
    if (missing.isEmpty()) {
        m_loginValuesReported.remove(serial);
    } else if (m_loginValuesReported.contains(serial)) {
        // Tried once for want of the values: tried again once they are there.
        return;
    } else {
        // Said once per camera. The one connect goes on: the device layer
        // refuses such a login itself, before anything reaches the camera,
        // and the camera shows it as the authentication failure it is.
        m_loginValuesReported.insert(serial);
        ZD_LOG_BY_KIND_UNLESS_KNOWN(
            Warning, IPCHelper::isKnownCamera(device), "(ischwk) cannot be logged in to",
            QStringLiteral("(ischwk) %1 %2 cannot be logged in to: %3; see the README, \"%4\"")
                .arg(ipcLogText(record.Address), ipcLogText(serial, kSerialFieldSize), missing,
                     QLatin1String(kValuesReadmeSection)));
    }
    send(CMD_CONNECT, serial);
}

void IPCSearchWorker::handleVukcConnect(const Device &device)
{
    if (!device) {
        logNullDevice();
        return;
    }
    const QString serial = device->serialNumber();
    if (m_connects && m_connects->contains(serial))
        return;
    tryConnect(device);
    if (m_connects)
        m_connects->add(serial, device, reconnectIntervalSeconds() * 1000);
}

void IPCSearchWorker::handleDorcConnect(const Device &device)
{
    if (!device) {
        logNullDevice();
        return;
    }
    const KDevSrchUserData record = device->getUserData();
    const QString serial = serialOf(record);
    device->setParam(kTextString(record.Address), record.Port);
    if (device->isConnectParaUsable() && device->isConnectable())
        send(CMD_CONNECT, serial);
    if (device->getStreamProtocol() != KTRANS_PER_STREAM)
        return;
    const int channels = device->getChannelCount();
    for (int ch = 0; ch < channels; ++ch)
        if (device->isConnectParaUsable() && device->isStreamOpenable(ch, AppConfig::ActiveStream))
            send(CMD_OPEN_STREAM, serial, ch, AppConfig::ActiveStream);
}

void IPCSearchWorker::handleDorcReconnect(const Device &device)
{
    if (!device) {
        logNullDevice();
        return;
    }
    const QString serial = device->serialNumber();
    ZD_LOG_BY_KIND_UNLESS_KNOWN(Info, IPCHelper::isKnownCamera(device), "(ischwk) reconnect",
                                "(ischwk) reconnect " + ipcLogText(serial, kSerialFieldSize));
    send(CMD_RECONNECT, serial);
    if (device->getStreamProtocol() != KTRANS_PER_STREAM)
        return;
    const int channels = device->getChannelCount();
    for (int ch = 0; ch < channels; ++ch)
        send(CMD_REOPEN_STREAM, serial, ch, AppConfig::ActiveStream);
}

void IPCSearchWorker::removeDevice(const Device &device)
{
    const QString serial = device->serialNumber();
    // It gives up its place at its address.
    IPCHelper::logins().gone(serial, kTextString(device->getUserData().Address));
    if (m_connects)
        m_connects->remove(serial);
    m_loginValuesReported.remove(serial);
    {
        // Held for registered cameras only: a flood of new serials while no
        // pass clears it would grow it without end.
        std::lock_guard<std::mutex> l(m_searchedLock);
        m_searched.remove(serial);
    }
    IPCHelper::removeDevice(serial);
    IPCHelper::removeTestState(serial);
    const quint64 parkId = IPCHelper::addDeletedDevice(device);
    send(CMD_DELETE_IPC, serial, parkId);
}
