/*
 * Serves milliseconds from the system's monotonic clock unless a replacement source is installed;
 * the source pointer is atomic, so it may be swapped while other threads read the time.
 */
#include "zd_tick.h"

#include <atomic>
#include <time.h>

namespace {
std::atomic<zd_tick_source_t> g_source{nullptr};

uint64_t realTick()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}
} // namespace

extern "C" uint64_t zd_tick_ms(void)
{
    // Loaded once, so the null test and the call use the same pointer.
    zd_tick_source_t s = g_source.load(std::memory_order_acquire);
    return s ? s() : realTick();
}

extern "C" void zd_set_tick_source(zd_tick_source_t source)
{
    g_source.store(source, std::memory_order_release);
}
