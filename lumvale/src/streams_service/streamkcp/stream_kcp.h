#pragma once
// One KCP session of the stream transport: the engine with its lock, the frame
// extractor of the received byte stream and the send congestion check. Every
// operation takes the session's recursive mutex; the engine is never touched
// without it. The engine's datagrams are queued under that mutex and handed
// to the output callback after it is released (in their order, one thread at
// a time), so a thread that waits in a send never holds up the session's
// receive side.
#include <pthread.h>
#include <stdint.h>

#include "av_channel_buffer_check.h"
#include "stream_extract_frame.h"
#include "zkcp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Where the engine's datagrams go: the user value, the bytes, their length. */
typedef int (*streams_kcp_outdata_cb)(void *pusrdata, const char *buf, int len);

#define STREAMS_KCP_WND 1024
#define STREAMS_KCP_INTERVAL 20
#define STREAMS_KCP_FASTRESEND 2
#define STREAMS_KCP_MINRTO 80
/* Fragment numbering block of a sent frame, as the cameras use it. */
#define STREAMS_KCP_SEND_BLOCK 34816
/* Age of unacknowledged data from which audio and video are refused. */
#define STREAMS_KCP_JAM_AGE_MS 3000

typedef struct streams_kcp_sessioninfo {
    zkcpcb *pkcp;
    uint8_t updateflag; /* the engine was updated at least once */
    stream_extract_frameinfo *pframeinfo;
    av_channel_buffer_check_info *pjamcheck;
    void *pusrdata;
    streams_kcp_outdata_cb poutdatacallback;
    pthread_mutex_t mutexhandle; /* recursive */
    void *outbox;                /* datagrams waiting for the output (under mutexhandle) */
    pthread_mutex_t sendmutex;   /* held by the one thread handing the outbox out */
} streams_kcp_sessioninfo;

/* A new session whose conversation number is the 16-bit session id; NULL on failure. */
streams_kcp_sessioninfo *streams_kcp_create(uint16_t ssessionid);
/* Sets where the engine's output goes; 0, -1 for NULL. */
int streams_kcp_setparam(streams_kcp_sessioninfo *session, streams_kcp_outdata_cb callback, void *user);
/* What a peer that has not logged in may make its session hold: a few
   out-of-order segments, and frames no longer than a login. */
#define STREAMS_KCP_GUARD_WND 16
#define STREAMS_KCP_GUARD_MAXFRAME 16384
/* Receive window in segments (out-of-order data is held only inside it) and
   the longest frame the extractor takes; 0, -1 for NULL or a zero limit. */
int streams_kcp_set_receive_limits(streams_kcp_sessioninfo *session, uint32_t rcvwnd, uint32_t maxframelen);
/* Frees everything of the session; 0. */
int streams_kcp_delete(streams_kcp_sessioninfo *session);
/* Feeds one received datagram to the engine; -1 for NULL, else 0. */
int streams_kcp_indata(streams_kcp_sessioninfo *session, const char *buf, int len);
/* Engine update with the current tick (its datagrams are out when it
   returns, or with a thread already sending them); 0, -1 for NULL. */
int streams_kcp_update(streams_kcp_sessioninfo *session);
/* Sends whatever the engine holds; 0, -1 for NULL. */
int streams_kcp_flush(streams_kcp_sessioninfo *session);
/* Moves received data into the extractor, then returns the oldest complete
   service frame (valid until streams_kcp_releasedata_buffer) or NULL. */
char *streams_kcp_get_onefragment_buffer(streams_kcp_sessioninfo *session, int *datalen);
/* Frees the frame returned last; 0, -1 without a session or extractor. */
int streams_kcp_releasedata_buffer(streams_kcp_sessioninfo *session);

/* Frames (marker and length) and queues one service frame made of up to four
   buffers (NULL or non-positive lengths skipped), then flushes. Audio and video
   may be refused by the congestion check and are then dropped silently.
   -1 for NULL, else 1. */
int streams_kcp_outdata(streams_kcp_sessioninfo *session, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                        const char *buf1, const char *buf2, const char *buf3, const char *buf4, int len1, int len2,
                        int len3, int len4);
/* The congestion test: 1 send, 0 unacknowledged data too old, -2 over the
   connection's budget, -1 no session. */
int streams_kcp_check_trafficjam(void *session, int datalen, int printflag);
/* Budget, waiting bytes and old-data flag; -1 without engine, else 0. */
int streams_kcp_getbuffer_info(streams_kcp_sessioninfo *session, uint32_t *budget, uint32_t *waitlen,
                               int *jamflag);
/* Per-channel frame counters (see av_channel_buffer_check_get_videoframerare_info);
   -1 for NULL, else 0. */
int streams_kcp_get_videoframerare_info(streams_kcp_sessioninfo *session,
                                        streams_service_run_client_channelinfo *array, int capacity, int *count,
                                        int clearflag);

#ifdef __cplusplus
}
#endif
