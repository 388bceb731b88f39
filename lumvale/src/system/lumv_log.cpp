/*
 * Builds each log line in a stack buffer, header first and message after it, and passes it to the
 * one callback on the caller's own thread. Without a callback nothing is formatted. The buffer
 * dies with the call, so a callback that keeps the text must copy it.
 */
#include "lumv_log.h"

#include <atomic>
#include <stdio.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

namespace {

std::atomic<lumv_log_cb_t> g_logcb{nullptr};

constexpr size_t kHeaderMax = 256;

const char *baseName(const char *path)
{
    if (!path)
        return "";
    const char *p = strrchr(path, '\\');
    if (!p)
        p = strrchr(path, '/');
    return p ? p + 1 : path;
}

} // namespace

extern "C" {

void lumv_log_set_callback(lumv_log_cb_t cb)
{
    g_logcb.store(cb);
}

void lumv_log_set_level(lumv_log_level_e)
{
}

int lumv_log(int level, const char *filepathname, const char *func, int line, const char *fmt, ...)
{
    // Read once: a second load after the check could find the callback cleared.
    lumv_log_cb_t cb = g_logcb.load();
    if (!cb)
        return -1;

    struct timeval tv;
    gettimeofday(&tv, nullptr);
    struct tm tmv;
    localtime_r(&tv.tv_sec, &tmv);
    char timetext[64];
    snprintf(timetext, sizeof timetext, "%d%02d%02d_%02d%02d%02d.%06ld", tmv.tm_year + 1900, tmv.tm_mon + 1,
             tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, (long)tv.tv_usec);

    char text[LUMV_LOG_LINE_SIZE];
    int hdr = snprintf(text, kHeaderMax, "[%s] [%s:%s:%d] ", timetext, baseName(filepathname), func ? func : "",
                       line);
    if (hdr < 0)
        hdr = 0;
    // snprintf reports the length the header would have had; a cut one holds 255 characters, and
    // the message then starts over its NUL.
    if ((size_t)hdr >= kHeaderMax)
        hdr = kHeaderMax - 1;

    size_t room = sizeof text - (size_t)hdr;
    int n = 0;
    if (fmt) {
        va_list ap;
        va_start(ap, fmt);
        n = vsnprintf(text + hdr, room, fmt, ap);
        va_end(ap);
    } else {
        text[hdr] = '\0';
    }
    // A cut message still ends its line.
    if (n < 0)
        text[hdr] = '\0';
    else if ((size_t)n >= room)
        text[sizeof text - 2] = '\n';

    cb((lumv_log_level_e)level, text);
    return 0;
}

} // extern "C"
