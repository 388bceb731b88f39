// The device of ONVIF-only cameras: every operation with its fixed answer,
// out arguments untouched, no progress and no log; the connection states;
// the RTSP addresses.
#include <gtest/gtest.h>

#include <functional>

#include "OnvifDeviceImpl.h"
#include "log_capture.h"

namespace {

struct Operation {
    int slot;
    const char *name;
    std::function<KRetError(OnvifDeviceImpl &)> call;
};

// Out arguments carry these values in and must carry them out.
const QDateTime kTime = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

std::vector<Operation> operations(int &progressCalls)
{
    auto progress = [&progressCalls](int, KImportFileStep, unsigned) { ++progressCalls; };
    auto upgradeProgress = [&progressCalls](KUpgradeFirmwareStep, unsigned) { ++progressCalls; };
    auto formatProgress = [&progressCalls](int) { ++progressCalls; };
    char talk[4] = {1, 2, 3, 4};
    return {
        {5, "setHeartbeatParam", [](OnvifDeviceImpl &d) { return d.setHeartbeatParam(1, 3); }},
        {6, "enableMediaTransmit", [](OnvifDeviceImpl &d) { return d.enableMediaTransmit(0, 0, true); }},
        {7, "requestVideoIFrame", [](OnvifDeviceImpl &d) { return d.requestVideoIFrame(0, 1); }},
        {8, "startTalk", [](OnvifDeviceImpl &d) { return d.startTalk(0); }},
        {9, "stopTalk", [](OnvifDeviceImpl &d) { return d.stopTalk(0); }},
        {10, "sendTalkData", [=](OnvifDeviceImpl &d) mutable { return d.sendTalkData(0, talk, 4); }},
        {11, "rebootDevice", [](OnvifDeviceImpl &d) { return d.rebootDevice(0); }},
        {12, "resetDevice", [](OnvifDeviceImpl &d) { return d.resetDevice(0, 1); }},
        {13, "clearCustomData", [](OnvifDeviceImpl &d) { return d.clearCustomData(); }},
        {14, "getDeviceTime",
         [](OnvifDeviceImpl &d) {
             QDateTime t = kTime;
             const KRetError r = d.getDeviceTime(t);
             EXPECT_EQ(t, kTime);
             return r;
         }},
        {15, "syncDeviceTime", [](OnvifDeviceImpl &d) { return d.syncDeviceTime(); }},
        {16, "setVideoEncoder", [](OnvifDeviceImpl &d) { return d.setVideoEncoder(KVideoPara()); }},
        {17, "setVideoQualityHigh", [](OnvifDeviceImpl &d) { return d.setVideoQualityHigh(KVideoQualityHigh()); }},
        {18, "setAudioEncoder", [](OnvifDeviceImpl &d) { return d.setAudioEncoder(KAudioPara()); }},
        {19, "setVideoOSD", [](OnvifDeviceImpl &d) { return d.setVideoOSD(KOSDPara()); }},
        {20, "lanSetNetwork", [](OnvifDeviceImpl &d) { return d.lanSetNetwork("AA:BB", KNetPara()); }},
        {21, "lanSetFactoryTestMode", [](OnvifDeviceImpl &d) { return d.lanSetFactoryTestMode(1); }},
        {22, "setQWT", [](OnvifDeviceImpl &d) { return d.setQWT(KQwtPara()); }},
        {23, "setLamp", [](OnvifDeviceImpl &d) { return d.setLamp(KLampPara()); }},
        {24, "setVideoColor", [](OnvifDeviceImpl &d) { return d.setVideoColor(KImagePara()); }},
        {25, "setDefaultUser", [](OnvifDeviceImpl &d) { return d.setDefaultUser(KAccountPara()); }},
        {26, "setSystem", [](OnvifDeviceImpl &d) { return d.setSystem(KSystemPara()); }},
        {27, "setSystemMaintenance", [](OnvifDeviceImpl &d) { return d.setSystemMaintenance(KSystemMaintenance()); }},
        {28, "setGB28181", [](OnvifDeviceImpl &d) { return d.setGB28181(KGB28181Para()); }},
        {29, "ptzControl", [](OnvifDeviceImpl &d) { return d.ptzControl(0, KPTZ_UP, 3, 0); }},
        {30, "getStorageDiskInfo",
         [](OnvifDeviceImpl &d) {
             KStorageDisk disk;
             disk.PartitionNumber = 7;
             disk.TotalSpace = 1234;
             disk.FreeSpace = 55;
             const KRetError r = d.getStorageDiskInfo(disk);
             EXPECT_EQ(disk.PartitionNumber, 7);
             EXPECT_EQ(disk.TotalSpace, 1234);
             EXPECT_EQ(disk.FreeSpace, 55);
             return r;
         }},
        {31, "formatStorageDisk", [=](OnvifDeviceImpl &d) { return d.formatStorageDisk(formatProgress); }},
        {32, "factoryTestMic", [](OnvifDeviceImpl &d) { return d.factoryTestMic(); }},
        {33, "factoryTestSpeaker", [](OnvifDeviceImpl &d) { return d.factoryTestSpeaker(); }},
        {34, "factoryTestIRCut", [](OnvifDeviceImpl &d) { return d.factoryTestIRCut(1); }},
        {35, "factoryTestLamp", [](OnvifDeviceImpl &d) { return d.factoryTestLamp(KLampType(1)); }},
        {36, "factoryTestAlarmIn", [](OnvifDeviceImpl &d) { return d.factoryTestAlarmIn(); }},
        {37, "factoryTestAlarmOut", [](OnvifDeviceImpl &d) { return d.factoryTestAlarmOut(); }},
        {38, "getFactoryTestWifiSignal",
         [](OnvifDeviceImpl &d) {
             KWifiData w{9, -40, -90};
             const KRetError r = d.getFactoryTestWifiSignal(w);
             EXPECT_EQ(w.Quality, 9);
             EXPECT_EQ(w.Signal, -40);
             EXPECT_EQ(w.Noise, -90);
             return r;
         }},
        {39, "factoryTestMultiSensor", [](OnvifDeviceImpl &d) { return d.factoryTestMultiSensor(); }},
        {40, "getFactoryTest4gSignal",
         [](OnvifDeviceImpl &d) {
             K4GSignal s{1, 2, 3};
             const KRetError r = d.getFactoryTest4gSignal(s);
             EXPECT_EQ(s.Signal, 2);
             EXPECT_EQ(s.Noise, 3);
             return r;
         }},
        {41, "importConfigFile", [=](OnvifDeviceImpl &d) { return d.importConfigFile(progress); }},
        {42, "importCustomFile", [=](OnvifDeviceImpl &d) { return d.importCustomFile(progress); }},
        {43, "upgradeFirmware",
         [=](OnvifDeviceImpl &d) { return d.upgradeFirmware(QByteArray(600, 'x'), upgradeProgress, 0); }},
        {44, "onConnectResult",
         [](OnvifDeviceImpl &d) {
             d.onConnectResult(reinterpret_cast<void *>(1), KCS_CLOSED_REMOTE);
             return KRET_OK;
         }},
    };
}

TEST(OnvifDevice, EveryOperationAnswersSuccessAndChangesNothing)
{
    LogCapture log;
    int progressCalls = 0;
    for (bool connected : {false, true}) {
        OnvifDeviceImpl device(1, 2);
        if (connected)
            ASSERT_EQ(device.connect(5, 0), KRET_OK);
        const KChannelStatus status = device.getConnectStatus();
        for (const Operation &op : operations(progressCalls)) {
            SCOPED_TRACE(std::to_string(op.slot) + " " + op.name + (connected ? " connected" : ""));
            EXPECT_EQ(op.call(device), KRET_OK);
            EXPECT_EQ(device.getConnectStatus(), status);
            EXPECT_EQ(device.getDevStatus(), KDEV_IDLE);
            EXPECT_EQ(device.getConnectHandle(), nullptr);
        }
    }
    EXPECT_EQ(progressCalls, 0);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("\n").toStdString();
}

TEST(OnvifDevice, ConnectMarksConnectedUntilDisconnect)
{
    OnvifDeviceImpl device(1, 2);
    EXPECT_TRUE(device.isConnectable());
    EXPECT_EQ(device.connect(0, 0), KRET_OK) << "no SDK initialisation needed";
    EXPECT_EQ(device.getConnectStatus(), KCS_CONNECTED);
    EXPECT_FALSE(device.isConnectable());
    EXPECT_EQ(device.connect(0, 0), KRET_OK) << "connect again at any time";
    device.disconnect();
    EXPECT_EQ(device.getConnectStatus(), KCS_CLOSED_BY_USER);
    EXPECT_TRUE(device.isConnectable());

    struct {
        KChannelStatus status;
        bool connectable;
    } rows[] = {{KCS_UNCONNECTED, true}, {KCS_CONNECTED, false}, {KCS_CONNECTING, false},
                {KCS_CONNECT_TIMEOUT, true}, {KCS_CLOSED_BY_USER, true}, {KCS_FAILED, true}};
    for (const auto &row : rows) {
        device.setConnectStatus(row.status);
        EXPECT_EQ(device.isConnectable(), row.connectable) << int(row.status);
    }
}

TEST(OnvifDevice, RtspAddressesOfTheTwoProfiles)
{
    struct {
        const char *user, *password, *address;
        int port;
        QStringList urls;
    } rows[] = {
        {"U", "P", "A", 554,
         {"rtsp://U:P@A:554/media/chn/1?transportmode=unicast&profile=Profile_1",
          "rtsp://U:P@A:554/media/chn/2?transportmode=unicast&profile=Profile_2"}},
        {"", "", "192.0.2.7", 8554,
         {"rtsp://:@192.0.2.7:8554/media/chn/1?transportmode=unicast&profile=Profile_1",
          "rtsp://:@192.0.2.7:8554/media/chn/2?transportmode=unicast&profile=Profile_2"}},
        // Characters that would move the address elsewhere, and place
        // markers, stay inside the credentials.
        {"ad%2min", "p@ss:%1/", "10.0.0.9", 554,
         {"rtsp://ad%252min:p%40ss%3A%251%2F@10.0.0.9:554/media/chn/1?transportmode=unicast&profile=Profile_1",
          "rtsp://ad%252min:p%40ss%3A%251%2F@10.0.0.9:554/media/chn/2?transportmode=unicast&profile=Profile_2"}},
    };
    for (const auto &row : rows) {
        for (int channels : {1, 2}) {
            OnvifDeviceImpl device(channels, 4);
            device.setUserName(row.user);
            device.setPassword(row.password);
            device.setParam(row.address, 80);
            KDevSrchUserData rec;
            rec.RTSPPort = row.port;
            rec.LensCount = 3;
            device.setUserData(rec);
            EXPECT_EQ(device.getRtspUrls(), row.urls);
        }
    }
}

} // namespace
