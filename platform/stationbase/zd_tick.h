#pragma once
// The station's one monotonic millisecond clock. Every library reads time
// through it, so times taken in different libraries compare directly and a
// change of the wall clock never moves them.
#include <stdint.h>
#include "zd_export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint64_t (*zd_tick_source_t)(void);

/* Milliseconds since an arbitrary fixed point; never goes backwards. */
ZD_EXPORT uint64_t zd_tick_ms(void);

/* Tests replace the clock; NULL restores the real one. */
ZD_EXPORT void zd_set_tick_source(zd_tick_source_t source);

#ifdef __cplusplus
}
#endif
