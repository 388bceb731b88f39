/*
 * Limits the log lines for dropped frames; both counters rise before the time check, so a drop
 * that logs nothing still shows in the next line's figures.
 */
#include "DropLog.h"

#include "Logger.h"

LOGGING_CATEGORY("melv")

namespace melvane {

void DropLog::dropped(DropReason why, uint64_t nowMs)
{
    ++all;
    ++sinceLine;
    // With drops for one reason at 5000, 5300 and 6100 ms, a line at 5000 silences 5300, and the
    // line at 6100 reports 2.
    if (why == lastReason && nowMs - lastLineMs < 1000)
        return;
    LOG_WARNING("(lvvdwg) %s: frame dropped (%s), %llu since the last line, %llu in all", what, dropReasonText(why),
                (unsigned long long)sinceLine, (unsigned long long)all);
    lastReason = why;
    lastLineMs = nowMs;
    sinceLine = 0;
}

} // namespace melvane
