// The session with the camera: connect, disconnect, the library's reports of
// its state, and the device-level commands that go with it.
#include "VUKCDeviceImpl.h"

#include <string.h>

#include "FrameLogLatch.h"
#include "KNetSdkImpl.h"
#include "Logger.h"
#include "TypeHelper.h"
#include "vukc_api.h"
#include "zd_deploy.h"
#include "zd_log_by_kind.h"

LOGGING_CATEGORY("kevrin")

namespace {

// Heartbeat of cameras older than the version that takes the station's own.
constexpr uint32_t kOldHeartbeatInterval = 5;
constexpr uint32_t kOldHeartbeatMisses = 4;

// Channels of the per-channel playback, query and alarm state: none when the
// device's counts are unusable.
int usableChannels(int channelCount)
{
    return channelCount >= 1 && channelCount <= DeviceAbstract::MaxStreamSlots ? channelCount : 0;
}

// A text that fits a fixed field of the connect record with its zero, or false.
bool fitsField(const QByteArray &text, size_t fieldSize) { return size_t(text.size()) < fieldSize; }

void copyField(char *field, size_t size, const QByteArray &text)
{
    memset(field, 0, size);
    memcpy(field, text.constData(), qMin(size - 1, size_t(text.size())));
}

// The installation value a login cannot go without, or null. The pair goes
// to the camera encrypted with the packet key: without it, or without a
// user name or password, no login can be tried.
const char *missingLoginValue(const QByteArray &user, const QByteArray &password)
{
    if (user.isEmpty())
        return "no user name";
    if (password.isEmpty())
        return "no password";
    unsigned char key[16];
    const int rc = zd_deploy_get_bytes("packetKey", key, sizeof key, nullptr, 0);
    explicit_bzero(key, sizeof key);
    return rc == ZD_DEPLOY_OK ? nullptr : "no packet key";
}

} // namespace

VUKCDeviceImpl::VUKCDeviceImpl(int channelCount, int streamCount)
    : LanDeviceAbstract(channelCount, streamCount), vodSlots(usableChannels(channelCount)),
      vodQueryLogs(usableChannels(channelCount)), vodLog(new FrameLogLatch(2 * usableChannels(channelCount))),
      vodFlow([this](unsigned channel, uint32_t id, bool hold, unsigned refusals) {
          return holdDownload(channel, id, hold, refusals);
      })
{
}

VUKCDeviceImpl::~VUKCDeviceImpl()
{
    // Its thread uses the session.
    vodFlow.stop();
    void *session = getConnectHandle();
    if (session)
        vukc_disconnect(session);
}

