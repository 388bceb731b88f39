#pragma once
// The client's login requests: "prelogin" with the session id, then "login"
// with user and password encrypted under the packet key and a fresh vector.
#include <stddef.h>
#include <stdint.h>

#include "ss_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SS_HEARTBEAT_INTERVAL_DEFAULT 5
#define SS_HEARTBEAT_COUNTS_DEFAULT 3
#define SS_LOGINADDDATA_MAX 256

/* Heartbeat values as they run: 0 or less takes the default. */
int ss_ctrl_heartbeat_interval(int interval);
int ss_ctrl_heartbeat_counts(int counts);

/* Writes the next login request of conf into buf (SS_CTRL_BUF_SIZE is
   enough): "prelogin" when prelogin is non-zero, else "login" with the
   heartbeat values given here (they may have changed since the connection
   was made; 0 or less takes the default). Returns the text length without
   its NUL; -1 bad arguments or no room; -2 the credentials could not be
   encrypted (no packet key, text too long) or the extra data length is out
   of range. Secrets are not logged. */
int ss_ctrl_login_message(const streams_serverconf *conf, int interval, int counts, uint32_t sessionid,
                          int prelogin, char *buf, size_t size);

#ifdef __cplusplus
}
#endif
