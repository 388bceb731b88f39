#pragma once
// Driver of cameras of the vukp protocol (command protocol 1): one session of
// the camera protocol client per camera, opened by connect; every command is
// one request and one answer over it. Live frames reach the stream slots
// through the SDK's receivers; this driver decides which slots take them.
#include "LanDeviceAbstract.h"
#include "VukcDeviceEvents.h"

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
    KRetError upgradeFirmware(const QByteArray &image, const KUpgradeProgressCallback &progress, int channel) override;

    // Playback, record queries and alarms.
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
};
