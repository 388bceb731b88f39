#pragma once
// The handle of one camera. The command protocol given at construction
// chooses the driver (0 the second camera protocol, 1 vukp, any other value
// a camera reached by RTSP only); every member forwards to that driver's
// device object. Copies share the device object and its registry entry,
// which lasts as long as any copy. Members may be called from any thread;
// one handle must not be assigned while another thread uses it.
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <memory>

#include "KFrameHeader.h"
#include "KTypes.h"
#include "kevrin_export.h"

class DeviceAbstract;
struct HeldPackage;

class KEVRIN_EXPORT KNetDevice
{
public:
    KNetDevice(KLanP2PCmdProto proto = KPROTO_VUKC, int channelCount = 1, int streamCount = 2);
    KNetDevice(const KNetDevice &other);
    KNetDevice &operator=(const KNetDevice &other);
    ~KNetDevice();

    // Driver operations.
    QStringList getRtspUrls();
    KRetError connect(int timeoutSec, int unused);
    void disconnect();
    bool isConnectable();
    KRetError enableMediaTransmit(int channel, int stream, bool enable);
    KRetError requestVideoIFrame(int channel, int stream);
    KRetError startTalk(int channel);
    KRetError stopTalk(int channel);
    KRetError sendTalkData(char *data, int len, int channel);
    KRetError rebootDevice(int channel);
    KRetError resetDevice(int fullReset, int channel);
    KRetError clearCustomData();
    KRetError getDeviceTime(QDateTime &time);
    KRetError syncDeviceTime();
    KRetError setVideoEncoder(const KVideoPara &para);
    KRetError setVideoQualityHigh(const KVideoQualityHigh &para);
    KRetError setAudioEncoder(const KAudioPara &para);
    KRetError setVideoOSD(const KOSDPara &para);
    KRetError lanSetNetwork(const char *nvrMac, const KNetPara &para);
    KRetError lanSetFactoryTestMode(int mode);
    KRetError setQWT(const KQwtPara &para);
    KRetError setLamp(const KLampPara &para);
    KRetError setVideoColor(const KImagePara &para);
    KRetError setDefaultUser(const KAccountPara &para);
    KRetError setSystem(const KSystemPara &para);
    KRetError setSystemMaintenance(const KSystemMaintenance &para);
    KRetError setGB28181(const KGB28181Para &para);
    KRetError ptzControl(KPtzCommand cmd, int speed, int presetId, int channel);
    KRetError getStorageDiskInfo(KStorageDisk &disk);
    KRetError formatStorageDisk(const std::function<void(int)> &progress);
    KRetError factoryTestMic();
    KRetError factoryTestSpeaker();
    KRetError factoryTestIRCut(int night);
    KRetError factoryTestLamp(KLampType lamp);
    KRetError factoryTestAlarmIn();
    KRetError factoryTestAlarmOut();
    KRetError getFactoryTestWifiSignal(KWifiData &data);
    KRetError factoryTestMultiSensor();
    KRetError getFactoryTest4gSignal(K4GSignal &signal);
    KRetError importConfigFile(const std::function<void(int, KImportFileStep, unsigned)> &progress);
    KRetError importCustomFile(const std::function<void(int, KImportFileStep, unsigned)> &progress);
    // The configuration and custom packages as their last checks left them,
    // taken together. Checks made afterwards leave them as they are, so an
    // import given them sends what was checked when they were taken.
    struct ImportPackages
    {
        std::shared_ptr<const HeldPackage> config; // null: none checked
        std::shared_ptr<const HeldPackage> custom;
    };
    static ImportPackages importPackages();
    KRetError importConfigFile(const ImportPackages &packages,
                               const std::function<void(int, KImportFileStep, unsigned)> &progress);
    KRetError importCustomFile(const ImportPackages &packages,
                               const std::function<void(int, KImportFileStep, unsigned)> &progress);
    KRetError upgradeFirmware(const QByteArray &image, const std::function<void(KUpgradeFirmwareStep, unsigned)> &progress,
                              int channel);

