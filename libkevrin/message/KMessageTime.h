#pragma once
// The time body for one given instant, so that it can be checked for any
// instant and zone.
#include <stdint.h>

namespace kmsg {

// Body {"DateTime": local time, "UTCDateTime": UTC} of the instant (seconds
// since 1970-01-01 UTC) in the process's time zone.
int buildSystemTimeAt(int64_t secondsSinceEpoch, char *buf, int size);

} // namespace kmsg
