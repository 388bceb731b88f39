// The search worker's schedule of connect attempts with many cameras at once:
// each camera is tried once a period, a dropped one never again, one added
// again starts anew, and none is tried before its first period is over; the
// pace of a camera that never logs in. Each try is measured by the schedule's
// own clock from the camera's own scheduling or its try before.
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

// The real clock, noting what it last told this thread: the time the
// schedule read for what it did last.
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

// The noting clock for the schedule of one test.
struct ScheduleClock
{
    ScheduleClock()
    {
        g_testThread = std::this_thread::get_id();
        zd_set_tick_source(notingClock);
    }
    ~ScheduleClock() { zd_set_tick_source(nullptr); }
};

// Runs the thread's events until the clock has reached `tick`.
bool runUntilTick(uint64_t tick)
{
    return ipctest::waitUntil([tick] { return zd_tick_ms() >= tick; }, 10000);
}

// A camera's times: when it was scheduled, then each try.
using Times = QHash<QString, QVector<uint64_t>>;

// Each try a period or more after the scheduling or the try before.
void expectPeriodsAtLeast(const Times &at, uint64_t periodMs, std::vector<uint64_t> *periods = nullptr)
{
    for (auto it = at.cbegin(); it != at.cend(); ++it)
        for (int i = 1; i < it->size(); ++i) {
            const uint64_t period = it->at(i) - it->at(i - 1);
            EXPECT_GE(period, periodMs) << it.key().toStdString() << " try " << i;
            if (periods)
                periods->push_back(period);
        }
}

// Half of the cameras are scheduled a while after the others, so that a
// schedule that tries a camera along with one due a little before it shows.
TEST(ConnectSchedule, ManyCamerasEachTriedOnceAPeriodAndDroppedOnesNever)
{
    constexpr int kCameras = 2000, kPeriodMs = 300, kSecondHalfAfterMs = 100;
    const ScheduleClock clock;
    QHash<QString, int> tries;
    Times at;
    IPCConnectSchedule schedule([&](const IPCConnectSchedule::Device &d) {
        ++tries[d->serialNumber()];
        at[d->serialNumber()] << g_lastTold;
    });
    std::vector<IPCConnectSchedule::Device> cameras;
    uint64_t firstAt = 0;
    for (int i = 0; i < kCameras; ++i) {
        if (i == kCameras / 2)
            ASSERT_TRUE(runUntilTick(firstAt + kSecondHalfAfterMs));
        cameras.push_back(camera(i));
        const QString serial = cameras.back()->serialNumber();
        schedule.add(serial, cameras.back(), kPeriodMs);
        at[serial] = {g_lastTold};
        if (i == 0)
            firstAt = g_lastTold;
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
    at[again] = {g_lastTold};
    EXPECT_TRUE(schedule.contains(again));
    tries.clear();
    ASSERT_TRUE(ipctest::waitUntil([&] { return everyTried(0, 2, 1); }, 20000));
    EXPECT_EQ(tries.value(again), 0);
    expectPeriodsAtLeast(at, kPeriodMs);
}

// A camera that never logs in is tried once a period by the schedule's own
// clock: never sooner, and no later than the thread's timer is late, which on
// a busy machine shows in single periods, not in most of them. The cameras
// are scheduled a little apart, so that one tried along with another due a
// little before it shows.
TEST(ConnectSchedule, ALostCameraIsTriedOnceAPeriod)
{
    constexpr int kPeriodMs = 400, kCameras = 3, kTries = 8, kApartMs = 150;
    const ScheduleClock clock;
    Times at;
    IPCConnectSchedule schedule([&](const IPCConnectSchedule::Device &d) { at[d->serialNumber()] << g_lastTold; });
    std::vector<IPCConnectSchedule::Device> cameras;
    uint64_t lastAdded = 0;
    for (int i = 0; i < kCameras; ++i) {
        if (i > 0)
            ASSERT_TRUE(runUntilTick(lastAdded + kApartMs));
        cameras.push_back(camera(i));
        const QString serial = cameras.back()->serialNumber();
        schedule.add(serial, cameras.back(), kPeriodMs);
        lastAdded = g_lastTold;
        at[serial] = {lastAdded};
    }
    ASSERT_TRUE(ipctest::waitUntil(
        [&] {
            for (const QVector<uint64_t> &times : qAsConst(at))
                if (times.size() < 1 + kTries)
                    return false;
            return true;
        },
        30000));

    std::vector<uint64_t> periods;
    expectPeriodsAtLeast(at, kPeriodMs, &periods);
    std::sort(periods.begin(), periods.end());
    EXPECT_LT(periods[periods.size() / 2], uint64_t(kPeriodMs + kPeriodMs / 4))
        << "shortest " << periods.front() << " ms, longest " << periods.back() << " ms";
}

} // namespace
