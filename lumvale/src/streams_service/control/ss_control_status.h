#pragma once
// Why a stream connection ends: the error flags set on its node, the flag
// each login answer code gives, and the close status the owner receives.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum ss_errflag_e {
    SS_ERRFLAG_NONE = 0,
    SS_ERRFLAG_LOGIN_TIMEOUT = 2, /* no login answer in time */
    SS_ERRFLAG_LOCAL_CLOSE = 3,   /* sservice_delete */
    SS_ERRFLAG_REFUSED = 4,       /* login refused with an unlisted code */
    SS_ERRFLAG_LOST = 5,          /* transport closed, heartbeat time-out, code -1 or none */
    SS_ERRFLAG_OVER_MAX = 6,      /* code -2: too many connections */
    SS_ERRFLAG_AUTH_REFUSED = 7,  /* code -4 */
    SS_ERRFLAG_INTERNAL = 8,      /* key or JSON error here, code -3 */
    SS_ERRFLAG_SEND_FAILED = 9,   /* a frame could not be sent */
    SS_ERRFLAG_AUTH_ERROR = 10    /* code -5 */
};

/* Status of onconnect when the login is accepted. */
#define SS_CONNECT_STATUS_OK 1

/* Flag for a prelogin or login answer: 0 when accepted (code 0), else the
   flag of the code; hascode 0 means the answer had no usable "code". */
int ss_ctrl_code_to_errflag(int hascode, int code);

/* Close status handed to a client connection's onconnect for a flag. */
int ss_ctrl_errflag_to_status(int errflag);

/* Session id of a UDP client's prelogin and login: the login version in
   bits 16 to 23 over a process-wide counter that runs from 4096 to 65535
   and then starts at 4096 again. Thread-safe. */
uint32_t ss_ctrl_make_sessionid(int version);

#ifdef __cplusplus
}
#endif
