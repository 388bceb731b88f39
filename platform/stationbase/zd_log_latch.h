#pragma once
// Keeps a peer from filling the log with one line over and over: lines of one
// kind from one session are written the first few times, and after that only
// one line per period says how many were left out. Lines that any host on the
// LAN can cause once per made-up camera (each naming another address or
// serial number) are latched by their kind alone, whoever caused them.
#include <stdint.h>
#include "zd_export.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lines of a kind written before the latch closes, and the period of its
   count lines. A kind that stays quiet for a whole period opens again. */
#define ZD_LOG_LATCH_FIRST 5
#define ZD_LOG_LATCH_PERIOD_MS 10000u

typedef enum {
    ZD_LOG_LATCH_DROP = 0,  /* leave the line out */
    ZD_LOG_LATCH_WRITE = 1, /* write the line */
    ZD_LOG_LATCH_COUNT = 2  /* write one count line for *left_out lines instead */
} zd_log_latch_e;

/* What to do with a line of `kind` (a text naming it) for `session` (any
   pointer naming the peer; NULL for lines of no session). *left_out is set
   for ZD_LOG_LATCH_COUNT: the lines left out since the last one written. */
ZD_EXPORT zd_log_latch_e zd_log_latch(const void *session, const char *kind, unsigned long long *left_out);

/* The same for a line of `kind` from any peer: one latch per kind, apart
   from the sessions' (a flood of new sessions does not open it again). */
ZD_EXPORT zd_log_latch_e zd_log_latch_kind(const char *kind, unsigned long long *left_out);

/* Forgets every session and kind (tests). */
ZD_EXPORT void zd_log_latch_reset(void);

#ifdef __cplusplus
}
#endif
