#pragma once
// Session layer: one record per camera connection, an idle pool of records
// and the table of live connections, login through the transport, close
// statuses turned into result codes, received frames handed upwards.
//
// A session handle names one connection: it is a 64-bit id that is never
// reused, so a handle of a closed connection can never reach a later
// connection that reuses the same record.
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*vuk_client_connect_callback)(void *session, int status, void *private_data);
typedef void (*vuk_client_recv_data_callback)(void *session, uint8_t channel, uint8_t stream, uint8_t *data,
                                              uint32_t len, void *private_data);
typedef void (*vuk_client_log_callback)(uint8_t level, const char *text);

/* Creates conn_max_num idle records (64 when 0) and starts the transport.
   102 when started already. */
int vuk_client_start(uint32_t role, uint32_t conn_max_num, uint32_t max_mem_size,
                     vuk_client_connect_callback connect_cb, vuk_client_recv_data_callback recv_cb,
                     vuk_client_log_callback log_cb);
/* Stops the layer and closes every open connection without reporting them;
   101 when not started. */
int vuk_client_stop(void);

/* Logs in and waits for the answer (timeout * 1000 + 500 ms at most). On
   100 *session receives the handle, else it stays null. */
int vuk_client_connect(uint32_t version, const char *server_ip, uint32_t server_port, const char *username,
                       const char *password, uint32_t heartbeat_interval, uint32_t heartbeat_timeout,
                       const uint8_t *userdata, uint32_t userdata_len, uint32_t timeout, void *private_data,
                       void **session);
/* Asks for the close; the end is reported through the connect callback with
   116. 105 when the handle names no live connection. */
int vuk_client_disconnect(void *session);
/* One frame of data[0] and, when len[1] > 0, data[1]; type must be 0. */
int vuk_client_send_data(void *session, uint8_t channel, uint8_t stream, uint8_t **data, uint32_t *len,
                         uint8_t type);
int vuk_client_set_heartbeat_param(void *session, uint32_t interval, uint32_t timeout_cnt);
/* 2: the highest login version. */
int vuk_client_get_version(void);
/* Version word of a connected session, else 0. */
uint32_t vuk_client_get_connect_version(void *session);

/* Records currently in the idle pool. */
uint32_t vuk_client_idle_count(void);

#ifdef __cplusplus
}
#endif
