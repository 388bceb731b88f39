#pragma once
// Keeps a peer from filling the log with one line over and over: lines of one
// kind from one session are written the first few times, and after that one
// line at the end of each period says how many were left out in it. Lines
// that any host on the LAN can cause once per made-up camera (each naming
// another address or serial number) are latched by their kind alone, whoever
// caused them.
//
// Every line is either written or counted: the count line of a period is
// written when the period ends, by the latch's own thread (or by the next
// line of its kind, if that comes first, before the line itself), never in
// place of a line.
#include <stdint.h>
#include "zd_export.h"
#include "zd_tick.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Lines of a kind written before the latch closes, and the period of its
   count lines. A period in which no line is left out opens it again. */
#define ZD_LOG_LATCH_FIRST 5
#define ZD_LOG_LATCH_PERIOD_MS 10000u

/* The latch's thread, which writes the count lines; it lives until exit. */
#define ZD_LOG_LATCH_THREAD_NAME "zd-log-latch"

typedef enum {
    ZD_LOG_LATCH_DROP = 0, /* leave the line out: it is counted */
    ZD_LOG_LATCH_WRITE = 1 /* write the line */
} zd_log_latch_e;

/* Writes the count line for `left_out` lines of `kind` (of `session`, NULL
   for a latch by kind) left out in a period that ended. Called on the latch's
   thread or on a logging thread, never with the latch's lock held. */
typedef void (*zd_log_count_fn)(const char *kind, const void *session, unsigned long long left_out);

/* What to do with a line of `kind` (a text naming it) for `session` (any
   pointer naming the peer; NULL for lines of no session). `count` writes the
   count lines of this kind and session; it must stay callable until the
   program ends. */
ZD_EXPORT zd_log_latch_e zd_log_latch(const void *session, const char *kind, zd_log_count_fn count);

/* The same for a line of `kind` from any peer: one latch per kind, apart
   from the sessions' (a flood of new sessions does not open it again). */
ZD_EXPORT zd_log_latch_e zd_log_latch_kind(const char *kind, zd_log_count_fn count);

/* A login attempt that any host on the LAN can cause once per camera it
   makes up: one for a camera never logged in to, at an address where no
   login has been answered. The caller marks its thread (1) for such an
   attempt and clears the mark (0) after it; while marked, the lines the
   attempt writes there are latched by their kind (zd_log_latch_kind), and
   the layers that open a connection for it keep the mark with the
   connection, for the lines written about it on their own threads. */
ZD_EXPORT void zd_log_latch_set_login_by_kind(int on);
ZD_EXPORT int zd_log_latch_login_by_kind(void);

/* Writes the count lines of every period that ended by now (the latch's clock), as
   the latch's thread does; for tests that move the clock. */
ZD_EXPORT void zd_log_latch_flush(void);

/* Writes now, with no period's end waited for, one count line for each
   kind and session with lines left out so far: for the program's end and
   the device SDK's release, after which the count writers may reach no log.
   A latch closed stays closed until its period ends. */
ZD_EXPORT void zd_log_latch_count_now(void);

/* 0: the latch's thread writes no count line until called with 1; for tests
   that run the timer themselves (zd_log_latch_flush). */
ZD_EXPORT void zd_log_latch_set_timer(int on);

/* The clock of the periods: NULL (the default) is zd_tick_ms. A test holds
   it still to keep a closed latch closed however slow the machine, while
   the connections it watches keep the station's clock. */
ZD_EXPORT void zd_log_latch_set_clock(zd_tick_source_t clock);

/* Forgets every session and kind, and their lines left out (tests). */
ZD_EXPORT void zd_log_latch_reset(void);

#ifdef __cplusplus
}
#endif
