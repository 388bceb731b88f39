#pragma once
// WebSocket transport of the stream service: service frames carried one per
// WebSocket frame over TCP, as client connections, as servers that accept
// peers, or both. Each connection has an outgoing queue that a writer thread
// empties when the socket is writable; a broken connection raises onclose.
// The stream service reaches it through the transport table
// (ws_socket_get_funtion) for server types 1 and 11.
#include <stdint.h>
#include <sys/socket.h>

#include "ss_types.h"
#include "ss_wrap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Socket buffers, receive buffer and thread periods. */
#define WS_SOCKET_BUF_SIZE 262144
#define WS_RECV_BUF_SIZE 65536
#define WS_RECV_WAIT_MS 20
#define WS_WRITE_WAIT_MS 10
#define WS_CLOSE_PERIOD_MS 40
/* The system's largest backlog: with a short one, clients that connect at
   the same moment wait for SYN retransmissions, seconds each. */
#define WS_LISTEN_BACKLOG SOMAXCONN
/* Handshake bytes shown in a log line. */
#define WS_LOG_BYTES_MAX 256

/* Creates the service and starts its three threads. 0; -1 already running,
   -2 no memory, -3 no tree, -4/-5/-6 the receive, writer or close thread
   did not start. */
int ws_socket_init(void);
/* A client connection (serverflag 0, conf a streams_serverconf) or a server
   (conf a streams_serviceconf); its handle, or NULL. */
void *ws_socket_create(int serverflag, void *conf, ss_events *evs);
/* Queues one frame whose opcode is datatype. -1 no such handle, -2 flagged,
   -3 the handshake has not finished, 2 the queue refused it, else 1. */
int ws_sendframe(void *handle, uint8_t channel, uint8_t streamtype, uint8_t frametype, uint8_t **bufs, int *lens,
                 int datatype);
/* The user value of a server, client connection or peer; -1 no such handle, else 0. */
int ws_socket_bind_extdata(void *handle, void *value);
/* Closes locally (no onclose): a close frame is queued and what is queued
   goes out before the socket closes. A server takes its peers with it.
   -1 no such handle, else 0. */
int ws_close_client(void *handle);
int ws_socket_delete(void *handle);
/* A peer's address (first octet in the lowest byte) and port; -1 no such
   handle, -2 not a peer. */
int ws_getaddress(void *handle, uint32_t *ip, uint16_t *port);
/* The queue's budget, waiting bytes and old-data flag of a client
   connection or peer; -1 no such handle, -2 flagged, else 0. */
int ws_getbuffer_info(void *handle, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag);
/* A peer's frame counters; -1 no such handle, -2 not a peer, else 0. */
int ws_getvideo_frameinfo(void *handle, streams_service_run_client_channelinfo *array, int capacity, int *count,
                          uint8_t clearflag);
/* Stops and joins the threads and closes every connection; 0. */
int ws_socket_destroy(void);

#ifdef __cplusplus
}
#endif
