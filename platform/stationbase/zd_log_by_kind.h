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

#define ZD_LOG_BY_KIND(LEVEL, kind, text)                                                                     \
    do {                                                                                                       \
        if (zd_log_latch_kind((kind), +[](const char *zdKind_, const void *, unsigned long long zdLeftOut_) {   \
                CUTE_LOG_(LEVEL, cuteLoggerCategory_(0))(zdLogKindCountText(zdKind_, zdLeftOut_));              \
            }) == ZD_LOG_LATCH_WRITE)                                                                          \
            CUTE_LOG_(LEVEL, cuteLoggerCategory_(0))(text);                                                    \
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
