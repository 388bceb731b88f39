#pragma once
// The device object behind every camera handle: the abstract base of the
// camera drivers. It defines the driver operations in a fixed slot order and
// owns what a driver shares with the rest of the library - connect handle and
// status, stream slots with their frame buffers, the search record, the login
// data and the local activity - all behind one mutex, which is never held
// across a call into a protocol library or a callback.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QByteArray>
#include <QDateTime>
#include <QEnableSharedFromThis>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include "KTypes.h"
#include "KFrameHeader.h"
#include "StreamSlot.h"

class FrameLogLatch;

struct HeldPackage;

class DeviceAbstract : public QEnableSharedFromThis<DeviceAbstract>
{
public:
    using DeviceLock = std::lock_guard<std::mutex>;

    enum : int {
        MainStreamBufferSize = 2 * 1024 * 1024,
        SubStreamBufferSize = 512 * 1024,
        MaxStreamSlots = KDEVICE_MAX_STREAMS,
    };

    DeviceAbstract(int channelCount, int streamCount);
    DeviceAbstract(const DeviceAbstract &) = delete;
    DeviceAbstract &operator=(const DeviceAbstract &) = delete;

    // Driver operations, in slot order (slot 0 is the destructor).
    virtual ~DeviceAbstract();
    virtual QStringList getRtspUrls();
    virtual KRetError connect(int timeoutSec, int unused) = 0;
    virtual void disconnect() = 0;
    virtual bool isConnectable() = 0;
    virtual KRetError setHeartbeatParam(unsigned intervalSec, unsigned missedCount);
    virtual KRetError enableMediaTransmit(int channel, int stream, bool enable) = 0;
    virtual KRetError requestVideoIFrame(int channel, int stream) = 0;
    virtual KRetError startTalk(int channel) = 0;
    virtual KRetError stopTalk(int channel) = 0;
    virtual KRetError sendTalkData(int channel, char *data, int length) = 0;
    virtual KRetError rebootDevice(int channel) = 0;
    virtual KRetError resetDevice(int channel, int fullReset) = 0;
    virtual KRetError clearCustomData() = 0;
    virtual KRetError getDeviceTime(QDateTime &time) = 0;
    virtual KRetError syncDeviceTime() = 0;
    virtual KRetError setVideoEncoder(const KVideoPara &para) = 0;
    virtual KRetError setVideoQualityHigh(const KVideoQualityHigh &para) = 0;
    virtual KRetError setAudioEncoder(const KAudioPara &para) = 0;
    virtual KRetError setVideoOSD(const KOSDPara &para) = 0;
    virtual KRetError lanSetNetwork(const char *nvrMac, const KNetPara &para) = 0;
    virtual KRetError lanSetFactoryTestMode(int mode) = 0;
    virtual KRetError setQWT(const KQwtPara &para) = 0;
    virtual KRetError setLamp(const KLampPara &para) = 0;
    virtual KRetError setVideoColor(const KImagePara &para) = 0;
    virtual KRetError setDefaultUser(const KAccountPara &para) = 0;
    virtual KRetError setSystem(const KSystemPara &para) = 0;
    virtual KRetError setSystemMaintenance(const KSystemMaintenance &para) = 0;
    virtual KRetError setGB28181(const KGB28181Para &para) = 0;
    virtual KRetError ptzControl(int channel, KPtzCommand cmd, int speed, int presetId) = 0;
    virtual KRetError getStorageDiskInfo(KStorageDisk &disk) = 0;
    virtual KRetError formatStorageDisk(const KFormatProgressCallback &progress) = 0;
    virtual KRetError factoryTestMic() = 0;
    virtual KRetError factoryTestSpeaker() = 0;
    virtual KRetError factoryTestIRCut(int night) = 0;
    virtual KRetError factoryTestLamp(KLampType lamp) = 0;
    virtual KRetError factoryTestAlarmIn() = 0;
    virtual KRetError factoryTestAlarmOut() = 0;
    virtual KRetError getFactoryTestWifiSignal(KWifiData &data) = 0;
    virtual KRetError factoryTestMultiSensor() = 0;
    virtual KRetError getFactoryTest4gSignal(K4GSignal &signal) = 0;
    virtual KRetError importConfigFile(const KImportProgressCallback &progress) = 0;
    virtual KRetError importCustomFile(const KImportProgressCallback &progress) = 0;
    virtual KRetError upgradeFirmware(const QByteArray &image, const KUpgradeProgressCallback &progress,
                                      int channel) = 0;
    virtual void onConnectResult(void *handle, KChannelStatus status) = 0;
    // Imports the package given, held since its check, whatever was checked
    // after it. Drivers that send packages override it; the default serves
    // those that send nothing and answers as their imports do. (After the
    // driver operations, whose slots stay where they are.)
    virtual KRetError importHeldPackage(bool custom, const std::shared_ptr<const HeldPackage> &package,
                                        const KImportProgressCallback &progress);

