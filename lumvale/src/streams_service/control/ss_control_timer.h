#pragma once
// What one pass of the 100 ms timer does to a client connection: send the
// heartbeat when it is due, end a login that took too long, end a
// connection that has been silent for interval x count seconds.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The connection's times (millisecond ticks) and limits (seconds). */
typedef struct ss_ctrl_clock {
    uint8_t loggedin;
    uint64_t createtimestamp;
    uint64_t lastrecvhandshaketime;
    uint64_t lastsendhandshaketime;
    int connect_timeoutsec;      /* below 1: no login limit */
    int heartbeat_timeinterval;  /* below 1: the default */
    int heartbeat_timeoutcounts; /* below 1: the default */
} ss_ctrl_clock;

typedef struct ss_ctrl_pass_result {
    uint8_t sendhandshake; /* send "handshake" and note now as sent */
    int errflag;           /* 0, or the flag that ends the connection */
} ss_ctrl_pass_result;

/* A time noted after now (another thread took it) counts as no time ago. */
ss_ctrl_pass_result ss_ctrl_pass(const ss_ctrl_clock *clock, uint64_t now);

#ifdef __cplusplus
}
#endif