    // Login, search record and local state.
    void setParam(const QString &ip, int port);
    QString getIPAddr();
    void setUserName(const QString &name);
    QString getUserName();
    void setPassword(const QString &password);
    QString getPassword();
    void setAlias(const QString &alias);
    QString getAlias();
    // When on, a login whose camera names another serial number in its
    // device information is closed at once and connect answers 5
    // (KRET_WRONG_DEVICE); serialAtLogin() gives the serial it named.
    void setSerialCheckedAtLogin(bool on);
    QString serialAtLogin();
    void setGroupName(const QString &name);
    QString getGroupName();
    void setLan(bool lan);
    bool isLan();
    void setUserData(const KDevSrchUserData &data);
    KDevSrchUserData getUserData();
    QString serialNumber();
    QString getHttpUrl();
    int getChannelCount();
    int getStreamCount();
    int getStreamCountPerChannel();
    int getLensCount();
    KTransportProtocol getStreamProtocol();
    bool isProtocolSetChanged(int protocolSet);
    bool isNeedReconnect();
    bool isConnectParaUsable();
    KChannelStatus getConnectStatus();
    // Logged in or logging in, whatever the camera's announcements say.
    bool hasSession();
    KDevStatus getDevStatus();
    void setDevStatus(KDevStatus status);
    KRetError readFrame(int channel, int stream, KFrameHeader *frame, int timeoutMs);
    KRetError getCodecInfo(int channel, int stream, KVideoEncPara &video, KAudioEncPara &audio);
    KRetError setCodecInfo(int channel, int stream, KVideoEncPara &video, KAudioEncPara &audio);

    // Packages held for import and whether they suit this camera.
    bool isConfigFileModelMatched();
    bool isCustomFileModelMatched();
    bool isConfigFileModelMatched(const ImportPackages &packages);
    bool isCustomFileModelMatched(const ImportPackages &packages);
    bool isFirmwareFileModelMatched(const QByteArray &image);
    static bool isConfigCustomFileModelMatched();
    static KRetError checkConfigFile(const QString &path);
    static KRetError checkCustomFile(const QString &path);
    static KRetError checkFirmwareFile(QByteArray &image);

    KLanP2PCmdProto getCmdProtocol();

    // Second camera protocol only; other drivers answer the value noted.
    KRetError openStream(int channel, int stream, int timeout);         // 5
    void closeStream(int channel, int stream);                          // nothing
    bool isStreamOpenable(int channel, int stream);                     // false
    KChannelStatus getStreamStatus(int channel, int stream);            // 1
    KRetError resetConnectParam();                                      // 5
    KRetError resetStreamParam(int channel, int stream);                // 5
    KRetError setMediaDataTimeout(int channel, int stream, int timeout); // 5

    // vukp only; other drivers answer 5.
    KRetError getSystemInfo(int channel, KDevSrchUserData &info);
    KRetError registerAlarmCallback(unsigned channel, const std::function<void(const KIPCAlarm &)> &callback);
    KRetError vodQueryDay(unsigned channel, const VodQueryDay &query, QList<VodFragment> &fragments, int timeoutMs);
    KRetError vodQueryMonth(unsigned channel, const VodQueryMonth &query, int &days, int timeoutMs);
    KRetError vodStart(unsigned channel, const VodStartPara &para);
    KRetError vodStop(unsigned channel);
    KRetError vodPause(unsigned channel);
    KRetError vodResume(unsigned channel);
    KRetError vodSeek(unsigned channel, const QDateTime &time);
    KRetError vodSetSpeed(unsigned channel, int speed);
    KRetError vodReadFrame(unsigned channel, KFrameHeader *frame, int timeoutMs);
    KRetError vodDownloadStart(unsigned channel, const VodDownloadPara &para);
    KRetError vodDownloadStop(unsigned channel);
    KRetError vodGetDownloadSdp(unsigned channel, VodSdp &sdp);
    KRetError vodReadDLFrame(unsigned channel, KFrameHeader *frame, int timeoutMs);

private:
    QSharedPointer<DeviceAbstract> implementation;
    KLanP2PCmdProto protocol;
};
