// The search worker's schedule of connect attempts with many cameras at once:
// each camera is tried once a period, a dropped one never again, one added
// again starts anew, and none is tried before its first period is over.
#include "IPCConnectSchedule.h"
#include "KNetDevice.h"
#include "KText.h"
#include "ipc_test_support.h"

#include <gtest/gtest.h>

#include <QHash>

namespace {

IPCConnectSchedule::Device camera(int i)
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, QStringLiteral("SCHED-%1").arg(i));
    r.NetProtocolSet = 0x80;
    IPCConnectSchedule::Device d(new KNetDevice(KPROTO_VUKC, 1, 1));
    d->setUserData(r);
    return d;
}

TEST(ConnectSchedule, ManyCamerasEachTriedOnceAPeriodAndDroppedOnesNever)
{
    constexpr int kCameras = 2000, kPeriodMs = 300;
    QHash<QString, int> tries;
    IPCConnectSchedule schedule([&](const IPCConnectSchedule::Device &d) { ++tries[d->serialNumber()]; });
    std::vector<IPCConnectSchedule::Device> cameras;
    for (int i = 0; i < kCameras; ++i) {
        cameras.push_back(camera(i));
        schedule.add(cameras.back()->serialNumber(), cameras.back(), kPeriodMs);
    }
    EXPECT_TRUE(tries.isEmpty()) << "tried before its first period";
    auto everyTried = [&](int from, int step, int times) {
        for (int i = from; i < kCameras; i += step)
            if (tries.value(cameras[size_t(i)]->serialNumber()) < times)
                return false;
        return true;
    };
    ASSERT_TRUE(ipctest::waitUntil([&] { return everyTried(0, 1, 2); }, 20000));

    // The odd ones dropped; the even ones go on.
    for (int i = 1; i < kCameras; i += 2)
        schedule.remove(cameras[size_t(i)]->serialNumber());
    EXPECT_EQ(schedule.size(), kCameras / 2);
    tries.clear();
    ASSERT_TRUE(ipctest::waitUntil([&] { return everyTried(0, 2, 3); }, 20000));
    for (int i = 1; i < kCameras; i += 2)
        EXPECT_EQ(tries.value(cameras[size_t(i)]->serialNumber()), 0) << i;
    // Once a period each, give or take the one in progress.
    for (int i = 0; i < kCameras; i += 2)
        EXPECT_LE(tries.value(cameras[size_t(i)]->serialNumber()), 3 + 2) << i;

    // Added again, a camera starts anew: a period before its first try.
    const QString again = cameras[1]->serialNumber();
    schedule.add(again, cameras[1], 60000);
    EXPECT_TRUE(schedule.contains(again));
    tries.clear();
    ASSERT_TRUE(ipctest::waitUntil([&] { return everyTried(0, 2, 1); }, 20000));
    EXPECT_EQ(tries.value(again), 0);
}

} // namespace
