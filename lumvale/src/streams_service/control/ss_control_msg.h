#pragma once
// JSON control messages of a stream connection: the client's requests from
// their fixed text templates, the responses and the debug answer, and a
// bounded, checked reader of received messages. Every message travels with
// its terminating NUL.
#include <stddef.h>
#include <stdint.h>

#include "packet_aes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest control message accepted from a peer, NUL included. */
#define SS_CTRL_MSG_MAX 16384
/* Buffer that holds any request this side writes. */
#define SS_CTRL_BUF_SIZE 2048
/* Longest "msg" kept from a response (longer texts are cut). */
#define SS_CTRL_TEXT_MAX 128
/* Longest "encryptionkey" text looked at; a vector is 24 characters. */
#define SS_CTRL_KEY_TEXT_MAX 64

typedef enum ss_ctrl_op_e {
    SS_CTRL_OP_UNKNOWN = 0,
    SS_CTRL_OP_PRELOGIN,
    SS_CTRL_OP_PRELOGIN_RESPONSE,
    SS_CTRL_OP_LOGIN,
    SS_CTRL_OP_LOGIN_RESPONSE,
    SS_CTRL_OP_HANDSHAKE,
    SS_CTRL_OP_LOGOUT,
    SS_CTRL_OP_SET_HEARTBEAT_INFO,
    SS_CTRL_OP_GET_DEBUGINFO_INFO,
    SS_CTRL_OP_SET_DEBUGINFO_INFO,
    SS_CTRL_OP_SETAUDIOMUTE,
    SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL,
    SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL_RES
} ss_ctrl_op_e;

/* State of the optional "encryptionkey" of a response. */
enum { SS_CTRL_KEY_NONE = 0, SS_CTRL_KEY_TEXT = 1, SS_CTRL_KEY_BAD = -1 };

/* One received message. Each value is taken only when it has the right type
   and range; has* tells which ones were. */
typedef struct ss_ctrl_msg {
    ss_ctrl_op_e op;
    void *json; /* the parsed object (cJSON), owned; ss_ctrl_msg_free */
    uint8_t hascode;
    int code;
    uint8_t hasmsg;
    char msg[SS_CTRL_TEXT_MAX];
    int keystate; /* SS_CTRL_KEY_* */
    char encryptionkey[SS_CTRL_KEY_TEXT_MAX + 1];
    uint8_t hassessionid;
    uint32_t sessionid; /* low 32 bits */
    uint8_t hastimestamp;
    long long timestamp;
    uint8_t haschannel; /* "param": {"channel"} */
    int channel;
} ss_ctrl_msg;

/* Reads one message of len bytes (a trailing NUL may be counted). 0, with
   msg filled; -1 when it is too long, not one JSON object or has no string
   "operation" (nothing is kept). An unknown operation gives op UNKNOWN. */
int ss_ctrl_parse(const char *text, size_t len, ss_ctrl_msg *msg);
void ss_ctrl_msg_free(ss_ctrl_msg *msg);

/* Fixed messages. */
extern const char SS_CTRL_HANDSHAKE[];
extern const char SS_CTRL_LOGOUT[];

/* Login values as they go on the wire (credentials already encrypted and in
   base64, extra data already in base64 with its line feeds). */
typedef struct ss_ctrl_login_text {
    const char *user;
    const char *password;
    int heartbeat_timeinterval;
    int heartbeat_timeoutcounts;
    uint32_t sessionid;
    const char *encryptionkey;
    int roletype;
    const char *loginadddata; /* written only when loginadddatalen >= 1 */
    int loginadddatalen;
} ss_ctrl_login_text;

/* Each writes its message with a NUL into buf and returns the text length
   without the NUL, or -1 when it does not fit or an argument is NULL. */
int ss_ctrl_build_prelogin(char *buf, size_t size, uint32_t sessionid);
int ss_ctrl_build_login(char *buf, size_t size, const ss_ctrl_login_text *p);
int ss_ctrl_build_set_heartbeat_info(char *buf, size_t size, int interval, int counts);
int ss_ctrl_build_get_debuginfo_info(char *buf, size_t size, long long timestamp);
/* "prelogin_response" or "login_response": "code", "msg" and, when
   encryptionkey is non-empty, "encryptionkey". */
int ss_ctrl_build_response(char *buf, size_t size, ss_ctrl_op_e op, int code, const char *msg,
                           const char *encryptionkey);

#ifdef __cplusplus
}
#endif