    // Login and address.
    void setParam(const QString &ip, int port);
    QString getIPAddr() const;
    int getPort() const;
    void setUserName(const QString &name);
    QString getUserName() const;
    void setPassword(const QString &password);
    QString getPassword() const;
    void setAlias(const QString &alias);
    QString getAlias() const;
    void setGroupName(const QString &name);
    QString getGroupName() const;
    void setLan(bool lan);
    bool isLan() const;
    // When on, a login is kept only when the camera's device information
    // names the serial number of the search record: a login to an address
    // where another camera now answers is closed before any command.
    void setSerialCheckedAtLogin(bool on);
    bool isSerialCheckedAtLogin() const;
    // The serial number the camera named at the last checked login; empty
    // when it named none.
    QString serialAtLogin() const;

    // Search record.
    void setUserData(const KDevSrchUserData &data);
    KDevSrchUserData getUserData() const;
    QString serialNumber() const;
    int getChannelCount() const;
    int getStreamCount() const;
    int getStreamCountPerChannel() const;
    int getLensCount() const;
    int getNetProtocolSet() const;
    QString getHttpUrl() const;
    // The camera's version as "%02d.%02d.%02d" ("00.00.00" when unknown).
    QString getSoftwareVersion() const;
    // Same text into out; false without writing when the version is empty.
    bool getSoftwareVersion(QString &out) const;
    static bool getSoftwareVersion(const QString &version, QString &out);
    void setDeviceUpgrading(bool upgrading);

    // State.
    void *getConnectHandle() const;
    // Connected reads as upgrading (11) while the camera reports an upgrade
    // that this station does not run.
    KChannelStatus getConnectStatus() const;
    // Logged in or logging in, whatever the camera's announcements say.
    bool hasSession() const;
    void setConnectStatus(KChannelStatus status);
    KDevStatus getDevStatus() const;
    void setDevStatus(KDevStatus status);

    // Exported handles sharing this object: its registry entry stays while
    // one of them remains. Each answers the count after its change.
    int addHandle();
    int dropHandle();

    // Questions asked before acting on a camera.
    bool isConnectParaUsable() const;
    bool isNeedReconnect() const;
    bool isProtocolSetChanged(int protocolSet) const;
    bool isVersionAtLeastV011255() const;
    bool isVersionAtLeastV010945() const;
    // Text comparison of "V%02d.%02d.%02d" read from version against bound.
    static bool isVersionAtLeast(const QString &version, const QString &bound);
    // Whether the held packages suit this camera (the search record's second
    // model, and for custom packages its firmware version).
    bool isConfigFileModelMatched() const;
    bool isCustomFileModelMatched() const;
    // The same for packages taken earlier.
    bool isConfigFileModelMatched(const std::shared_ptr<const HeldPackage> &package) const;
    bool isCustomFileModelMatched(const std::shared_ptr<const HeldPackage> &package) const;
    bool isFirmwareFileModelMatched(const QByteArray &image) const;
    static bool isConfigCustomFileModelMatched();

    // Package checks; a configuration or custom package that passes is held
    // for the imports.
    static KRetError checkConfigFile(const QString &path);
    static KRetError checkCustomFile(const QString &path);
    static KRetError checkFirmwareFile(QByteArray &image);
    static unsigned crc32(unsigned crc, const unsigned char *data, int length);

    void onFormatProgress(void *handle, int progress);