KRetError VUKCDeviceImpl::connect(int timeoutSec, int)
{
    const KDevSrchUserData record = getUserData();
    const QString ip = getIPAddr();
    const QString shownIp = kLogText(ip, 64);
    // The lines of a login attempt that a host may cause for each camera it
    // makes up go by their kind (zd_log_latch_login_by_kind).
    ZD_LOG_LOGIN(Info, "(vkdvipl) connect", "(vkdvipl) connect [%s:%s]", qUtf8Printable(logSerial()),
                 qUtf8Printable(shownIp));
    KNetSdkImpl *sdk = KNetSdkImpl::Instance();
    if (!sdk->isInited()) {
        LOG_WARNING("(vkdvipl) sdk not inited");
        return KRET_NOT_INIT;
    }
    if (!(record.NetProtocolSet & KNETPROTO_VUKP)) {
        setConnectStatus(KCS_PROTOCOL_NOT_OFFERED);
        ZD_LOG_LOGIN(Error, "(vkdvipl) invalid net proto", "(vkdvipl) invalid net proto %d", record.NetProtocolSet);
        return KRET_FAILED;
    }
    const int libraryVersion = sdk->getVUKPVersion();
    vukc_connect_param_s param;
    memset(&param, 0, sizeof param);
    const QByteArray ipText = ip.toUtf8();
    const QByteArray user = getUserName().toUtf8();
    QByteArray pass = getPassword().toUtf8();
    const struct {
        const char *name;
        const QByteArray &text;
        size_t size;
    } fields[] = {{"ip", ipText, sizeof param.server_ip},
                  {"user name", user, sizeof param.username},
                  {"password", pass, sizeof param.password}};
    const char *missing = missingLoginValue(user, pass);
    const char *tooLong = nullptr;
    int fieldSize = 0;
    for (const auto &f : fields)
        if (!tooLong && !fitsField(f.text, f.size)) {
            tooLong = f.name;
            fieldSize = int(f.size);
        }

    {
        DeviceLock g(mutex);
        // Tested and set in one hold: of two concurrent connects one goes on.
        if (connectStatus == KCS_CONNECTED || connectStatus == KCS_CONNECTING) {
            ZD_LOG_LOGIN(Warning, "(vkdvipl) does not require connect", "(vkdvipl) state (%d) does not require connect",
                         int(connectStatusLocked()));
            pass.fill('\0');
            return KRET_NOTHING_TO_DO;
        }
        // Refusals that need no session leave the state as it was, so that
        // the device stays connectable.
        if (record.VUKPVersion > libraryVersion) {
            ZD_LOG_LOGIN(Error, "(vkdvipl) not support version", "(vkdvipl) not support version: 0x%x",
                         unsigned(record.VUKPVersion));
            pass.fill('\0');
            return KRET_UNSUPPORTED;
        }
        if (tooLong) {
            ZD_LOG_LOGIN(Error, "(vkdvipl) connect longer", "(vkdvipl) connect %s longer than %d bytes", tooLong,
                         fieldSize - 1);
            pass.fill('\0');
            return KRET_INVALID_ARG;
        }
        if (missing) {
            // Refused here, as the camera would refuse it, without a word to it.
            ZD_LOG_LOGIN(Error, "(vkdvipl) connect not tried", "(vkdvipl) connect %s not tried: %s",
                         qUtf8Printable(shownIp), missing);
            pass.fill('\0');
            connectHandle = nullptr;
            connectStatus = KCS_AUTH_FAILED;
            return KRET_FAILED;
        }
        connectHandle = nullptr;
        connectStatus = KCS_CONNECTING;
    }

    const bool current = isVersionAtLeastV011255();
    param.version = uint32_t(record.VUKPVersion);
    copyField(param.server_ip, sizeof param.server_ip, ipText);
    param.server_port = getPort();
    copyField(param.username, sizeof param.username, user);
    copyField(param.password, sizeof param.password, pass);
    pass.fill('\0');
    param.timeout = uint32_t(timeoutSec);
    param.heartbeat_interval = current ? sdk->getHeartbeatInterval() : kOldHeartbeatInterval;
    param.heartbeat_timeout = current ? sdk->getHeartbeatTimeout() : kOldHeartbeatMisses;
    param.userdata = static_cast<DeviceAbstract *>(this);

    void *session = nullptr;
    const int answer = vukc_connect(&param, &session);
    memset(param.password, 0, sizeof param.password);
    if (answer != VUK_OK) {
        ZD_LOG_LOGIN(Error, "(vkdvipl) connect err", "(vkdvipl) connect %s err %d", qUtf8Printable(shownIp), answer);
        KChannelStatus status = KCS_FAILED;
        if (answer >= 0 && answer <= VUK_ERR_UNKNOWN)
            TypeHelper::transformV2(static_cast<vuk_ret_code_e>(answer), status);
        setConnectStatus(status);
        return KRET_FAILED;
    }
    if (isSerialCheckedAtLogin() && checkLoginSerial(session, kTextString(record.SerialNo)) != KRET_OK) {
        // Closed before it is reported connected: no command, time sync or
        // test runs on another camera under this one's serial number.
        vukc_disconnect(session);
        setConnectStatus(KCS_INVALID_DEVICE_ID);
        return KRET_WRONG_DEVICE;
    }
    LOG_DEBUG("(vkdvipl) connect %s succuess!", qUtf8Printable(shownIp));
    {
        DeviceLock g(mutex);
        connectHandle = session;
        connectStatus = KCS_CONNECTED;
    }
    if (sdk->isSyncTimeEnabled()) {
        const KRetError synced = syncDeviceTime();
        if (synced != KRET_OK)
            LOG_ERROR("(vkdvipl) sync sys time err %d", int(synced));
    }
    return KRET_OK;
}

