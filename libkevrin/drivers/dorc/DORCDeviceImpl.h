#pragma once
// Driver of cameras of the second camera protocol (command protocol 0), over
// libdorc. One library connection per purpose: the command connection opened
// by connect, and one media connection per stream slot opened by openStream.
// Frames of a media connection reach the stream slots through the SDK's
// receivers, which find the slot by the connection's handle; this driver
// decides whether a slot lets them in.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "LanDeviceAbstract.h"
#include "dorc.h"

class DORCDeviceImpl : public LanDeviceAbstract
{
public:
    DORCDeviceImpl(int channelCount, int streamCount);
    // Closes every connection still open; their late reports find no device.
    ~DORCDeviceImpl() override;

    // Command connection.
    KRetError connect(int timeoutSec, int unused) override;
    void disconnect() override;
    bool isConnectable() override;
    void onConnectResult(void *handle, KChannelStatus status) override;
    KRetError resetConnectParam();

    // Stream connections.
    KRetError openStream(int channel, int stream, int timeoutMs);
    void closeStream(int channel, int stream);
    KChannelStatus getStreamStatus(int channel, int stream);
    bool isStreamOpenable(int channel, int stream);
    KRetError resetStreamParam(int channel, int stream);
    KRetError setMediaDataTimeout(int channel, int stream, int timeoutMs);

    // Live media and talk.
    KRetError enableMediaTransmit(int channel, int stream, bool enable) override;
    KRetError requestVideoIFrame(int channel, int stream) override;
    KRetError startTalk(int channel) override;
    KRetError stopTalk(int channel) override;
    KRetError sendTalkData(int channel, char *data, int length) override;

    // Device control, settings, PTZ, storage and factory tests.
    KRetError rebootDevice(int channel) override;
    KRetError resetDevice(int channel, int fullReset) override;
    KRetError clearCustomData() override;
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
    KRetError factoryTestIRCut(int mode) override;
    KRetError factoryTestLamp(KLampType lamp) override;
    KRetError factoryTestAlarmIn() override;
    KRetError factoryTestAlarmOut() override;
    KRetError getFactoryTestWifiSignal(KWifiData &data) override;
    KRetError factoryTestMultiSensor() override;
    KRetError getFactoryTest4gSignal(K4GSignal &signal) override;

    // Package import and firmware upgrade.
    KRetError importConfigFile(const KImportProgressCallback &progress) override;
    KRetError importCustomFile(const KImportProgressCallback &progress) override;
    KRetError importHeldPackage(bool custom, const std::shared_ptr<const HeldPackage> &package,
                                const KImportProgressCallback &progress) override;
    KRetError upgradeFirmware(const QByteArray &image, const KUpgradeProgressCallback &progress, int channel) override;

    // Switches a slot's media on or off for a caller (index as streamIndex gives).
    KRetError enableMediaTransmitSafe(int index, bool enable);
    KChannelStatus getStreamStatusSafe(int index);

    // The one slot index of the stream operations: channel x streams per
    // channel + stream, with the stream inside its channel and the camera's
    // streams per channel equal to this device's. -1 (logged) otherwise.
    int streamIndex(int channel, int stream) const;

    // States from which a connection may be started again.
    static bool isReopenable(KChannelStatus status);

    // The library's connect, replaceable by tests (for example to deliver
    // the first report before the call returns).
    using ConnectCall = decltype(&DORC_Connect);
    static void setConnectCall(ConnectCall call);

private:
    // Where a connection belongs: the command connection or a stream slot.
    enum : int { CommandPlace = -1 };

    // What a report asks for once the mutex is given back.
    struct FollowUp {
        bool syncTime = false;
        int switchOffIndex = -1;
        uint64_t switchOffTicket = 0;
    };
    // A report whose handle no connection holds yet: kept while a connect
    // of this device is under way, since its handle is stored only after the
    // library returned it.
    struct EarlyReport {
        void *handle;
        KChannelStatus status;
    };

    // Whether the SDK runs; logged when it does not.
    static bool sdkRunning();
    // Callers hold mutex.
    int streamIndexLocked(int channel, int stream) const;
    FollowUp applyReportLocked(void *handle, KChannelStatus status, bool &matched);
    // Ends a connection's place: a connect under way for it is cancelled, the
    // handle taken out (returned, to be closed) and the slot's media stopped.
    void *vacatePlaceLocked(int place, KChannelStatus status);
    void runFollowUp(const FollowUp &followUp);

    // Opens the library connection of a place in a reopenable state (else
    // NotReopenable, with the state in was); the connect's other steps are
    // the callers'. Answers 100, the library's refusal, or Cancelled when the
    // place was closed while the connect ran (the new connection is closed).
    enum : int { NotReopenable = -2, Cancelled = -1 };
    int openConnection(int place, int kind, int timeoutMs, const QString &ip, KChannelStatus &was);
    // The device's current login handed to a connection; -1 without one.
    int changeLogin(void *handle);
    // Closes every connection this device holds, leaving status on each.
    void closeAll(KChannelStatus status);

    // The command connection of a command, or null after logging why there
    // is none: refusal 13 before SDK initialisation, 3 without a connected
    // command connection.
    void *commandHandle(KRetError &refusal);
    // One command answered by the library: 0 for 100, else 11 with its log.
    static KRetError answered(int answer, const char *callText);
    // One command on the command connection: call gets its handle.
    template <class Call>
    KRetError command(const char *callText, Call call)
    {
        KRetError refusal;
        void *handle = commandHandle(refusal);
        return handle ? answered(call(handle), callText) : refusal;
    }
    template <class Build, class Send>
    KRetError setBody(const char *buildText, const char *callText, Build build, Send send);
    template <class Ask>
    KRetError query(const char *callText, QByteArray &reply, Ask ask);

    // The switch-off of a newly connected stream, on its detached thread; it
    // does nothing once a caller switched the slot or the slot moved on.
    void switchOffNewStream(int index, uint64_t ticket);
    // SetMediaDataTimeout then EnableMediaTransmit on a slot's connection.
    static int transmit(void *handle, bool enable);

    // Guarded by mutex: a place's epoch moves on whenever its connection is
    // replaced or closed, so a connect that returns late knows its place
    // has moved on.
    uint64_t commandEpoch = 0;
    std::vector<uint64_t> slotEpoch;
    // Ticket of the pending switch-off of each slot; 0 when none.
    std::vector<uint64_t> switchOffTicket;
    uint64_t nextTicket = 0;
    int connectsUnderWay = 0;
    std::vector<EarlyReport> earlyReports;

    // One per slot: media switches of a slot reach the library one at a time.
    std::unique_ptr<std::mutex[]> switchLocks;
};
