#pragma once
// A log line that a host on the LAN can cause once per camera it makes up,
// latched by its kind (zd_log_latch_kind): the first few are written, then
// one line at the end of each period counts the ones left out in it. The
// text is only built when it is written. For C++ files that log through
// Logger.h.
#include <QString>

#include "Logger.h"
#include "zd_log_latch.h"

// `kind` names the line in the count line, e.g. "(ischwk) searched timeout".
inline QString zdLogKindCountText(const char *kind, unsigned long long leftOut)
{
    return QStringLiteral("%1: %2 more left out").arg(QLatin1String(kind)).arg(leftOut);
}

// The line is a text, or a format and its values.
#define ZD_LOG_BY_KIND(LEVEL, kind, ...)                                                                      \
    do {                                                                                                       \
        if (zd_log_latch_kind((kind), +[](const char *zdKind_, const void *, unsigned long long zdLeftOut_) {   \
                CUTE_LOG_(LEVEL, cuteLoggerCategory_(0))(zdLogKindCountText(zdKind_, zdLeftOut_));              \
            }) == ZD_LOG_LATCH_WRITE)                                                                          \
            CUTE_LOG_(LEVEL, cuteLoggerCategory_(0))(__VA_ARGS__);                                             \
    } while (0)

// The same line about a camera that may be real: when `known` (the station
// logged in to it), written whole whatever the latch says; a made-up camera
// cannot be known.
#define ZD_LOG_BY_KIND_UNLESS_KNOWN(LEVEL, known, kind, text)                                                 \
    do {                                                                                                       \
        if (known)                                                                                             \
            CUTE_LOG_(LEVEL, cuteLoggerCategory_(0))(text);                                                    \
        else                                                                                                   \
            ZD_LOG_BY_KIND(LEVEL, kind, text);                                                                 \
    } while (0)

// A line of a login attempt: latched by its kind while the thread is marked
// for an attempt a host can cause per camera it makes up
// (zd_log_latch_login_by_kind), else written.
#define ZD_LOG_LOGIN(LEVEL, kind, ...)                                                                        \
    do {                                                                                                       \
        if (zd_log_latch_login_by_kind())                                                                      \
            ZD_LOG_BY_KIND(LEVEL, kind, __VA_ARGS__);                                                          \
        else                                                                                                   \
            CUTE_LOG_(LEVEL, cuteLoggerCategory_(0))(__VA_ARGS__);                                             \
    } while (0)

// Marks the thread for one login attempt (zd_log_latch_set_login_by_kind)
// while it lives.
class ZdLoginByKind
{
public:
    explicit ZdLoginByKind(bool byKind) { zd_log_latch_set_login_by_kind(byKind ? 1 : 0); }
    ~ZdLoginByKind() { zd_log_latch_set_login_by_kind(0); }
    ZdLoginByKind(const ZdLoginByKind &) = delete;
    ZdLoginByKind &operator=(const ZdLoginByKind &) = delete;
};
