/*
 * Builds one text line per log call and passes it to the installed callback, or to standard error
 * when there is none. utl_log_output drops lines above the threshold, then puts the module, local
 * time, function and line number before the formatted message. The callback and the threshold are
 * atomics shared by the logging threads, and the callback runs on the thread that logs.
 */
#include "utl_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "utl_time.h"

namespace {

// Set at initialisation but read by every thread that logs.
std::atomic<utl_log_callback> g_cb{nullptr};
std::atomic<int> g_level{VUK_LOG_LEVEL_VERBOSE};

const char *const kNames[] = {"ASSERT", "ERROR", "WARN", "INFO", "DEBUG", "VERBOSE"};

// Keeps the level a valid index into kNames: 200 becomes 5.
uint8_t clampLevel(uint8_t level)
{
    return level > VUK_LOG_LEVEL_VERBOSE ? uint8_t(VUK_LOG_LEVEL_VERBOSE) : level;
}

} // namespace

extern "C" {

const char *utl_log_level_name(uint8_t level)
{
    return kNames[clampLevel(level)];
}

void utl_log_set_callback(utl_log_callback cb)
{
    g_cb.store(cb, std::memory_order_release);
}

uint8_t utl_log_set_level(uint8_t level)
{
    level = clampLevel(level);
    g_level.store(level, std::memory_order_relaxed);
    return level;
}

void utl_log_output(uint8_t level, const char *module, const char *file, const char *func, int line,
                    const char *fmt, ...)
{
    (void)file;
    level = clampLevel(level);
    if (level > g_level.load(std::memory_order_relaxed))
        return;
    utl_system_time_s t{};
    utl_get_system_time(&t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    // Loaded once, so the prefix and the destination agree even if another thread replaces the
    // callback meanwhile.
    utl_log_callback cb = g_cb.load(std::memory_order_acquire);
    const char *mod = module ? module : "";
    const char *fn = func ? func : "";

    char buf[UTL_LOG_LINE_MAX];
    // The callback receives the level as an argument, so its text leaves out the level name.
    int n = cb ? std::snprintf(buf, sizeof buf, "[%s] [%s] (%s:%d) ", mod, stamp, fn, line)
               : std::snprintf(buf, sizeof buf, "[%s] [%s] [%s] (%s:%d) ", kNames[level], mod, stamp, fn, line);
    // snprintf returns the length it wanted, not what it wrote, so a cut prefix counts as sizeof
    // buf - 1.
    size_t used = n < 0 ? 0 : (size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
    if (fmt && used < sizeof buf - 1) {
        va_list ap;
        va_start(ap, fmt);
        n = std::vsnprintf(buf + used, sizeof buf - used, fmt, ap);
        va_end(ap);
        if (n > 0)
            used += size_t(n) < sizeof buf - used ? size_t(n) : sizeof buf - used - 1;
    }
    // A line that fills the buffer keeps its line feed in the last place.
    if (used > sizeof buf - 2)
        used = sizeof buf - 2;
    buf[used++] = '\n';
    buf[used] = '\0';

    if (cb)
        cb(level, buf);
    else
        std::fputs(buf, stderr);
}

// Goes straight to standard output, past both the threshold and the callback.
void utl_log_cprintf(uint8_t level, const char *text)
{
    std::printf("[%s] %s\n", utl_log_level_name(level), text ? text : "");
}

} // extern "C"
