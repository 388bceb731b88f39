#pragma once
// The few stream-transport operations the session layer uses, as a table of
// functions, and the events the transport reports back. The library binds
// the table to the stream service; tests install a table of their own.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VUK_TRANSPORT_FRAME_CMD 6     /* command frame type of the transport */
#define VUK_TRANSPORT_MSG_MEDIA 2     /* message kind of a delivered media frame */
#define VUK_TRANSPORT_SERVER_UDP_CLIENT 13

/* Close statuses of a connection as the transport reports them. */
enum {
    VUK_TRANSPORT_ST_LOGGED_IN = 1,
    VUK_TRANSPORT_ST_LOGIN_TIMEOUT = 2,
    VUK_TRANSPORT_ST_LOCAL_CLOSE = 3,
    VUK_TRANSPORT_ST_REFUSED = 4,
    VUK_TRANSPORT_ST_LOST = 5,
    VUK_TRANSPORT_ST_TOO_MANY = 6,
    VUK_TRANSPORT_ST_BAD_CREDENTIALS = 7,
    VUK_TRANSPORT_ST_AUTH_FAILED = 8
};

/* One client connection. conn_user comes back with every event of it. */
typedef struct vuk_transport_conf_s {
    int servertype;
    int role;
    uint32_t ip;   /* first dotted number in the lowest byte */
    uint16_t port;
    char username[32];
    char password[32];
    uint8_t login_data[256];
    int login_data_len;
    void *conn_user;
    int connect_timeout_s;
    int heartbeat_interval_s;
    int heartbeat_count;
    int login_version;
    int lines_by_kind; /* its login a host may cause per made-up camera (zd_log_latch_login_by_kind) */
} vuk_transport_conf_s;

typedef struct vuk_transport_ops_s {
    /* Starts the transport once per process (later calls reuse it) and sets
       its memory pool (max_mem_size 0: none). 0 on success. */
    int (*start)(uint32_t max_mem_size);
    /* Opens a connection; the outcome arrives later through
       vuk_session_on_connect. Null on failure. */
    void *(*connect)(const vuk_transport_conf_s *conf);
    /* One frame made of bufs[0] and, when lens[1] > 0, bufs[1]. Negative on
       failure. */
    int (*send)(void *conn, uint8_t channel, uint8_t stream, uint8_t frametype, uint8_t **bufs, int *lens);
    /* Asks for the close; it is reported later with status 3. */
    int (*close)(void *conn);
    int (*set_heartbeat)(void *conn, int interval_s, int count);
} vuk_transport_ops_s;

/* The table in use; a null argument restores the stream service binding. */
void vuk_transport_set_ops(const vuk_transport_ops_s *ops);
const vuk_transport_ops_s *vuk_transport_ops(void);

/* Events from the transport, on its threads. */
void vuk_session_on_connect(void *conn, void *conn_user, int status, int role);
void vuk_session_on_message(void *conn, void *conn_user, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                            const uint8_t *msg, uint32_t size, int type);
/* Transport log levels 1 to 3 pass, 4 becomes verbose, others debug. */
void vuk_session_on_log(int level, const char *text);

#ifdef __cplusplus
}
#endif
