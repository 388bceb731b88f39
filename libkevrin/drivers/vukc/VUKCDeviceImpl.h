#pragma once
// Driver of cameras of the vukp protocol (command protocol 1): one session of
// the camera protocol client per camera, opened by connect; every command is
// one request and one answer over it. Live frames reach the stream slots
// through the SDK's receivers; this driver decides which slots take them.
// Playback and download frames, record-query replies and alarms arrive the
// same way and wait in this driver's own per-channel state.
#include <stddef.h>

#include <climits>
#include <functional>
#include <memory>
#include <mutex>

#include <QHash>
#include <QSet>

#include "LanDeviceAbstract.h"
#include "VodBufferSlots.h"
#include "VodFlowSender.h"
#include "VodQueryLogs.h"
#include "VukcDeviceEvents.h"

class FrameLogLatch;

class VUKCDeviceImpl : public LanDeviceAbstract, public VukcDeviceEvents
{
public:
    VUKCDeviceImpl(int channelCount, int streamCount);
    // Closes a session that is still open; its late reports find no device.
    ~VUKCDeviceImpl() override;

    // Connection.
    KRetError connect(int timeoutSec, int unused) override;
    void disconnect() override;
    bool isConnectable() override;
    KRetError setHeartbeatParam(unsigned intervalSec, unsigned missedCount) override;
    void onConnectResult(void *handle, KChannelStatus status) override;
    // KRET_OK when the camera behind a new session names the expected serial
    // number in its device information; else KRET_WRONG_DEVICE.
    KRetError checkLoginSerial(void *session, const QString &expected);
    KRetError rebootDevice(int channel) override;
    KRetError resetDevice(int channel, int fullReset) override;
    KRetError clearCustomData() override;

    // Live media and talk.
    KRetError enableMediaTransmit(int channel, int stream, bool enable) override;
    KRetError requestVideoIFrame(int channel, int stream) override;
    KRetError startTalk(int channel) override;
    KRetError stopTalk(int channel) override;
    KRetError sendTalkData(int channel, char *data, int length) override;
    void handleLiveSdp(int channel, int stream, const uint8_t *data, uint32_t length) override;

    // Settings, control and factory tests.
    KRetError getDeviceTime(QDateTime &time) override;
    KRetError syncDeviceTime() override;
    KRetError setVideoEncoder(const KVideoPara &para) override;
    KRetError setVideoQualityHigh(const KVideoQualityHigh &para) override;
    KRetError setAudioEncoder(const KAudioPara &para) override;
    KRetError setVideoOSD(const KOSDPara &para) override;
    KRetError setQWT(const KQwtPara &para) override;
    KRetError setLamp(const KLampPara &para) override;
    KRetError setVideoColor(const KImagePara &para) override;
    KRetError setDefaultUser(const KAccountPara &para) override;
    KRetError setSystem(const KSystemPara &para) override;
    KRetError setSystemMaintenance(const KSystemMaintenance &para) override;
    KRetError setGB28181(const KGB28181Para &para) override;
    KRetError ptzControl(int channel, KPtzCommand cmd, int speed, int presetId) override;
    KRetError getStorageDiskInfo(KStorageDisk &disk) override;
    KRetError formatStorageDisk(const KFormatProgressCallback &progress) override;
    KRetError factoryTestMic() override;
    KRetError factoryTestSpeaker() override;
    KRetError factoryTestIRCut(int night) override;
    KRetError factoryTestLamp(KLampType lamp) override;
    KRetError factoryTestAlarmIn() override;
    KRetError factoryTestAlarmOut() override;
    KRetError getFactoryTestWifiSignal(KWifiData &data) override;
    KRetError factoryTestMultiSensor() override;
    KRetError getFactoryTest4gSignal(K4GSignal &signal) override;
    KRetError getSystemInfo(int channel, KDevSrchUserData &info);

    // Package import and firmware upgrade.
    KRetError importConfigFile(const KImportProgressCallback &progress) override;
    KRetError importCustomFile(const KImportProgressCallback &progress) override;
    KRetError importHeldPackage(bool custom, const std::shared_ptr<const HeldPackage> &package,
                                const KImportProgressCallback &progress) override;
    KRetError upgradeFirmware(const QByteArray &image, const KUpgradeProgressCallback &progress, int channel) override;

    // Record queries. The request id, chosen by the caller, may be pending
    // only once per channel; the wait after the camera accepted the query
    // lasts at most timeoutMs (below 0: no wait) and hands over what arrived.
    KRetError vodQueryDay(unsigned channel, const VodQueryDay &query, QList<VodFragment> &result, int timeoutMs);
    KRetError vodQueryMonth(unsigned channel, const VodQueryMonth &query, int &days, int timeoutMs);

