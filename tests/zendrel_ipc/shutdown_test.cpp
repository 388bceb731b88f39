// The program's end with work under way: a set-up command waiting on a
// camera's delayed answer and connects blocked on a camera that never
// answers. Everything ends before the SDK is released; a command that does
// not end in time leaves the SDK as it is.
#include "AppInit.h"
#include "IPCDaemonWorker.h"
#include "IPCSetupWorker.h"
#include "IPCWorker.h"
#include "Melvane.h"
#include "NetSDKWorker.h"
#include "camera.h"
#include "device_ends.h"
#include "station_fixture.h"
#include "zd_log_by_kind.h"

#include <QMutex>
#include <QWaitCondition>
#include <atomic>

// The station's own lines, which the test's log takes.
LOGGING_CATEGORY("main")

// The program starts and stops its parts once per process; each case here
// is such a run, so it begins with the stop state of a fresh process.
struct AppInitProbe
{
    static void freshRun(AppInit &init)
    {
        init.m_stopped = false;
        init.m_partsLeftRunning = false;
    }
};

namespace {

using namespace ipctest;

class Shutdown : public StationTest
{
protected:
    void SetUp() override
    {
        StationTest::SetUp();
        AppConfig::ReconnectInterval = 1;
        CameraSetup a;
        a.address = "127.0.0.7";
        a.serial = "SHUT-A";
        a.password = kDevPassword;
        a.extra = {"--fault", "set_datetime={\"delay_ms\":3000}"};
        answering.reset(new Camera(a));
        CameraSetup s;
        s.address = "127.0.0.8";
        s.serial = "SHUT-S";
        s.password = kDevPassword;
        s.extra = {"--silent"};
        silent.reset(new Camera(s));
        ASSERT_TRUE(answering->ready());
        ASSERT_TRUE(silent->ready());
        AppInit::Instance()->setParts(stationParts());
        AppInitProbe::freshRun(*AppInit::Instance());
    }

    // The station runs; A is connected and a connect to S is under way.
    void startBusyStation()
    {
        AppInit::Instance()->start();
        invokeSearch("doStartSrchTimer");
        ASSERT_TRUE(waitConnected("SHUT-A")) << log.all().toStdString();
        ASSERT_TRUE(waitUntil(
            [] {
                const IPCHelper::Device s = IPCHelper::getDevice("SHUT-S");
                return s && s->getConnectStatus() == KCS_CONNECTING;
            },
            10000));
    }

    std::unique_ptr<Camera> answering, silent;
};

TEST_F(Shutdown, RunningCommandsEndBeforeTheSdkIsReleased)
{
    std::atomic<int> started{0};
    std::atomic<int> result{-100};
    IPCSetupWorker::Instance()->setHandler(CMD_SYNC_TIME, [&](const QVariant &sn, const QVariant &, const QVariant &) {
        ++started;
        result = IPCHelper::getDevice(sn.toString())->syncDeviceTime();
        return 0;
    });
    startBusyStation();
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_SYNC_TIME, QStringLiteral("SHUT-A"), QVariant(), QVariant());
    ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }, 5000));
    // Lines left out just before the end, whose period ends after it: the
    // stop counts them though the SDK, which would, is not released.
    zd_log_latch_set_timer(0);
    for (int i = 0; i < ZD_LOG_LATCH_FIRST + 2; ++i)
        ZD_LOG_BY_KIND(Warning, "(shuttest) made up", QStringLiteral("(shuttest) made up %1").arg(i));

    AppInit::Instance()->stop();
    zd_log_latch_set_timer(1);
    EXPECT_TRUE(log.has("Warning (shuttest) made up: 2 more left out")) << log.all().toStdString();
    EXPECT_FALSE(AppInit::Instance()->mustEndHard());
    // The set-up command had its answer; the SDK went last.
    EXPECT_EQ(result.load(), int(KRET_OK));
    EXPECT_FALSE(NetSDKWorker::Instance()->sdkThread()->isRunning());
    EXPECT_FALSE(Melvane::isInited());
    EXPECT_TRUE(IPCHelper::getDevices().isEmpty());
    EXPECT_TRUE(IPCHelper::takeDeletedDevices().isEmpty());
    EXPECT_EQ(IPCDaemonWorker::Instance()->pendingReleases(), 0);
    EXPECT_FALSE(log.has("err 13")) << log.all().toStdString();
    EXPECT_FALSE(log.has("(apiit)")) << log.all().toStdString();
    m_started = false;
}

