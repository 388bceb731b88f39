/*
 * Tests the wrappers for threads, locks, condition variables and time. The condition test runs a
 * real handshake in which a second thread sets a flag under the mutex and signals the waiting
 * test. The run-time test replaces the tick source with a function that returns a global, so exact
 * values can be expected, and puts the default back afterwards.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>

#include "utl_thread.h"
#include "utl_time.h"
#include "zd_tick.h"

namespace {

struct Shared {
    utl_mutex_t lock;
    utl_cond_t cond;
    bool ready = false;
};

void *signaller(void *arg)
{
    auto *s = static_cast<Shared *>(arg);
    // The flag changes under the lock, so the waiter either sees it before it waits or is already
    // waiting when the signal comes; without the lock the wake-up could be lost.
    utl_mutex_lock(&s->lock);
    s->ready = true;
    utl_cond_signal(&s->cond);
    utl_mutex_unlock(&s->lock);
    return nullptr;
}

uint64_t monoMs()
{
    // The monotonic clock does not jump when the wall clock is set, so differences are true
    // durations.
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

uint64_t g_fakeTick = 0;
uint64_t fakeTick()
{
    return g_fakeTick;
}

} // namespace

TEST(Threads, TimedWaitTimesOutAndWakes)
{
    Shared s;
    ASSERT_EQ(0, utl_mutex_init(&s.lock));
    ASSERT_EQ(0, utl_cond_init(&s.cond));

    // The test holds this lock across both waits. The wait gives it up while blocked and takes it
    // again before returning, otherwise the signaller could never set the flag.
    utl_mutex_lock(&s.lock);
    const uint64_t start = monoMs();
    EXPECT_NE(0, utl_cond_timedwait(&s.cond, &s.lock, 60));
    const uint64_t waited = monoMs() - start;
    // Both readings are cut to whole milliseconds, so a wait of 60 can measure as 59.
    EXPECT_GE(waited, 59u);
    EXPECT_LT(waited, 5000u); // a busy machine may wake it late, not this late

    utl_thread_t t;
    ASSERT_EQ(0, utl_thread_create(&t, signaller, &s, 0));
    int rc = 0;
    // Condition variables may wake without a signal, so the flag decides; a non-zero rc ends the
    // loop if the signaller never comes.
    while (!s.ready && rc == 0)
        rc = utl_cond_timedwait(&s.cond, &s.lock, 5000);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(s.ready);
    utl_mutex_unlock(&s.lock);
    EXPECT_EQ(0, utl_thread_join(&t));
    EXPECT_NE(utl_thread_get_id(&t), 0u);
    EXPECT_NE(utl_get_thread_id(), 0u);

    EXPECT_EQ(0, utl_cond_destroy(&s.cond));
    EXPECT_EQ(0, utl_mutex_destroy(&s.lock));
}

TEST(Threads, LocksAndNullObjects)
{
    utl_rwmutex_t rw;
    ASSERT_EQ(0, utl_rwmutex_init(&rw));
    EXPECT_EQ(0, utl_rwmutex_rdlock(&rw));
    EXPECT_EQ(0, utl_rwmutex_tryrdlock(&rw));
    EXPECT_NE(0, utl_rwmutex_trywrlock(&rw));
    // Two read locks were taken above, so two unlocks are needed before the write lock can
    // succeed.
    utl_rwmutex_unlock(&rw);
    utl_rwmutex_unlock(&rw);
    EXPECT_EQ(0, utl_rwmutex_wrlock(&rw));
    // The try form reports failure where a plain read lock could not be granted under the held
    // write lock.
    EXPECT_NE(0, utl_rwmutex_tryrdlock(&rw));
    utl_rwmutex_unlock(&rw);
    EXPECT_EQ(0, utl_rwmutex_destroy(&rw));

    utl_mutex_t m;
    utl_mutex_init(&m);
    EXPECT_EQ(0, utl_mutex_trylock(&m));
    utl_mutex_unlock(&m);
    utl_mutex_destroy(&m);

    EXPECT_EQ(-1, utl_mutex_lock(nullptr));
    EXPECT_EQ(-1, utl_rwmutex_rdlock(nullptr));
    EXPECT_EQ(-1, utl_cond_signal(nullptr));
    EXPECT_EQ(-1, utl_cond_timedwait(nullptr, &m, 1));
    EXPECT_EQ(-1, utl_thread_join(nullptr));
    EXPECT_EQ(-1, utl_thread_create(nullptr, signaller, nullptr, 0));
}

TEST(Time, RunTimeFollowsStationTick)
{
    g_fakeTick = 12345678;
    zd_set_tick_source(fakeTick);
    // The tick counts milliseconds: seconds are cut from 12345.678 to 12345, and the microseconds
    // no longer fit 32 bits.
    EXPECT_EQ(utl_get_system_run_time_millisecond(), 12345678u);
    EXPECT_EQ(utl_get_system_run_time_second(), 12345u);
    EXPECT_EQ(utl_get_system_run_time_microsecond(), 12345678000u);
    zd_set_tick_source(nullptr);
}

TEST(Time, LocalTimeAndBuildDate)
{
    utl_system_time_s t{};
    const time_t before = time(nullptr);
    utl_get_system_time(&t);
    tm ref{};
    localtime_r(&before, &ref);
    EXPECT_EQ(t.year, ref.tm_year + 1900);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LT(t.millisecond, 1000);
    utl_get_system_time(nullptr);

    // The arguments have the layout of __DATE__ and __TIME__. A day below 10 comes with a leading
    // space that must turn into 0, an unknown month name gives 00, and null arguments give zeros
    // throughout.
    EXPECT_STREQ(utl_get_build_datetime("Apr 22 2025", "11:01:59"), "2025-04-22 11:01:59");
    EXPECT_STREQ(utl_get_build_datetime("Dec  3 2024", "00:00:07"), "2024-12-03 00:00:07");
    EXPECT_STREQ(utl_get_build_datetime("Foo 22 2025", "11:01:59"), "2025-00-22 11:01:59");
    EXPECT_STREQ(utl_get_build_datetime(nullptr, nullptr), "0000-00-00 00:00:00");
}