    // Playback and download.
    KRetError vodStart(unsigned channel, const VodStartPara &para);
    KRetError vodStop(unsigned channel);
    KRetError vodPause(unsigned channel);
    KRetError vodResume(unsigned channel);
    KRetError vodSeek(unsigned channel, const QDateTime &time);
    KRetError vodSetSpeed(unsigned channel, int speed);
    // A download while one runs on the channel ends that one first.
    KRetError vodDownloadStart(unsigned channel, const VodDownloadPara &para);
    KRetError vodDownloadStop(unsigned channel);
    KRetError vodGetDownloadSdp(unsigned channel, VodSdp &sdp);
    // The next playback or download frame: header in the first 48 bytes of
    // frame, payload from byte 48 on. frame must own VodFrameRecordSize
    // bytes, which holds any frame the buffer can carry; the Sized forms
    // take the caller's size and refuse (and skip) a frame that exceeds it.
    enum : size_t { VodFrameRecordSize = VodFrameQueue::BufferSize };
    KRetError vodReadFrame(unsigned channel, KFrameHeader *frame, int timeoutMs);
    KRetError vodReadDLFrame(unsigned channel, KFrameHeader *frame, int timeoutMs);
    KRetError vodReadFrameSized(unsigned channel, KFrameHeader *frame, size_t capacity, int timeoutMs);
    KRetError vodReadDLFrameSized(unsigned channel, KFrameHeader *frame, size_t capacity, int timeoutMs);

    // Alarms: one function per channel, called on the library's thread with
    // no lock of this driver held; an empty function removes it.
    KRetError registerAlarmCallback(unsigned channel, const KAlarmCallback &callback);
    KAlarmCallback getAlarmCallback(unsigned channel);

    // Reports of the library.
    void handleVodSdp(int channel, uint32_t vodId, const uint8_t *data, uint32_t length) override;
    void handleVodVideoData(int channel, uint32_t vodId, KVideoFrame *frame) override;
    void handleVodAudioData(int channel, uint32_t vodId, KAudioFrame *frame) override;
    void handleVodQuery(int channel, uint32_t requestId, const uint8_t *data, uint32_t length) override;
    void handleAlarm(int channel, const uint8_t *data, uint32_t length) override;

private:
    // Whether the SDK runs; logged when it does not.
    static bool sdkRunning();
    // Handle and status as a command sees them, in one hold of the mutex.
    void sessionState(void *&session, KChannelStatus &status) const;
    // The session of a command, or null after logging why there is none:
    // result 13 before SDK initialisation, 3 without a connected session.
    void *commandSession(KRetError &refusal);
    // One command answered by the library: 0 for 100, else 11 with its log.
    static KRetError answered(int answer, const char *callText);
    // A setter: the body built by build into a 4096-byte buffer, then sent.
    template <class Build, class Send>
    KRetError setBody(const char *buildText, const char *callText, Build build, Send send);
    // A query: the reply of ask in a 4096-byte buffer.
    template <class Ask>
    KRetError query(const char *callText, QByteArray &reply, Ask ask);

    // Record queries: the session, body and pending record of a query, then
    // the library's answer, or -1 with refusal set when nothing was sent.
    template <class Build, class Create>
    int sendVodQuery(unsigned channel, uint32_t id, const char *kind, Build build, Create create, KRetError &refusal);

    // Playback and download.
    struct VodBody;
    // The session of a start or stop: refusals as for any command, then 2
    // for a channel outside the device (logged as what).
    void *vodChannelSession(unsigned channel, const char *what, KRetError &refusal);
    // Pause, resume, seek and speed: call with the session, the channel and
    // the channel's playback id, running or not.
    KRetError steerPlayback(unsigned channel, const char *errText,
                            const std::function<int(void *, uint8_t, uint32_t)> &call);
    KRetError startVodStream(VodBufferSlots::Kind kind, unsigned channel, void *session, const VodBody &body);
    KRetError readVodOrDLDataImpl(VodBufferSlots::Kind kind, unsigned channel, KFrameHeader *frame,
                                  size_t capacity, int timeoutMs);
    void handleVodFrame(int channel, uint32_t vodId, const KFrameHeader &header, const uint8_t *data, bool video);
    // Pause (hold) or resume of a download at the camera, on the flow
    // sender's thread; true when the camera took it. refusals: how often it
    // refused this download since it last took one.
    bool holdDownload(unsigned channel, uint32_t id, bool hold, unsigned refusals);
    // The frames a playback or download dropped, logged at its stop.
    void logDropped(VodBufferSlots::Kind kind, unsigned channel);

    // Start and stop sequences of playbacks and downloads run one at a time,
    // so a slot's state and the camera's streams agree.
    std::mutex vodControlMutex;
    VodBufferSlots vodSlots;
    VodQueryLogs vodQueryLogs;
    // Frame-path conditions, logged when they change; slot = channel x 2 + kind.
    std::unique_ptr<FrameLogLatch> vodLog;
    // Holds downloads back at the camera while their reader is behind.
    VodFlowSender vodFlow;

    // Under the device mutex.
    // By channel, only those a function was registered for: a camera's
    // channel count comes from its search answer.
    QHash<int, KAlarmCallback> alarmCallbacks;
    QSet<int> alarmDropLogged; // a channel without function logged its first alarm
    long long alarmBadChannelLogged = LLONG_MIN;
};