void VUKCDeviceImpl::disconnect()
{
    if (!sdkRunning())
        return;
    void *session = getConnectHandle();
    if (!session)
        return;
    LOG_INFO("(vkdvipl) disconnect [%s:%s]", qUtf8Printable(logSerial()), qUtf8Printable(logAddress()));
    vukc_disconnect(session);
    // The handle stays: the library's report of the close names it.
    setConnectStatus(KCS_CLOSED_BY_USER);
}

bool VUKCDeviceImpl::isConnectable()
{
    DeviceLock g(mutex);
    return connectStatus != KCS_CONNECTED && connectStatus != KCS_CONNECTING;
}

// The reported handle is compared and the change applied in one hold of the
// mutex: a late report of an old session never touches a newer one.
void VUKCDeviceImpl::onConnectResult(void *handle, KChannelStatus status)
{
    const QString ip = logAddress();
    LOG_INFO("(vkdvipl) notify %s connect state(%d) change", qUtf8Printable(ip), int(status));
    bool sync = false;
    {
        DeviceLock g(mutex);
        if (handle != connectHandle) {
            LOG_WARNING("(vkdvipl) con relt [%p : %s] [status: %d]", handle, qUtf8Printable(ip), int(status));
            return;
        }
        for (int i = 0; i < streamSlots.size(); ++i)
            closeStreamSlotLocked(i);
        connectStatus = status;
        if (status == KCS_CONNECTED)
            sync = KNetSdkImpl::Instance()->isSyncTimeEnabled();
        else
            connectHandle = nullptr;
    }
    if (sync)
        startSyncTimeWorker();
}

bool VUKCDeviceImpl::sdkRunning()
{
    if (KNetSdkImpl::Instance()->isInited())
        return true;
    LOG_WARNING("(vkdvipl) sdk not inited");
    return false;
}

void VUKCDeviceImpl::sessionState(void *&session, KChannelStatus &status) const
{
    DeviceLock g(mutex);
    session = connectHandle;
    status = connectStatusLocked();
}

void *VUKCDeviceImpl::commandSession(KRetError &refusal)
{
    if (!sdkRunning()) {
        refusal = KRET_NOT_INIT;
        return nullptr;
    }
    void *session;
    KChannelStatus status;
    sessionState(session, status);
    if (!session || status != KCS_CONNECTED) {
        LOG_WARNING("(vkdvipl) handle=%p, status=%d", session, int(status));
        refusal = KRET_NOT_CONNECTED;
        return nullptr;
    }
    return session;
}

KRetError VUKCDeviceImpl::answered(int answer, const char *callText)
{
    if (answer == VUK_OK)
        return KRET_OK;
    LOG_ERROR("(vkdvipl) %s%d", callText, answer);
    return KRET_LIB_ERROR;
}

KRetError VUKCDeviceImpl::setHeartbeatParam(unsigned intervalSec, unsigned missedCount)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    return answered(vukc_set_heartbeat_param(session, intervalSec, missedCount), "set heartbeat err ");
}

KRetError VUKCDeviceImpl::clearCustomData()
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    return answered(vukc_clear_custom_data(session, 0), "clear custom err ");
}

KRetError VUKCDeviceImpl::rebootDevice(int channel)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    return answered(vukc_reboot(session, uint8_t(channel)), "reboot err ");
}

KRetError VUKCDeviceImpl::resetDevice(int channel, int fullReset)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    return answered(vukc_reset(session, uint8_t(channel), uint32_t(fullReset)), "reset err ");
}
