#pragma once
// The outgoing queue of one WebSocket connection: whole frames, oldest
// first, each stamped when queued; the writer thread sends them when the
// socket takes them. Audio and video frames pass the congestion check first:
// none while data older than WS_BUFFER_MAX_AGE_MS waits or while the queue
// would reach the connection's send budget.
#include <pthread.h>
#include <stdint.h>

#include "av_channel_buffer_check.h"
#include "ssystem_list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WS_BUFFER_MAX_AGE_MS 3000

typedef struct ws_buffer_datainfo {
    uint8_t *pdatabuf;
    uint32_t datalen;
    uint32_t readoffset; /* bytes already sent */
    uint64_t timestamp;  /* millisecond tick when queued */
} ws_buffer_datainfo;

typedef struct ws_buffer_info {
    list_node *pbuflist; /* of ws_buffer_datainfo, oldest first */
    list_node *ptail;
    uint64_t queuedbytes; /* bytes of the entries not sent yet */
    uint64_t entries;     /* entries queued */
    av_channel_buffer_check_info *pjamcheck;
    pthread_mutex_t mutexhandle; /* recursive; guards everything above */
} ws_buffer_info;

ws_buffer_info *ws_buffer_create(void);
void ws_buffer_delete(ws_buffer_info *buf);

/* Queues one frame of the up to four buffers with opcode, masked with a
   fresh key when maskflag is set, after the congestion check for
   (channel, streamtype, frametype). 0; -1 bad arguments or a frame too
   large; -2 refused by the check; -3 no memory (counted as lost). */
int ws_buffer_indata(ws_buffer_info *buf, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                     uint8_t *const bufs[4], const int lens[4], int opcode, int maskflag);
/* Queues one control frame (close, ping, pong) without the congestion
   check; pings and pongs are refused (-2) when the queue would reach the
   send budget, a close frame never. 0, -1, -2, -3. */
int ws_buffer_indata_control(ws_buffer_info *buf, int opcode, const uint8_t *payload, uint32_t len, int maskflag);
/* Queues raw bytes (the handshake texts) without a header or check; 0, -1, -3. */
int ws_buffer_indata_easy(ws_buffer_info *buf, const uint8_t *data, uint32_t len);

/* The congestion test (puserdata is the queue): 1 send; 0 data older than
   WS_BUFFER_MAX_AGE_MS waits; -2 over the budget. */
int ws_buffer_check_trafficjam(void *puserdata, int datalen, int printflag);
/* The budget, the unsent bytes of the entries before the first one older
   than the age limit, and whether such an entry exists; 0. */
int ws_buffer_get_buffer_info(ws_buffer_info *buf, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag);
/* The check's frame counters (see av_channel_buffer_check_get_videoframerare_info). */
int ws_buffer_get_videoframerare_info(ws_buffer_info *buf, streams_service_run_client_channelinfo *array,
                                      int capacity, int *count, int clearflag);
int ws_buffer_has_data(ws_buffer_info *buf);

/* Sends queued bytes until the queue is empty or the socket would block.
   0; -1 a socket error (its errno in *err). */
int ws_buffer_send(ws_buffer_info *buf, int sock, int *err);

#ifdef __cplusplus
}
#endif
