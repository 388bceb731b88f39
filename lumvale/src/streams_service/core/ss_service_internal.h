#pragma once
// Process-wide state of the stream service.
#include <pthread.h>
#include <stdint.h>

#include "ss_node.h"

#define SS_TIMER_PERIOD_MS 100
/* Waits before a sending call counts as slow (logged). */
#define SS_SLOW_SEND_MS 500

typedef struct streams_serviceinfo {
    uint8_t exitflag;
    tree_node *pservicenode;
    pthread_t threadhandle;
    pthread_mutex_t mutex;
} streams_serviceinfo;

extern streams_serviceinfo *pstreamsservice;

static inline void *ss_handle_of(uint32_t id)
{
    return (void *)(uintptr_t)id;
}

/* The current hooks (a copy). */
ss_client_hooks ss_get_client_hooks(void);
ss_server_hooks ss_get_server_hooks(void);

/* Frees what a removed client record owns. */
void ss_client_release(streams_clientinfo *c);

/* The timer thread: heartbeats through the hooks, reports and removes
   flagged connections; at exit closes every connection with status 3. */
void *handshake_thread(void *arg);
/* One report-and-remove sweep. */
void ss_sweep_closed(streams_serviceinfo *svc);

/* Transport events of client connections (pusrdata carries the node id). */
void ss_transport_onopen(void *pservice, void *client, void *pusrdata);
void ss_transport_onclose(void *pservice, void *client, void *pusrdata);
void ss_transport_onmessage(void *pservice, void *client, void *pusrdata, uint8_t channel, const uint8_t *msg,
                            uint32_t size, int type);
