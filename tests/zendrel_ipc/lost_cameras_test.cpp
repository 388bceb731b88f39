// Cameras the station logged in to vanish at once, as when their switch is
// powered off: each has a "searched timeout" line naming its address, with or
// without a flood of made-up cameras before, whose own lines are latched.
#include "IPCDaemonWorker.h"
#include "KNetSdk.h"
#include "camera.h"
#include "station_fixture.h"
#include "zd_log_latch.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ipctest;

struct LostCase
{
    const char *name;
    int madeUpBefore; // made-up cameras announced and lost before the real ones go
};

void PrintTo(const LostCase &c, std::ostream *os)
{
    *os << c.name;
}

class LostCameras : public StationTest, public ::testing::WithParamInterface<LostCase>
{
protected:
    // One search pass that none of the registered cameras answers drops them all.
    bool passDropsAll(const std::function<bool()> &gone)
    {
        invokeSearch("doLanSearchOnce");
        return waitUntil(gone, 60000);
    }
};

TEST_P(LostCameras, EachLostCameraHasALineNamingIt)
{
    constexpr int kCameras = 8;
    const LostCase &c = GetParam();
    std::vector<std::unique_ptr<Camera>> cameras;
    for (int i = 0; i < kCameras; ++i) {
        CameraSetup s;
        s.address = "127.0.0." + std::to_string(40 + i);
        s.serial = "LOST-" + std::to_string(i);
        s.password = kDevPassword;
        cameras.push_back(std::make_unique<Camera>(s));
        ASSERT_TRUE(cameras.back()->ready()) << s.serial;
    }
    AppConfig::ReconnectInterval = 1;
    startStation();
    invokeSearch("doStartSrchTimer");
    for (const auto &cam : cameras)
        ASSERT_TRUE(waitConnected(QString::fromStdString(cam->setup().serial), 60000))
            << cam->setup().serial << "\n" << log.all().toStdString();
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);

    if (c.madeUpBefore > 0) {
        // Made up at addresses where nothing answers; they go in one pass,
        // while the real cameras answer.
        for (int i = 0; i < c.madeUpBefore; ++i)
            emit KNetSdk::Instance()->sig_deviceSrched(madeUpCamera("LOSTFAKE", i, "127.203"));
        ASSERT_TRUE(passDropsAll([] { return IPCHelper::getDevices().size() == kCameras; }))
            << IPCHelper::getDevices().size();
        // The made-up ones closed the latch of their kind.
        EXPECT_EQ(log.lines().filter(QStringLiteral("searched timeout")).filter(QStringLiteral(" 127.203.")).size(),
                  ZD_LOG_LATCH_FIRST)
            << log.all().toStdString();
    }
    log.clear();

    // Powered off together.
    for (const auto &cam : cameras)
        cam->stop(SIGKILL);
    ASSERT_TRUE(passDropsAll([] { return IPCHelper::getDevices().isEmpty(); })) << log.all().toStdString();
    for (const auto &cam : cameras)
        EXPECT_EQ(log.count(QStringLiteral("Warning (ischwk) %1 searched timeout")
                                .arg(QString::fromStdString(cam->setup().address))),
                  1)
            << cam->setup().serial << "\n" << log.all().toStdString();
    ASSERT_TRUE(stopStation());
}

INSTANTIATE_TEST_SUITE_P(Lost, LostCameras,
                         ::testing::Values(LostCase{"WithNoFlood", 0}, LostCase{"AfterAFloodOfMadeUpCameras", 1000}),
                         [](const ::testing::TestParamInfo<LostCase> &i) { return std::string(i.param.name); });

} // namespace
