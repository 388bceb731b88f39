#pragma once
// UDP transport of the stream service: client connections towards cameras
// and a server mode with one peer per source address, each with its KCP
// session, driven by receive lanes, an update thread and a close thread. The stream service reaches it through the
// transport table (udp_service_socket_get_funtion).
#include <stdint.h>

#include "ss_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Socket buffers, receive buffer, readiness cap (per lane) and thread
   periods; UDP_KCPRECV_WAIT_MS is a lane's timed pass. */
#define UDP_SOCKET_BUF_SIZE 262144
#define UDP_RECV_BUF_SIZE 65536
#define UDP_MAX_POLL_SOCKETS 256
#define UDP_RECV_WAIT_MS 20
#define UDP_UPDATE_PERIOD_MS 20
#define UDP_CLOSE_PERIOD_MS 40
#define UDP_KCPRECV_WAIT_MS 20
/* Receive threads, each serving its share of the connections. */
#define UDP_RECV_LANES 8
/* Datagrams read from one socket in a row before the others get a turn. */
#define UDP_RECV_BATCH 16

/* 0; -1 already running, -2 no memory, -3 no tree, -4 a receive thread,
   -5 a receive thread's wake-up, -6 send or close thread. */
int udp_service_init(void);
/* A client connection (serverflag 0, conf a streams_serverconf) or a server
   (conf a streams_serviceconf); its handle, or NULL. */
void *udp_service_create(int serverflag, void *conf, ss_events *evs);
/* -1 no such handle, -2 flagged, else 1 (also when the frame was dropped). */
int udp_service_sendframe(void *cli, uint8_t channel, uint8_t streamtype, uint8_t frametype, uint8_t **bufs,
                          int *lens, int datatype);
/* Gives a connection without one a KCP session whose conversation number is
   the low 16 bits of *sessionid; a connection that has one keeps it. -1 when
   the session cannot be made, else 0. */
int udp_service_set_security_ssession(void *cli, uint32_t *sessionid);
/* A server's peer starts with small receive limits (the session's guard
   limits) until its login was accepted; this lifts them. -1 no such handle,
   -2 not a peer, else 0. */
int udp_service_open_receive(void *cli);
/* Flags the connection for the close thread; -1 no such handle, else 0. */
int udp_service_close_client(void *cli);
int udp_service_delete(void *handle);
int udp_service_bind_extdata(void *cli, void *value);
/* Address and port of a client connection or peer; -1 no such handle. */
int udp_service_getaddress(void *cli, uint32_t *ip, uint16_t *port);
/* -1 no such handle, -2 flagged, else 0. */
int udp_service_getbuffer_info(void *cli, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag);
/* -1 no such handle, -2 not a peer, else 0. */
int udp_service_getvideo_frameinfo(void *cli, streams_service_run_client_channelinfo *array, int capacity,
                                   int *count, uint8_t clearflag);
/* Stops and joins the threads, closes every connection; 0. */
int udp_service_destroy(void);

#ifdef __cplusplus
}
#endif
