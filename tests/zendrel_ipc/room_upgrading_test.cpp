// A camera the station logged in to announces that it is upgrading (status
// bit 0x20) while a LAN host announces more made-up cameras than the registry
// keeps: room is made from the made-up ones only; the camera keeps its
// session, its handle and its registry entry throughout.
#include "IPCDaemonWorker.h"
#include "KNetSdk.h"
#include "camera.h"
#include "station_fixture.h"

namespace {

using namespace ipctest;

class RoomUpgrading : public StationTest
{
};

TEST_F(RoomUpgrading, ALoggedInCameraAnnouncingAnUpgradeKeepsItsSessionThroughAFlood)
{
    CommandLog commands;
    CameraSetup s;
    s.address = "127.0.0.60";
    s.serial = "ROOM-UPGRADING";
    s.password = kDevPassword;
    s.recordJson = ",\"Status\":32";
    // Silent while the made-up cameras come: the one silent longest once
    // they fill the registry. A first announcement the station missed is
    // repeated.
    s.announceMs = 30000;
    AppConfig::ReconnectInterval = 1;
    startStation();
    invokeSearch("doStartSrchTimer");
    // Plugged in once the station listens.
    ASSERT_TRUE(waitUntil([&] { return log.has("start sniffer"); }, 30000)) << log.all().toStdString();
    Camera cam(s);
    ASSERT_TRUE(cam.ready());
    const QString serial = QString::fromStdString(s.serial);
    ASSERT_TRUE(waitUntil([&] {
        const IPCHelper::Device d = IPCHelper::getDevice(serial);
        return d && d->hasSession() && d->getConnectStatus() == KCS_UPGRADING;
    }, 60000)) << log.all().toStdString();
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);
    const IPCHelper::Device before = IPCHelper::getDevice(serial);
    const int connects = commands.count(CMD_CONNECT, serial);

    // Past the bound, in parts, the GUI thread's events running between
    // them: once the registry is full the silent camera is the oldest.
    bool keptAll = true;
    for (int i = 0; i < int(KSEARCH_MAX_CAMERAS) + 1000; ++i) {
        emit KNetSdk::Instance()->sig_deviceSrched(madeUpCamera("UPGFAKE", i, "127.204"));
        if (i % 250 == 249) {
            QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);
            QCoreApplication::processEvents();
            const IPCHelper::Device now = IPCHelper::getDevice(serial);
            keptAll = keptAll && now == before && now->hasSession();
        }
    }
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);
    QCoreApplication::processEvents();

    EXPECT_TRUE(keptAll);
    EXPECT_EQ(IPCHelper::getDevices().size(), int(KSEARCH_MAX_CAMERAS));
    EXPECT_EQ(IPCHelper::getDevice(serial), before);
    EXPECT_TRUE(before->hasSession());
    EXPECT_EQ(commands.count(CMD_DELETE_IPC, serial), 0);
    EXPECT_EQ(commands.count(CMD_CONNECT, serial), connects);
    ASSERT_TRUE(stopStation());
}

} // namespace
