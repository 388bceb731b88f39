// The station finds three test cameras through the real SDK's LAN search,
// logs in to each with the pair its stream protocol calls for, keeps them
// connected, hands them out longest-running first, drops the one that
// vanishes, releases it later on the GUI thread and takes it back when it
// returns.
#include "IPCDaemonWorker.h"
#include "camera.h"
#include "station_fixture.h"

#include <QElapsedTimer>
#include <QWeakPointer>
#include <memory>

namespace {

using namespace ipctest;

class StationEndToEnd : public StationTest
{
protected:
    std::unique_ptr<Camera> camera(const char *address, const char *serial, unsigned long long runTime,
                                   int protocolSet, const char *user = kDevUser, const char *password = kDevPassword)
    {
        CameraSetup s;
        s.address = address;
        s.serial = serial;
        s.runTime = runTime;
        s.protocolSet = protocolSet;
        s.user = user;
        s.password = password;
        auto cam = std::make_unique<Camera>(s);
        EXPECT_TRUE(cam->ready()) << serial;
        return cam;
    }
};

TEST_F(StationEndToEnd, CamerasAreFoundConnectedHandedOutDroppedAndTakenBack)
{
    auto a = camera("127.0.0.2", "E2E-A", 3600, 0x80);
    auto b = camera("127.0.0.3", "E2E-B", 86400, 0x80 | 0x37);
    auto c = camera("127.0.0.4", "E2E-C", 600, 0x80 | 0x04);
    // Holds the pair of stream-protocol-1 cameras, which a vukp camera is
    // not given: it refuses the station's login.
    auto d = camera("127.0.0.5", "E2E-D", 7200, 0x80, kProto1User, kProto1Password);
    AppConfig::ReconnectInterval = 1;
    startStation();
    invokeSearch("doStartSrchTimer");

    for (const char *serial : {"E2E-A", "E2E-B", "E2E-C"})
        ASSERT_TRUE(waitConnected(serial)) << serial << "\n" << log.all().toStdString();
    ASSERT_TRUE(waitUntil([] { return IPCHelper::getDevices().size() == 4; }, 10000));
    for (const char *serial : {"E2E-A", "E2E-B", "E2E-C", "E2E-D"}) {
        const IPCHelper::Device dev = IPCHelper::getDevice(serial);
        ASSERT_TRUE(dev) << serial;
        EXPECT_EQ(dev->getCmdProtocol(), KPROTO_VUKC);
        EXPECT_EQ(dev->getUserName(), QString(kDevUser));
        EXPECT_EQ(dev->getPassword(), QString(kDevPassword));
    }
    // The camera with the other pair stays unconnected and is tried again.
    ASSERT_TRUE(waitUntil([&] { return log.count("(idmwk) connect err 1") >= 2; }, 20000)) << log.all().toStdString();
    EXPECT_FALSE(connected(IPCHelper::getDevice("E2E-D")));

    // Longest-running first; the refused camera comes too, unconnected.
    QStringList order;
    while (const IPCHelper::Device next = IPCHelper::nextDeviceToTest())
        order << next->serialNumber();
    EXPECT_EQ(order, QStringList({"E2E-B", "E2E-D", "E2E-A", "E2E-C"}));
    d.reset();

    // B vanishes; one single pass drops it, the others stay.
    const QWeakPointer<KNetDevice> oldB = IPCHelper::getDevice("E2E-B");
    b->stop(SIGKILL);
    invokeSearch("doStopSrchTimer");
    invokeSearch("doLanSearchOnce");
    ASSERT_TRUE(waitUntil([&] { return !IPCHelper::getDevice("E2E-B"); }, 10000));
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    EXPECT_TRUE(IPCHelper::getDevice("E2E-A"));
    EXPECT_TRUE(IPCHelper::getDevice("E2E-C"));
    EXPECT_TRUE(log.has("Warning (ischwk) 127.0.0.3 searched timeout")) << log.all().toStdString();

    // Parked, then let go about 6000 ms later by the GUI thread: while it
    // runs no events the device stays, whatever the pool threads do.
    ASSERT_FALSE(oldB.isNull());
    EXPECT_EQ(IPCHelper::getDeletedDevice(QStringLiteral("E2E-B")), oldB.toStrongRef());
    ASSERT_TRUE(waitUntil([&] { return sinceDrop.elapsed() > 5000; }, 6000));
    EXPECT_FALSE(oldB.isNull());
    while (sinceDrop.elapsed() < 6500)
        QThread::msleep(20);
    EXPECT_FALSE(oldB.isNull());
    ASSERT_TRUE(waitUntil([&] { return oldB.isNull(); }, 5000));
    EXPECT_LT(sinceDrop.elapsed(), 9000);
    EXPECT_FALSE(IPCHelper::getDeletedDevice(QStringLiteral("E2E-B")));

    // B comes back: a new handle, connected again.
    b->start();
    ASSERT_TRUE(b->ready());
    invokeSearch("doStartSrchTimer");
    ASSERT_TRUE(waitConnected("E2E-B")) << log.all().toStdString();
    EXPECT_TRUE(oldB.isNull());
    EXPECT_FALSE(log.has("err 13"));
    EXPECT_FALSE(log.has("not find")) << log.all().toStdString();

    ASSERT_TRUE(stopStation());
    EXPECT_TRUE(IPCHelper::getDevices().isEmpty());
}

} // namespace
