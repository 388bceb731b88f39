#pragma once
// A log line that a host on the LAN can cause once per camera it makes up,
// latched by its kind (zd_log_latch_kind): the first few are written, then
// one line per period counts the ones left out. The text is only built when
// it is written. For C++ files that log through Logger.h.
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
        unsigned long long zdLeftOut_ = 0;                                                                     \
        switch (zd_log_latch_kind((kind), &zdLeftOut_)) {                                                      \
        case ZD_LOG_LATCH_WRITE: CUTE_LOG_(LEVEL, cuteLoggerCategory_(0))(text); break;                        \
        case ZD_LOG_LATCH_COUNT:                                                                               \
            CUTE_LOG_(LEVEL, cuteLoggerCategory_(0))(zdLogKindCountText((kind), zdLeftOut_));                  \
            break;                                                                                             \
        case ZD_LOG_LATCH_DROP: break;                                                                         \
        }                                                                                                      \
    } while (0)