TEST_F(Shutdown, ACommandPastTheBoundLeavesTheSdkInitialised)
{
    QMutex lock;
    QWaitCondition go;
    bool released = false;
    std::atomic<int> started{0};
    IPCSetupWorker::Instance()->setHandler(CMD_SYNC_TIME, [&](const QVariant &, const QVariant &, const QVariant &) {
        ++started;
        QMutexLocker l(&lock);
        while (!released)
            go.wait(&lock);
        return 0;
    });
    startBusyStation();
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_SYNC_TIME, QStringLiteral("SHUT-A"), QVariant(), QVariant());
    ASSERT_TRUE(waitUntil([&] { return started.load() == 1; }, 5000));
    // Lines left out just before the end, whose period ends after it: the
    // stop counts them though the SDK, which would, is not released.
    zd_log_latch_set_timer(0);
    for (int i = 0; i < ZD_LOG_LATCH_FIRST + 2; ++i)
        ZD_LOG_BY_KIND(Warning, "(shuttest) made up", QStringLiteral("(shuttest) made up %1").arg(i));

    AppInit::Instance()->stop();
    zd_log_latch_set_timer(1);
    EXPECT_TRUE(log.has("Warning (shuttest) made up: 2 more left out")) << log.all().toStdString();
    EXPECT_TRUE(AppInit::Instance()->mustEndHard());
    EXPECT_TRUE(log.has("Warning (apiit) set-up thread still running after 10 s; left to end with the process"))
        << log.all().toStdString();
    EXPECT_TRUE(log.has("Warning (apiit) device SDK not released: set-up thread still running"));
    EXPECT_TRUE(NetSDKWorker::Instance()->sdkThread()->isRunning());
    EXPECT_TRUE(Melvane::isInited());
    EXPECT_FALSE(log.has("err 13")) << log.all().toStdString();

    // The test's own end: the command goes, then the threads.
    {
        QMutexLocker l(&lock);
        released = true;
        go.wakeAll();
    }
    EXPECT_TRUE(IPCWorker::Instance()->stop());
    EXPECT_TRUE(NetSDKWorker::Instance()->stop());
    m_started = false;
}

// The end after a flood: registered cameras, parked ones whose delayed
// release is pending and parked ones whose delete never ran all end on the
// connection pool's threads, none on the GUI thread, where the end runs.
class StationEnd : public StationTest
{
};

TEST_F(StationEnd, LetsEveryCameraGoOnThePoolsThreads)
{
    constexpr int kEach = 1000;
    const std::shared_ptr<DeviceEnds> ends = DeviceEnds::create(2 * kEach);
    startStation();
    for (int i = 0; i < kEach; ++i) {
        const QString serial = QStringLiteral("END-R-%1").arg(i);
        IPCHelper::addDevice(serial, ends->make(i, serial));
    }
    for (int i = 0; i < kEach; ++i) {
        const QString serial = QStringLiteral("END-P-%1").arg(i);
        const quint64 parkId = IPCHelper::addDeletedDevice(ends->make(kEach + i, serial));
        if (i % 2 == 0)
            emit IPCEvent::Instance()->sig_sendCommand(CMD_DELETE_IPC, serial, parkId, QVariant());
    }
    QCoreApplication::sendPostedEvents();
    ASSERT_TRUE(IPCDaemonWorker::Instance()->waitForDone(20000));

    EXPECT_TRUE(stopStation());
    EXPECT_EQ(ends->ended(), 2 * kEach);
    EXPECT_TRUE(ends->offPool().isEmpty()) << ends->offPoolText();
    EXPECT_TRUE(IPCHelper::getDevices().isEmpty());
    EXPECT_TRUE(IPCHelper::takeDeletedDevices().isEmpty());
    EXPECT_EQ(IPCDaemonWorker::Instance()->pendingReleases(), 0);
}

} // namespace