    // Stream slots.
    int getStreamSlotCount() const;
    int streamBufferSize(int index) const;
    void *getStreamHandle(int index) const;
    bool getStreamEnabled(int index) const;
    // Switching a stream on opens it: its frame buffer is made then (and the
    // stream stays off when it cannot be); switching it off frees the buffer.
    void setStreamEnabled(int index, bool enabled);
    // The open stream's buffer and frame count; null while it is closed.
    // Valid until the stream is closed.
    ring_buffer *getStreamBuf(int index) const;
    FrameSemaphore *getFrameSemaphore(int index) const;
    void setStreamStatus(int index, KChannelStatus status);
    // Empties an open stream's buffer; frees that of a stream switched off.
    void resetStreamBuffer(int index);
    KRetError getCodecInfo(int channel, int stream, KVideoEncPara &video, KAudioEncPara &audio) const;
    KRetError setCodecInfo(int channel, int stream, const KVideoEncPara &video, const KAudioEncPara &audio);
    KRetError getAudioCodec(int index, KAudioEncPara &audio) const;

    // Frame producers, called on the protocol libraries' threads. A negative
    // channel or stream finds the slot by its per-stream handle.
    void onLiveVideoData(void *handle, int channel, int stream, KVideoFrame *frame);
    void onLiveAudioData(void *handle, int channel, int stream, KAudioFrame *frame);
    void onLiveAudioDataImpl(void *handle, int channel, KAudioFrame *frame);
    void handleAudioDataImpl(int index, KAudioFrame *frame);
    void onCodecChanged(void *handle, const KVideoEncPara &video, const KAudioEncPara &audio, int stream);
    static uint32_t toBitWidth(uint32_t code);

    // The next frame of a stream: header in the first 48 bytes of frame, the
    // payload from byte 48 on. frame must hold 48 + the largest frame + 7
    // bytes; a record of the stream buffer's capacity always suffices.
    KRetError readFrame(int channel, int stream, KFrameHeader *frame, int timeoutMs);

    // Runs body once on a detached thread that keeps this device alive until
    // it ends. False when the device is not held by a shared pointer.
    bool runDetached(std::function<void(DeviceAbstract &)> body);
    // Sends the PC's time to the camera once, on a detached thread.
    bool startSyncTimeWorker();

protected:
    // One member read or written under the mutex.
    template <class T>
    T readLocked(const T &member) const
    {
        DeviceLock g(mutex);
        return member;
    }
    template <class T, class V>
    void writeLocked(T &member, const V &value)
    {
        DeviceLock g(mutex);
        member = value;
    }

    // The address and serial number as a log line may show them: both come
    // from the camera's search answer.
    QString logAddress() const;
    QString logSerial() const;

    // Callers hold mutex.
    KChannelStatus connectStatusLocked() const;
    int slotIndexLocked(int channel, int stream) const;
    int findSlotByHandleLocked(void *handle) const;
    int codecIndexLocked(int channel, int stream) const;
    // Logs an index outside the slots in the caller's wording.
    bool slotIndexValidLocked(int index, const char *indexMessage) const;
    // A valid slot switched on, its frame buffer made when it has none;
    // false (logged) when that cannot be made, and the slot stays off.
    bool openStreamSlotLocked(int index);
    // A valid slot switched off; its frame buffer goes once no producer or
    // reader holds it any more.
    void closeStreamSlotLocked(int index);

    void *connectHandle = nullptr;
    KChannelStatus connectStatus = KCS_UNCONNECTED;
    StreamSlotTable streamSlots;
    KDevSrchUserData userData;
    int channelCount;
    int streamCount;
    int streamsPerChannel = 2;
    QString ipAddr;
    int port = 0;
    bool lan = true;
    QString userName;
    QString password;
    QString alias;
    QString groupName;
    bool serialChecked = false;
    QString loginSerial;
    // A standard mutex, so that ThreadSanitizer sees every hand-over.
    mutable std::mutex mutex;
    KDevStatus devStatus = KDEV_IDLE;
    KFormatProgressCallback formatProgress;

private:
    enum MissKind { MissVideo, MissAudio, MissCodec };
    static bool countsUsable(int channelCount, int streamCount);
    QByteArray softwareVersionText() const;
    int producerIndex(void *handle, int channel, int stream, MissKind kind) const;
    // Queues one whole frame into a slot, or drops it with its message.
    void writeFrame(int index, const KFrameHeader &header, const uint8_t *data, bool video);

    // What the frame paths last logged, per slot; set up with the slots.
    const std::unique_ptr<FrameLogLatch> frameLog;
    std::atomic<int> handleCount{0};
};
