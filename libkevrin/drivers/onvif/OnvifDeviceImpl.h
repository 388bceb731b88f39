/*
 * The class keeps up the connection state of DeviceAbstract without any traffic. connect clears
 * the handle and sets the status to connected, disconnect sets it to closed by the user, and
 * isConnectable reads that status to tell whether connect is due. getRtspUrls builds its addresses
 * from the stored credentials, address and port and does not look at the status. The inline
 * commands touch no state, so they answer the same before and after connect.
 */
#pragma once
// Device of a camera that no command protocol of the station reaches (found by
// the ONVIF search): connect only marks it connected, every camera command
// answers success without doing anything, and its media come by RTSP from
// the addresses getRtspUrls gives.
#include "DeviceAbstract.h"

class OnvifDeviceImpl : public DeviceAbstract
{
public:
    OnvifDeviceImpl(int channelCount, int streamCount);
    ~OnvifDeviceImpl() override;

    // The addresses are built at each call, Profile_1 first, so a list taken before a change of
    // password, address or port is stale.
    QStringList getRtspUrls() override;
    // Both arguments are ignored and there is no wait. KRET_OK says nothing about whether the
    // camera can be reached.
    KRetError connect(int timeoutSec, int unused) override;
    // The status it leaves is one that isConnectable accepts, so the device can be connected
    // again.
    void disconnect() override;
    bool isConnectable() override;

    // Commands: success, nothing sent, out arguments left as given.
    KRetError enableMediaTransmit(int, int, bool) override { return KRET_OK; }
    KRetError requestVideoIFrame(int, int) override { return KRET_OK; }
    KRetError startTalk(int) override { return KRET_OK; }
    KRetError stopTalk(int) override { return KRET_OK; }
    KRetError sendTalkData(int, char *, int) override { return KRET_OK; }
    KRetError rebootDevice(int) override { return KRET_OK; }
    KRetError resetDevice(int, int) override { return KRET_OK; }
    KRetError clearCustomData() override { return KRET_OK; }
    // The caller must initialise the QDateTime, because success comes back with whatever it held
    // before.
    KRetError getDeviceTime(QDateTime &) override { return KRET_OK; }
    KRetError syncDeviceTime() override { return KRET_OK; }
    KRetError setVideoEncoder(const KVideoPara &) override { return KRET_OK; }
    KRetError setVideoQualityHigh(const KVideoQualityHigh &) override { return KRET_OK; }
    KRetError setAudioEncoder(const KAudioPara &) override { return KRET_OK; }
    KRetError setVideoOSD(const KOSDPara &) override { return KRET_OK; }
    KRetError lanSetNetwork(const char *, const KNetPara &) override { return KRET_OK; }
    KRetError lanSetFactoryTestMode(int) override { return KRET_OK; }
    KRetError setQWT(const KQwtPara &) override { return KRET_OK; }
    KRetError setLamp(const KLampPara &) override { return KRET_OK; }
    KRetError setVideoColor(const KImagePara &) override { return KRET_OK; }
    KRetError setDefaultUser(const KAccountPara &) override { return KRET_OK; }
    KRetError setSystem(const KSystemPara &) override { return KRET_OK; }
    KRetError setSystemMaintenance(const KSystemMaintenance &) override { return KRET_OK; }
    KRetError setGB28181(const KGB28181Para &) override { return KRET_OK; }
    KRetError ptzControl(int, KPtzCommand, int, int) override { return KRET_OK; }
    KRetError getStorageDiskInfo(KStorageDisk &) override { return KRET_OK; }
    // The progress function is never called, so a caller must go by the return value and not wait
    // for a last step.
    KRetError formatStorageDisk(const KFormatProgressCallback &) override { return KRET_OK; }
    KRetError factoryTestMic() override { return KRET_OK; }
    KRetError factoryTestSpeaker() override { return KRET_OK; }
    KRetError factoryTestIRCut(int) override { return KRET_OK; }
    KRetError factoryTestLamp(KLampType) override { return KRET_OK; }
    KRetError factoryTestAlarmIn() override { return KRET_OK; }
    KRetError factoryTestAlarmOut() override { return KRET_OK; }
    KRetError getFactoryTestWifiSignal(KWifiData &) override { return KRET_OK; }
    KRetError factoryTestMultiSensor() override { return KRET_OK; }
    KRetError getFactoryTest4gSignal(K4GSignal &) override { return KRET_OK; }
    KRetError importConfigFile(const KImportProgressCallback &) override { return KRET_OK; }
    KRetError importCustomFile(const KImportProgressCallback &) override { return KRET_OK; }
    // The image is not looked at: an empty one also answers KRET_OK, and no progress step arrives.
    KRetError upgradeFirmware(const QByteArray &, const KUpgradeProgressCallback &, int) override { return KRET_OK; }
    // connect has already set the status itself, so there is no later result to take in.
    void onConnectResult(void *, KChannelStatus) override {}
};
