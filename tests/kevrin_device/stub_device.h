/*
 * Supplies a class template that slots in between a device base and a test's own device class. Its
 * overrides hold no state and call nothing, neither the base's version nor a library, so a test
 * sees the base's shared behaviour without any device behind it. The test class derives from the
 * template and overrides again just the operations it watches, as TestDevice does with
 * syncDeviceTime to count the calls. Constructors are inherited, so the test class is built with
 * the base's own arguments.
 */
#pragma once
// Every driver operation that Base leaves open answers "unsupported", so that
// a test device defines only what it looks at. The LAN operations are left
// to the test device unless Base has them.
#include "DeviceAbstract.h"

// Base must declare each operation below as virtual with the same signature. The override keyword
// turns a signature changed in the base into a compile error here instead of a second, unrelated
// method.
template <class Base>
class StubDevice : public Base
{
public:
    using Base::Base;

    KRetError connect(int, int) override { return KRET_UNSUPPORTED; }
    // Does nothing, so status and handles a test has set stay as they are.
    void disconnect() override {}
    // Code that asks before connecting is told no, in line with connect() refusing.
    bool isConnectable() override { return false; }
    KRetError enableMediaTransmit(int, int, bool) override { return KRET_UNSUPPORTED; }
    KRetError requestVideoIFrame(int, int) override { return KRET_UNSUPPORTED; }
    KRetError startTalk(int) override { return KRET_UNSUPPORTED; }
    KRetError stopTalk(int) override { return KRET_UNSUPPORTED; }
    KRetError sendTalkData(int, char *, int) override { return KRET_UNSUPPORTED; }
    KRetError rebootDevice(int) override { return KRET_UNSUPPORTED; }
    KRetError resetDevice(int, int) override { return KRET_UNSUPPORTED; }
    KRetError clearCustomData() override { return KRET_UNSUPPORTED; }
    // The caller's object is not written, so it keeps whatever it held; the same goes for the
    // other getters with a reference parameter.
    KRetError getDeviceTime(QDateTime &) override { return KRET_UNSUPPORTED; }
    KRetError syncDeviceTime() override { return KRET_UNSUPPORTED; }
    KRetError setVideoEncoder(const KVideoPara &) override { return KRET_UNSUPPORTED; }
    KRetError setVideoQualityHigh(const KVideoQualityHigh &) override { return KRET_UNSUPPORTED; }
    KRetError setAudioEncoder(const KAudioPara &) override { return KRET_UNSUPPORTED; }
    KRetError setVideoOSD(const KOSDPara &) override { return KRET_UNSUPPORTED; }
    KRetError setQWT(const KQwtPara &) override { return KRET_UNSUPPORTED; }
    KRetError setLamp(const KLampPara &) override { return KRET_UNSUPPORTED; }
    KRetError setVideoColor(const KImagePara &) override { return KRET_UNSUPPORTED; }
    KRetError setDefaultUser(const KAccountPara &) override { return KRET_UNSUPPORTED; }
    KRetError setSystem(const KSystemPara &) override { return KRET_UNSUPPORTED; }
    KRetError setSystemMaintenance(const KSystemMaintenance &) override { return KRET_UNSUPPORTED; }
    KRetError setGB28181(const KGB28181Para &) override { return KRET_UNSUPPORTED; }
    KRetError ptzControl(int, KPtzCommand, int, int) override { return KRET_UNSUPPORTED; }
    KRetError getStorageDiskInfo(KStorageDisk &) override { return KRET_UNSUPPORTED; }
    // The progress callback is not called, here or in the import and upgrade operations below, so
    // a test must not wait for a report from them.
    KRetError formatStorageDisk(const KFormatProgressCallback &) override { return KRET_UNSUPPORTED; }
    KRetError factoryTestMic() override { return KRET_UNSUPPORTED; }
    KRetError factoryTestSpeaker() override { return KRET_UNSUPPORTED; }
    KRetError factoryTestIRCut(int) override { return KRET_UNSUPPORTED; }
    KRetError factoryTestLamp(KLampType) override { return KRET_UNSUPPORTED; }
    KRetError factoryTestAlarmIn() override { return KRET_UNSUPPORTED; }
    KRetError factoryTestAlarmOut() override { return KRET_UNSUPPORTED; }
    KRetError getFactoryTestWifiSignal(KWifiData &) override { return KRET_UNSUPPORTED; }
    KRetError factoryTestMultiSensor() override { return KRET_UNSUPPORTED; }
    KRetError getFactoryTest4gSignal(K4GSignal &) override { return KRET_UNSUPPORTED; }
    KRetError importConfigFile(const KImportProgressCallback &) override { return KRET_UNSUPPORTED; }
    KRetError importCustomFile(const KImportProgressCallback &) override { return KRET_UNSUPPORTED; }
    KRetError upgradeFirmware(const QByteArray &, const KUpgradeProgressCallback &, int) override
    {
        return KRET_UNSUPPORTED;
    }
    // Drops the result: the connect status does not change through this call.
    void onConnectResult(void *, KChannelStatus) override {}
};
