#include "KNetSdkImpl.h"

#include <malloc.h>

#include <QCoreApplication>

#include "Logger.h"
#include "NetworkMonitorHandler.h"
#include "OnvifManager.h"
#include "ReceiverGate.h"

LOGGING_CATEGORY("kevrin")

namespace {

// Search mask bit of the sniffer search; flags of libdorc's LAN service with
// and without its sniffer.
constexpr int kSnifferBit = 0x0004;
constexpr int kLanFlagsAll = 7;
constexpr int kLanFlagsNoSniffer = 3;

// init's steps, numbered as their failure codes.
enum Step { StepVukc = 1, StepMonitor = 2, StepDorcInit = 3, StepLanService = 4 };

bool startMonitor(int mask, vukc_sadp_search_cb search, vukc_sadp_log_cb log)
{
    return NetworkMonitorHandler::Instance()->init(mask, search, log);
}

void stopMonitor() { NetworkMonitorHandler::Instance()->stop(); }

// Queued, and its answer is not read: the ONVIF client reports what it finds.
void onvifSearch()
{
    QMetaObject::invokeMethod(OnvifManager::Instance(), "doSearch", Qt::QueuedConnection);
}

KNetSdkImpl::Libraries &current()
{
    static KNetSdkImpl::Libraries l = KNetSdkImpl::systemLibraries();
    return l;
}

} // namespace

KNetSdkImpl::Libraries KNetSdkImpl::systemLibraries()
{
    Libraries l;
    l.vukcInit = vukc_init;
    l.vukcRelease = vukc_release;
    l.vukcVersion = vukc_get_version;
    l.monitorInit = startMonitor;
    l.monitorStop = stopMonitor;
    l.dorcInit = DORC_Init;
    l.dorcRelease = DORC_Release;
    l.dorcStartLanService = DORC_StartLanService;
    l.dorcLanSearchOnce = DORC_LanSearchOnce;
    l.sadpSearch = vukc_sadp_search;
    l.onvifSearch = onvifSearch;
    l.rawCapture = &KNetSdkImpl::rawCaptureAvailable;
    return l;
}

void KNetSdkImpl::setLibraries(const Libraries &libraries) { current() = libraries; }

const KNetSdkImpl::Libraries &KNetSdkImpl::libraries() { return current(); }

KNetSdkImpl *KNetSdkImpl::Instance()
{
    static std::atomic<KNetSdkImpl *> self{nullptr};
    static std::mutex creation;
    KNetSdkImpl *p = self.load();
    if (p)
        return p;
    std::lock_guard<std::mutex> g(creation);
    if (!self.load())
        self.store(new KNetSdkImpl);
    return self.load();
}

// The first user of the SDK may be any thread, with or without an event
// loop; queued results need one, so the object lives on the application's
// thread, whose loop runs as long as the program.
KNetSdkImpl::KNetSdkImpl()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        moveToThread(app->thread());
}

KRetError KNetSdkImpl::init(const char *dorcArg1, int maxConnections, int dorcArg3, int reconnectInterval,
                            int dedupWindow, int syncTimeArg, unsigned heartbeatIntervalArg,
                            unsigned heartbeatTimeoutArg, int searchMaskArg)
{
    if (inited.load()) {
        LOG_WARNING("(kntsdkipl) sdk has inited");
        return KRET_ALREADY_INIT;
    }
    if (maxConnections <= 0) {
        LOG_ERROR("(kntsdkipl) max_conn_num %d", maxConnections);
        return KRET_INVALID_ARG;
    }
    dedupWindowMs.store(dedupWindow);
    syncTime.store(syncTimeArg != 0);
    heartbeatInterval.store(heartbeatIntervalArg);
    heartbeatTimeout.store(heartbeatTimeoutArg);
    searchMask.store(searchMaskArg);

    openLibraryLogs();
    const int failed = startLibraries(dorcArg1, maxConnections, dorcArg3, reconnectInterval);
    if (failed != 0) {
        undoLibraries(failed);
        closeLibraryLogs();
        return KRET_FAILED;
    }
    inited.exchange(true);
    return KRET_OK;
}

