/*
 * Supplies run times, the local date and time, a formatted build date, and sleeps. The three
 * run-time functions scale the one millisecond tick of zd_tick_ms, while utl_get_system_time reads
 * the wall clock, which can jump. Both sleeps go through sleepFor.
 */
#include "utl_time.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "zd_tick.h"

namespace {

void sleepFor(uint64_t ms)
{
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // A signal ends nanosleep early with the time left stored in ts, so the loop sleeps only the
    // remainder.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

} // namespace

extern "C" {

uint64_t utl_get_system_run_time_second(void)
{
    return zd_tick_ms() / 1000u;
}

uint64_t utl_get_system_run_time_millisecond(void)
{
    return zd_tick_ms();
}

// The resolution stays one millisecond, so results are multiples of 1000.
uint64_t utl_get_system_run_time_microsecond(void)
{
    return zd_tick_ms() * 1000u;
}

void utl_get_system_time(utl_system_time_s *t)
{
    if (!t)
        return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm_year counts from 1900 and tm_mon from 0.
    t->year = local.tm_year + 1900;
    t->month = local.tm_mon + 1;
    t->day = local.tm_mday;
    t->hour = local.tm_hour;
    t->minute = local.tm_min;
    t->second = local.tm_sec;
    t->millisecond = int(now.tv_nsec / 1000000L);
}

const char *utl_get_build_datetime(const char *date, const char *time)
{
    // The next call on the same thread overwrites the text.
    static thread_local char text[32];
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    char mon[4] = {0};
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, month = 0;
    if (date && std::sscanf(date, "%3s %d %d", mon, &day, &year) == 3) {
        const char *at = std::strlen(mon) == 3 ? std::strstr(kMonths, mon) : nullptr;
        // Only offsets divisible by 3 start a month name: "Apr" is at 9 and gives 4, while "anF"
        // at 1 is refused and the month stays 0.
        if (at && (at - kMonths) % 3 == 0)
            month = int(at - kMonths) / 3 + 1;
    }
    if (time)
        std::sscanf(time, "%d:%d:%d", &hour, &minute, &second);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

void utl_sleep(uint32_t seconds)
{
    // Widened first, as the product can exceed 32 bits.
    sleepFor(uint64_t(seconds) * 1000u);
}

void utl_msleep(uint32_t milliseconds)
{
    sleepFor(milliseconds);
}

} // extern "C"
