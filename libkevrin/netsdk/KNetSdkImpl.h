#pragma once
// The one object behind the exported SDK: brings both camera protocol stacks
// and the network monitor handler up and down, keeps the settings the drivers
// read, the registry through which every library callback finds its device,
// and the receivers of all library callbacks.
#include <atomic>
#include <mutex>

#include <QHash>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "DeviceAbstract.h"
#include "KTypes.h"
#include "OnvifRecords.h"
#include "SearchCache.h"
#include "dorc.h"
#include "vukc_api.h"
#include "vukc_sadp.h"

class KNetSdkImpl : public QObject
{
    Q_OBJECT
public:
    // The libraries init and release drive, in the order they are used.
    // Tests replace them to script failures and record the calls.
    struct Libraries {
        int (*vukcInit)(vukc_param_s *param) = nullptr;
        void (*vukcRelease)() = nullptr;
        int (*vukcVersion)() = nullptr;
        bool (*monitorInit)(int mask, vukc_sadp_search_cb search, vukc_sadp_log_cb log) = nullptr;
        void (*monitorStop)() = nullptr;
        decltype(&DORC_Init) dorcInit = nullptr;
        decltype(&DORC_Release) dorcRelease = nullptr;
        decltype(&DORC_StartLanService) dorcStartLanService = nullptr;
        // The searches of lanSearchOnce.
        decltype(&DORC_LanSearchOnce) dorcLanSearchOnce = nullptr;
        int (*sadpSearch)() = nullptr;
        void (*onvifSearch)() = nullptr;
        // Whether raw packet capture is possible here; a reason when not.
        bool (*rawCapture)(QString *why) = nullptr;
    };
    static Libraries systemLibraries();
    static void setLibraries(const Libraries &libraries);
    static const Libraries &libraries();

    // Created on first use; lives until the process ends, on the
    // application's thread when there is an application.
    static KNetSdkImpl *Instance();

    KRetError init(const char *dorcArg1, int maxConnections, int dorcArg3, int reconnectInterval, int dedupWindowMs,
                   int syncTime, unsigned heartbeatInterval, unsigned heartbeatTimeout, int searchMask);
    // Returns once no library callback runs in a receiver, and from then on
    // none reaches a device.
    void release();
    // Whether the sniffer search can capture packets here; once it could
    // not, every later init runs without the sniffer.
    bool checkNpcap();
    int getVUKPVersion();

    // Forgets cameras silent for too long, then asks every search source
    // once; their answers come later through the search receivers. 13 when
    // the SDK is not initialised, else 0.
    KRetError lanSearchOnce();
    // Where accepted search answers go (the exported SDK's signal); set
    // once by its owner, called on the receivers' threads with no lock held.
    using SearchResultSink = void (*)(const KDevSrchUserData &record);
    static void setSearchResultSink(SearchResultSink sink);
    // The cached answer of a serial number.
    bool findCached(const QString &serial, KDevSrchUserData &out);

    bool isInited() const { return inited.load(); }
    bool isSyncTimeEnabled() const { return syncTime.load(); }
    unsigned getHeartbeatInterval() const { return heartbeatInterval.load(); }
    unsigned getHeartbeatTimeout() const { return heartbeatTimeout.load(); }

    // Device registry, keyed by the device object's address, which the
    // drivers also hand to their library as the session's user data.
    void registerDevice(void *key, const QSharedPointer<DeviceAbstract> &device);
    void unregisterDevice(void *key);
    QSharedPointer<DeviceAbstract> findDevice(void *key);

    // Receivers of libvukc.
    static void vukc_connect_status_callback(void *session, int status, void *userdata);
    static void vukc_live_data_callback(void *session, uint8_t channel, uint8_t stream, vuk_frame_s *frame,
                                        void *userdata);
    static void vukc_vod_data_callback(void *session, uint8_t channel, uint32_t vodId, vuk_frame_s *frame,
                                       void *userdata);
    static void vukc_vod_query_callback(void *session, uint8_t channel, uint32_t requestId, uint8_t *data,
                                        uint32_t length, void *userdata);
    static void vukc_alarm_callback(void *session, uint8_t channel, uint8_t *data, uint32_t length, void *userdata);
    static void vukc_disk_format_callback(void *session, int progress, void *userdata);
    // The reset-key report only asks whether the SDK runs; it changes nothing.
    static void isSdkInited(void *session, int param, void *userdata);
    // Log lines of libvukc and of the raw-Ethernet search library; dropped
    // from the end of a release to the next init.
    static void vuk_log_callback(uint8_t level, const char *text);

    // Receivers of libdorc.
    static void DORC_CONNECT_CALLBACK(void *handle, int state, void *prvData);
    static void DORC_LIVE_VIDEO_CALLBACK(void *handle, dor_video_frame_s *frame, void *prvData);
    static void DORC_LIVE_AUDIO_CALLBACK(void *handle, dor_audio_frame_s *frame, void *prvData);
    static void DORC_LIVE_ENCODE_CALLBACK(void *handle, const char *json, int length, void *prvData);
    static void DORC_DISK_FORMAT_CALLBACK(void *handle, int progress, void *prvData);
    static int DORC_CHECK_INITED_CALLBACK();
    static int DORC_SDK_INITED_CALLBACK();

    // Search answers of libdorc's LAN service and of the raw-Ethernet search.
    static void DORC_LAN_SRV_CALLBACK(dor_lan_srv_e kind, char *json, int length, void *context, int contextLength);
    static void vukc_sadp_search_callback(char *unused, char *json, unsigned length, unsigned char *context);

    void handleDORCSerchCallback(dor_lan_srv_e kind, char *json, int length, void *context, int contextLength);
    void handleVUKCSearchCallback(char *unused, char *json, unsigned length, unsigned char *context);
    void handleOnvifSearchCallback(const OnvifDeviceInfo &info);

    // The log bridge is open from init on; closing it waits for lines
    // under way (KNetSdkLog.cpp).
    static void openLibraryLogs();
    static void closeLibraryLogs();

private:
    KNetSdkImpl();
    static bool rawCaptureAvailable(QString *why);
    // Runs act on the registered device of key while the SDK is initialised;
    // runs miss when there is none.
    template <class Miss, class Act>
    static void deliver(void *key, Miss miss, Act act);
    // Runs init's library steps; 0, or the failing step's code (1 to 4).
    int startLibraries(const char *dorcArg1, int maxConnections, int dorcArg3, int reconnectInterval);
    void undoLibraries(int failedStep);
    // Reports an accepted search answer; the caller holds no lock.
    static void report(const KDevSrchUserData &record);

    // Written only by atomic exchange: true from the end of a successful
    // init to the start of the next release.
    std::atomic<bool> inited{false};
    std::atomic<bool> snifferOk{true};
    std::atomic<bool> syncTime{false};
    std::atomic<unsigned> heartbeatInterval{1};
    std::atomic<unsigned> heartbeatTimeout{3};
    std::atomic<int> dedupWindowMs{5};
    std::atomic<int> searchMask{0};

    // Guards searchCache and devices. Held only for a look-up or a change,
    // never while a device operation runs or a signal is emitted.
    std::mutex mutex;
    SearchCache searchCache;
    QHash<void *, QSharedPointer<DeviceAbstract>> devices;
};