int KNetSdkImpl::startLibraries(const char *dorcArg1, int maxConnections, int dorcArg3, int reconnectInterval)
{
    const Libraries &lib = libraries();
    vukc_param_s param{};
    param.role = VUK_ROLE_PC;
    param.conn_max_num = 0;
    param.max_mem_size = 0;
    param.connect_cb = &KNetSdkImpl::vukc_connect_status_callback;
    param.live_data_cb = &KNetSdkImpl::vukc_live_data_callback;
    param.vod_query_cb = &KNetSdkImpl::vukc_vod_query_callback;
    param.vod_data_cb = &KNetSdkImpl::vukc_vod_data_callback;
    param.download_data_cb = nullptr;
    param.alarm_cb = &KNetSdkImpl::vukc_alarm_callback;
    param.disk_format_cb = &KNetSdkImpl::vukc_disk_format_callback;
    param.reset_key_cb = &KNetSdkImpl::isSdkInited;
    param.log_cb = &KNetSdkImpl::vuk_log_callback;
    int r = lib.vukcInit(&param);
    if (r != VUK_OK) {
        LOG_ERROR("(kntsdkipl) vk net init err %d", r);
        return StepVukc;
    }

    // Unique, so that a repeated init does not deliver results twice; the
    // connection stays when a later step fails.
    connect(OnvifManager::Instance(), &OnvifManager::sig_deviceSearched, this,
            &KNetSdkImpl::handleOnvifSearchCallback, Qt::UniqueConnection);

    const bool sniffer = snifferOk.load();
    const int mask = sniffer ? searchMask.load() : (searchMask.load() & ~kSnifferBit);
    if (!lib.monitorInit(mask, &KNetSdkImpl::vukc_sadp_search_callback, &KNetSdkImpl::vuk_log_callback)) {
        LOG_ERROR("(kntsdkipl) network monitor start failed");
        return StepMonitor;
    }

    r = lib.dorcInit(dorcArg1, maxConnections, dorcArg3, reconnectInterval, &KNetSdkImpl::DORC_CONNECT_CALLBACK,
                     &KNetSdkImpl::DORC_LIVE_VIDEO_CALLBACK, &KNetSdkImpl::DORC_LIVE_AUDIO_CALLBACK,
                     &KNetSdkImpl::DORC_LIVE_ENCODE_CALLBACK, &KNetSdkImpl::DORC_CHECK_INITED_CALLBACK,
                     &KNetSdkImpl::DORC_DISK_FORMAT_CALLBACK, &KNetSdkImpl::DORC_SDK_INITED_CALLBACK);
    if (r != DORC_OK) {
        LOG_ERROR("(kntsdkipl) dc net init err %d", r);
        return StepDorcInit;
    }

    r = lib.dorcStartLanService(sniffer ? kLanFlagsAll : kLanFlagsNoSniffer, &KNetSdkImpl::DORC_LAN_SRV_CALLBACK);
    if (r != DORC_OK) {
        LOG_ERROR("(kntsdkipl) dc start srv err %d", r);
        return StepLanService;
    }
    return 0;
}

// Undoes the steps before the failed one, last first.
void KNetSdkImpl::undoLibraries(int failedStep)
{
    const Libraries &lib = libraries();
    switch (failedStep) {
    case StepLanService:
        lib.dorcRelease();
        [[fallthrough]];
    case StepDorcInit:
        lib.monitorStop();
        [[fallthrough]];
    case StepMonitor:
        lib.vukcRelease();
        break;
    default:
        break;
    }
}

void KNetSdkImpl::release()
{
    if (!inited.exchange(false))
        return;
    // From here on no callback passes a receiver; wait for those inside.
    ReceiverGate::instance().drain();
    const Libraries &lib = libraries();
    lib.dorcRelease();
    lib.vukcRelease();
    lib.monitorStop();
    closeLibraryLogs();
    // Answers from anyone on the LAN filled it: its memory goes back now,
    // to the system too, rather than staying until the next search.
    {
        std::lock_guard<std::mutex> g(mutex);
        searchCache.clear();
    }
    malloc_trim(0);
}

int KNetSdkImpl::getVUKPVersion() { return libraries().vukcVersion(); }

// The registry's reference may be the last one of a device it drops: the
// device is then destroyed after the lock is released.
void KNetSdkImpl::registerDevice(void *key, const QSharedPointer<DeviceAbstract> &device)
{
    QSharedPointer<DeviceAbstract> earlier;
    std::lock_guard<std::mutex> g(mutex);
    earlier = devices.take(key);
    devices.insert(key, device);
}

void KNetSdkImpl::unregisterDevice(void *key)
{
    QSharedPointer<DeviceAbstract> last;
    std::lock_guard<std::mutex> g(mutex);
    last = devices.take(key);
}

QSharedPointer<DeviceAbstract> KNetSdkImpl::findDevice(void *key)
{
    std::lock_guard<std::mutex> g(mutex);
    return devices.value(key);
}
