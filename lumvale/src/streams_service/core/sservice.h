#pragma once
// Public face of the stream service: start and stop, client connections over
// a transport chosen by server type, sending frames, and the library log.
#include <stdint.h>

#include "ss_types.h"
#include "ssystem_mem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    SS_LOG_LEVEL_NONE = 0,
    SS_LOG_LEVEL_ERROR = 1,
    SS_LOG_LEVEL_WARN = 2,
    SS_LOG_LEVEL_INFO = 3,
    SS_LOG_LEVEL_VERBOSE = 4
} ss_log_level_e;

typedef void (*ss_log_cb_t)(ss_log_level_e level, const char *text);

#define SSERVICE_VERSION_TEXT_SIZE 64

/* "V1.1.8_B20250422_110015" into ver (SSERVICE_VERSION_TEXT_SIZE bytes); ver. */
char *sservice_get_version(char *ver);
/* 0; -1 already started, -2 no memory, -4 no tree, -5 no timer thread. */
int sservice_init(void);
int sservice_set_sparam(ss_streams_system_param *param);
int sservice_get_smemoryinfo(streams_service_memory_info *pmem);
void sservice_set_log_callback(ss_log_cb_t cb);
/* A client connection's handle, or NULL. The outcome arrives in onconnect. */
void *sservice_connect(streams_serverconf *pconfig, ss_events *pevs);
/* Closes the connection (or a service with its peers, a peer, a stream
   channel) in the background; 0, -1 unknown handle. */
int sservice_delete(void *pservice);
/* Sends one media frame of up to two buffers: on a connection or a peer, or
   to every consumer of a stream channel. 0; -1 NULL argument, -2 unknown
   handle. Frames refused by the congestion check are not reported. */
int sservice_stream_senddata(void *pservice, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                             uint8_t **pdatabuf, int *datalen, int frameoffset, uint8_t unencryptionflag);
/* 0, -1 unknown handle. */
int sservice_bind_usrdata(void *client, void *pusrdata);
/* A connection or a service's peer; type 1: the first argument is the
   owner's pointer. 0; -1 NULL argument, -2 not found, -3 not a connection. */
int sservice_getclientinfo(void *pservice, uint8_t type, streams_service_run_clientinfo *pinfo);
/* Closes every service and connection (status 3), stops the timers and the
   transports; 0. */
int sservice_destroy(void);

#ifdef __cplusplus
}
#endif
