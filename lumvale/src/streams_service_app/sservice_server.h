#pragma once
// Server side of the stream service: services that accept peers, check their
// logins through the owner, offer stream channels (one per channel and stream
// type) and push each frame of a channel to every peer that opened it.
#include <stdint.h>

#include "ss_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SS_SERVICE_RUN_CLIENTS_MAX 128

/* Run-time report of one service. */
typedef struct streams_service_run_info {
    int servertype;
    uint32_t createtimestamp; /* seconds since 1970 */
    int connectcounts;
    streams_service_run_clientinfo clientinfo[SS_SERVICE_RUN_CLIENTS_MAX];
} streams_service_run_info;

/* A service listening on pconfig->port (servertype 3 UDP or 1 WebSocket);
   its handle, or NULL. The stream library must be started (sservice_init).
   From then on the library's public functions (sservice_stream_senddata,
   sservice_delete, sservice_getclientinfo, sservice_bind_usrdata,
   sservice_destroy) also take the server side's handles, and the debug
   answers of client connections list the services. */
void *sservice_create(streams_serviceconf *pconfig, ss_events *pevs);
/* Flags a service (with its peers), a peer, or a channel; 0, -1 unknown. */
int sservice_server_delete(void *handle);

/* A stream channel for (channel, streamtype); NULL when it exists already. */
void *sservice_streamchannel_open(uint8_t channel, uint8_t streamtype);
/* 0; -1 unknown, -2 not a channel. Its consumers go with it. */
int sservice_streamchannel_close(void *pservice);

/* On a channel handle: the frame goes to every consumer of the channel. On a
   peer handle: to that peer through its consumer entries of the matching
   channel, or directly when it has none. 0; -1 NULL argument, -2 unknown. */
int sservice_server_senddata(void *handle, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                             uint8_t **pdatabuf, int *datalen, int frameoffset, uint8_t unencryptionflag);

/* Requests to a peer; 0, -1 unknown handle. */
int sservice_setaudiomute_request(void *client, uint8_t channel, uint8_t streamtype, int openaudioflag);
int sservice_openclosestreamchannel_request(void *client, uint8_t channel, uint8_t streamtype, int openflag);

/* type 1: pservice is the owner's pointer of a service. 0; -1 NULL, -2 not
   found, -3 not a service. */
int sservice_getserviceinfo(void *pservice, uint8_t type, streams_service_run_info *pinfo);

/* Hands one media frame for a peer to its owner's message events, as if it
   had been read from the network. 0; -1 unknown or flagged node. */
int threadpool_deal_message_cb(uint32_t clientnodeid, uint8_t *pdatabuf, int datalen, uint8_t type);

/* The "service_info" array of a debug answer: one object per service with
   its peers (a cJSON array, owned by the caller; NULL without memory). */
void *ss_server_debug_service_info(void);

/* Closes every service and stops the server side's timer (call before
   sservice_destroy); 0. */
int sservice_server_shutdown(void);

#ifdef __cplusplus
}
#endif
