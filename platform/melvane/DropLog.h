#pragma once
// Counted log lines for dropped frames: a stream that keeps sending bad
// frames must not flood the log, yet every drop is counted. The first drop
// of a reason is logged at once; later ones at most once a second, with how
// many were dropped since the last line and in all.
#include <cstdint>

#include "VideoDecoder.h"

namespace melvane {

class DropLog
{
public:
    explicit DropLog(const char *what) : what(what) {}
    void dropped(DropReason why, uint64_t nowMs);
    uint64_t total() const { return all; }

private:
    const char *what;
    DropReason lastReason = DropReason::None;
    uint64_t lastLineMs = 0;
    uint64_t sinceLine = 0;
    uint64_t all = 0;
};

} // namespace melvane
