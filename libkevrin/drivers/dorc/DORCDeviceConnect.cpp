// The command connection: connect, disconnect, the library's reports of every
// connection's state, and the login change.
#include "DORCDeviceImpl.h"

#include <atomic>
#include <climits>

#include "KNetSdkImpl.h"
#include "KText.h"
#include "Logger.h"

LOGGING_CATEGORY("kevrin")

namespace {

std::atomic<DORCDeviceImpl::ConnectCall> g_connect{&DORC_Connect};

// Reports kept while connects are under way: enough for every report a
// connection makes before its handle is stored.
constexpr size_t kEarlyReportsKept = 64;

QString shown(const QString &text) { return kLogText(text, 64); }

int timeoutMsOf(int timeoutSec)
{
    const long long ms = static_cast<long long>(timeoutSec) * 1000;
    return ms < 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

} // namespace

DORCDeviceImpl::DORCDeviceImpl(int channelCount, int streamCount) : LanDeviceAbstract(channelCount, streamCount)
{
    const size_t slotCount = size_t(getStreamSlotCount());
    slotEpoch.assign(slotCount, 0);
    switchOffTicket.assign(slotCount, 0);
    switchLocks.reset(new std::mutex[slotCount]);
}

// No worker runs now: each holds a strong reference to the device.
DORCDeviceImpl::~DORCDeviceImpl()
{
    if (KNetSdkImpl::Instance()->isInited())
        closeAll(KCS_CLOSED_LOCAL);
}

void DORCDeviceImpl::setConnectCall(ConnectCall call) { g_connect.store(call ? call : &DORC_Connect); }

bool DORCDeviceImpl::isReopenable(KChannelStatus status)
{
    switch (status) {
    case KCS_UNCONNECTED:
    case KCS_CLOSED_LOCAL:
    case KCS_CLOSED_BY_USER:
    case KCS_PROTOCOL_NOT_OFFERED:
    case KCS_FAILED:
        return true;
    default:
        return false;
    }
}

bool DORCDeviceImpl::sdkRunning()
{
    if (KNetSdkImpl::Instance()->isInited())
        return true;
    LOG_WARNING("(dodvipl) sdk not inited");
    return false;
}

void *DORCDeviceImpl::vacatePlaceLocked(int place, KChannelStatus status)
{
    void *handle;
    if (place == CommandPlace) {
        handle = connectHandle;
        connectHandle = nullptr;
        connectStatus = status;
        ++commandEpoch;
        return handle;
    }
    StreamSlot &slot = streamSlots[place];
    handle = slot.handle;
    slot.handle = nullptr;
    slot.status = status;
    closeStreamSlotLocked(place);
    switchOffTicket[size_t(place)] = 0;
    ++slotEpoch[size_t(place)];
    return handle;
}

void DORCDeviceImpl::closeAll(KChannelStatus status)
{
    std::vector<void *> open;
    {
        DeviceLock g(mutex);
        // A place with a connection, or with one on its way, is closed.
        if (connectHandle || connectStatus == KCS_CONNECTING)
            open.push_back(vacatePlaceLocked(CommandPlace, status));
        for (int i = 0; i < streamSlots.size(); ++i)
            if (streamSlots.at(i).handle || streamSlots.at(i).status == KCS_CONNECTING)
                open.push_back(vacatePlaceLocked(i, status));
    }
    for (void *handle : open)
        if (handle)
            DORC_Disconnect(handle);
}

int DORCDeviceImpl::openConnection(int place, int kind, int timeoutMs, const QString &ip, KChannelStatus &was)
{
    uint64_t epoch;
    void *old;
    {
        // Tested and set in one hold: of two concurrent opens one goes on.
        DeviceLock g(mutex);
        was = place == CommandPlace ? connectStatus : streamSlots[place].status;
        if (!isReopenable(was))
            return NotReopenable;
        old = vacatePlaceLocked(place, KCS_CONNECTING);
        epoch = place == CommandPlace ? commandEpoch : slotEpoch[size_t(place)];
        ++connectsUnderWay;
    }
    // A connection left from before (a loss the library reported, or a
    // failed one) is closed before its place takes a new one.
    if (old)
        DORC_Disconnect(old);
    if (place != CommandPlace)
        resetStreamBuffer(place);

    const QByteArray ipText = ip.toUtf8();
    const QByteArray user = getUserName().toUtf8();
    QByteArray pass = getPassword().toUtf8();
    void *handle = nullptr;
    const int answer = g_connect.load()(0, 0, ipText.constData(), getPort(), kind, user.constData(),
                                        pass.constData(), 0, 0, static_cast<DeviceAbstract *>(this), timeoutMs,
                                        &handle);
    pass.fill('\0');

    bool current;
    std::vector<FollowUp> followUps;
    {
        DeviceLock g(mutex);
        current = epoch == (place == CommandPlace ? commandEpoch : slotEpoch[size_t(place)]);
        const bool stored = answer == DORC_OK && current;
        if (stored) {
            if (place == CommandPlace)
                connectHandle = handle;
            else
                streamSlots[place].handle = handle;
        } else if (current) {
            if (place == CommandPlace)
                connectStatus = KCS_FAILED;
            else
                streamSlots[place].status = KCS_FAILED;
        }
        // Reports that came before the handle was stored are applied now, in
        // order and in the same hold, so that no later report overtakes them.
        for (auto it = earlyReports.begin(); it != earlyReports.end();) {
            if (stored && it->handle == handle) {
                bool matched = false;
                followUps.push_back(applyReportLocked(it->handle, it->status, matched));
                it = earlyReports.erase(it);
            } else {
                ++it;
            }
        }
        if (--connectsUnderWay == 0)
            earlyReports.clear();
    }
    for (const FollowUp &f : followUps)
        runFollowUp(f);
    if (answer == DORC_OK && !current) {
        // Closed while connecting: the new connection must not stay open.
        DORC_Disconnect(handle);
        return Cancelled;
    }
    return answer;
}

KRetError DORCDeviceImpl::connect(int timeoutSec, int)
{
    const QString ip = getIPAddr();
    LOG_INFO("(dodvipl) connect [%s:%s]", qUtf8Printable(shown(serialNumber())), qUtf8Printable(shown(ip)));
    if (!sdkRunning())
        return KRET_NOT_INIT;
    const int protocolSet = getNetProtocolSet();
    if (!(protocolSet & KNETPROTO_DORC)) {
        // The camera no longer offers the protocol: whatever this device
        // still holds of it is closed.
        closeAll(KCS_PROTOCOL_NOT_OFFERED);
        setConnectStatus(KCS_PROTOCOL_NOT_OFFERED);
        LOG_ERROR("(dodvipl) invalid net proto %d", protocolSet);
        return KRET_FAILED;
    }
    KChannelStatus was;
    const int answer = openConnection(CommandPlace, DORC_CONNECT_COMMAND, timeoutMsOf(timeoutSec), ip, was);
    if (answer == NotReopenable) {
        LOG_WARNING("(dodvipl) state (%d) does not require connect", int(was));
        return KRET_NOTHING_TO_DO;
    }
    if (answer != DORC_OK) {
        LOG_ERROR("(dodvipl) connect %s err %d", qUtf8Printable(shown(ip)), answer);
        return KRET_FAILED;
    }
    return KRET_OK;
}

bool DORCDeviceImpl::isConnectable()
{
    DeviceLock g(mutex);
    return isReopenable(connectStatus);
}

// Closes the command connection and every stream connection: nothing of the
// camera stays open once the user disconnected it.
void DORCDeviceImpl::disconnect()
{
    if (!sdkRunning())
        return;
    {
        DeviceLock g(mutex);
        bool any = connectHandle || connectStatus == KCS_CONNECTING;
        for (const StreamSlot &slot : streamSlots)
            any = any || slot.handle || slot.status == KCS_CONNECTING;
        if (!any)
            return;
    }
    LOG_INFO("(dodvipl) disconnect [%s:%s]", qUtf8Printable(shown(serialNumber())), qUtf8Printable(shown(getIPAddr())));
    closeAll(KCS_CLOSED_BY_USER);
}

DORCDeviceImpl::FollowUp DORCDeviceImpl::applyReportLocked(void *handle, KChannelStatus status, bool &matched)
{
    FollowUp f;
    matched = true;
    if (handle && handle == connectHandle) {
        connectStatus = status;
        f.syncTime = connectStatusLocked() == KCS_CONNECTED && KNetSdkImpl::Instance()->isSyncTimeEnabled();
        return f;
    }
    const int index = handle ? findSlotByHandleLocked(handle) : -1;
    if (index < 0) {
        matched = false;
        return f;
    }
    StreamSlot &slot = streamSlots[index];
    slot.status = status;
    if (status != KCS_CONNECTED) {
        closeStreamSlotLocked(index);
        switchOffTicket[size_t(index)] = 0;
        return f;
    }
    // A newly connected stream sends at once: it is switched off on a
    // thread of its own, and its frames are dropped until a caller switches
    // it on. Media a caller has switched on stay on.
    if (!slot.enabled) {
        switchOffTicket[size_t(index)] = ++nextTicket;
        f.switchOffIndex = index;
        f.switchOffTicket = nextTicket;
    }
    return f;
}

void DORCDeviceImpl::runFollowUp(const FollowUp &f)
{
    if (f.syncTime)
        startSyncTimeWorker();
    if (f.switchOffIndex >= 0) {
        const int index = f.switchOffIndex;
        const uint64_t ticket = f.switchOffTicket;
        if (!runDetached([index, ticket](DeviceAbstract &device) {
                static_cast<DORCDeviceImpl &>(device).switchOffNewStream(index, ticket);
            }))
            LOG_ERROR("(dodvipl) index=%d switch off not started", index);
    }
}

void DORCDeviceImpl::onConnectResult(void *handle, KChannelStatus status)
{
    LOG_INFO("(dodvipl) notify %s connect state(%d) change", qUtf8Printable(shown(getIPAddr())), int(status));
    FollowUp f;
    {
        DeviceLock g(mutex);
        bool matched = false;
        f = applyReportLocked(handle, status, matched);
        if (!matched) {
            if (connectsUnderWay > 0 && handle) {
                if (earlyReports.size() >= kEarlyReportsKept)
                    earlyReports.erase(earlyReports.begin());
                earlyReports.push_back({handle, status});
            }
            return;
        }
    }
    runFollowUp(f);
}

KRetError DORCDeviceImpl::resetConnectParam()
{
    if (!sdkRunning())
        return KRET_NOT_INIT;
    const int answer = changeLogin(getConnectHandle());
    if (answer == DORC_OK)
        return KRET_OK;
    LOG_ERROR("(dodvipl) reset connect param err %d", answer);
    return KRET_FAILED;
}

int DORCDeviceImpl::changeLogin(void *handle)
{
    if (!handle)
        return -1;
    const QByteArray user = getUserName().toUtf8();
    QByteArray pass = getPassword().toUtf8();
    const int answer = DORC_ResetConnectParam(handle, user.constData(), pass.constData());
    pass.fill('\0');
    return answer;
}
