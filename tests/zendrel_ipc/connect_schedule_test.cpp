// The search worker's schedule of connect attempts with many cameras at once:
// each camera is tried once a period, a dropped one never again, one added
// again starts anew, and none is tried before its first period is over; the
// pace of a camera that never logs in, by the schedule's own clock.
#include "IPCConnectSchedule.h"
#include "KNetDevice.h"
#include "KText.h"
#include "ipc_test_support.h"
#include "zd_tick.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QVector>

#include <algorithm>
#include <atomic>
#include <thread>
#include <time.h>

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

// The real clock, noting what it last told this thread: the time the
// schedule took for what it did last.
std::atomic<uint64_t> g_lastTold{0};
std::thread::id g_testThread;
uint64_t notingClock()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const uint64_t now = uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    if (std::this_thread::get_id() == g_testThread)
        g_lastTold = now;
    return now;
}

// A camera that never logs in is tried once a period by the schedule's own
// clock: never sooner, and no later than the thread's timer is late, which on
// a busy machine shows in single periods, not in most of them.
TEST(ConnectSchedule, ALostCameraIsTriedOnceAPeriod)
{
    constexpr int kPeriodMs = 400, kCameras = 3, kTries = 8;
    g_testThread = std::this_thread::get_id();
    zd_set_tick_source(notingClock);
    QHash<QString, QVector<uint64_t>> at; // added, then each try
    IPCConnectSchedule schedule([&](const IPCConnectSchedule::Device &d) { at[d->serialNumber()] << g_lastTold; });
    std::vector<IPCConnectSchedule::Device> cameras;
    for (int i = 0; i < kCameras; ++i) {
        cameras.push_back(camera(i));
        const QString serial = cameras.back()->serialNumber();
        schedule.add(serial, cameras.back(), kPeriodMs);
        at[serial] << g_lastTold;
    }
    const bool tried = ipctest::waitUntil(
        [&] {
            for (const QVector<uint64_t> &times : qAsConst(at))
                if (times.size() < 1 + kTries)
                    return false;
            return true;
        },
        30000);
    zd_set_tick_source(nullptr);
    ASSERT_TRUE(tried);

    std::vector<uint64_t> periods;
    for (auto it = at.cbegin(); it != at.cend(); ++it)
        for (int i = 1; i < it->size(); ++i) {
            const uint64_t period = it->at(i) - it->at(i - 1);
            EXPECT_GE(period, uint64_t(kPeriodMs)) << it.key().toStdString() << " try " << i;
            periods.push_back(period);
        }
    std::sort(periods.begin(), periods.end());
    EXPECT_LT(periods[periods.size() / 2], uint64_t(kPeriodMs + kPeriodMs / 4))
        << "shortest " << periods.front() << " ms, longest " << periods.back() << " ms";
}

} // namespace
