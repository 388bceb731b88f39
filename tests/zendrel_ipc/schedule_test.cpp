// One schedule with many entries due at one time, as a late timer leaves
// them: removing them, oldest first as room is made, costs the same for each
// however many share the time. Measured as this thread's processor time, so
// that a loaded machine's waits do not count.
#include "IPCSchedule.h"
#include "KNetDevice.h"
#include "zd_tick.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <atomic>
#include <time.h>

namespace {

std::atomic<uint64_t> g_now{0};
uint64_t fakeTick() { return g_now.load(); }

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

TEST(Schedule, EntriesFiredByOneLateEventAreRemovedOldestFirstInConstantTime)
{
    constexpr int kEntries = 16384, kPeriodMs = 10000, kSpreadMs = 1000;
    g_now = 1000000;
    zd_set_tick_source(fakeTick);
    int runs = 0, fired = 0;
    IPCSchedule<int> schedule([&](QList<IPCSchedule<int>::Device> due) {
        ++runs;
        fired += due.size();
    });
    for (int i = 0; i < kEntries; ++i)
        schedule.add(i, IPCSchedule<int>::Device(), i % kSpreadMs, kPeriodMs);
    // The timer runs late: every entry is due by then, and all get one time.
    g_now += kSpreadMs;
    QElapsedTimer waited;
    waited.start();
    while (fired < kEntries && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    ASSERT_EQ(fired, kEntries);
    ASSERT_EQ(runs, 1);
    ASSERT_EQ(schedule.size(), kEntries);

    const double start = threadCpuMs();
    for (int i = 0; i < kEntries; ++i)
        schedule.remove(i);
    const double spentMs = threadCpuMs() - start;
    EXPECT_EQ(schedule.size(), 0);
    // A walk among the entries of one time per removal takes seconds.
    EXPECT_LT(spentMs, 50.0) << spentMs << " ms of processor time for " << kEntries << " removals";
    RecordProperty("removal_cpu_us", int(spentMs * 1000));
    zd_set_tick_source(nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
