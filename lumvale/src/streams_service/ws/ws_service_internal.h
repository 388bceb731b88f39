#pragma once
// Records of the WebSocket transport's node tree and the service singleton.
#include <pthread.h>
#include <stdint.h>

#include "famtree.h"
#include "ss_types.h"
#include "ws_buffer.h"
#include "ws_frame.h"
#include "ws_parser.h"
#include "ws_service.h"

enum { WS_NODE_SERVER = 1, WS_NODE_CLIENT = 2, WS_NODE_PEER = 3 };

typedef enum wsState {
    WS_STATE_INIT = 0,    /* TCP connect pending */
    WS_STATE_OPENING = 1, /* handshake not finished */
    WS_STATE_NORMAL = 2,  /* frames flow */
    WS_STATE_CLOSING = 3  /* not used */
} wsState;

/* Tree flags: 1 closed locally (no onclose), 2 broken (onclose). */
#define WS_ERRFLAG_LOCAL 1
#define WS_ERRFLAG_BROKEN 2

typedef struct ws_server_info_t {
    ss_events evs;
    int sockethandle; /* atomic: set once listening */
    void *puserdata;  /* atomic */
} ws_server_info_t;

/* A client connection (node type 2) or a server's peer (type 3); a peer's
   events are its server's. Fields that several threads touch after the node
   was added (state, puserdata, hsstart, brokenflag, closereported) are
   accessed atomically; the parser and the handshake bytes belong to the
   receive thread; the queue has its own lock. */
typedef struct ws_conn_t {
    ss_events evs;
    int client_sock;
    uint8_t state; /* wsState */
    void *puserdata;
    wsframe_wrapinfo *pwsframe_deal;
    ws_buffer_info *ppwsbuf;
    uint32_t ip; /* client: the server's; peer: the peer's */
    uint16_t port;
    char key[WS_KEY_TEXT_SIZE]; /* client: the key of its request */
    uint64_t hsstart;           /* tick when the handshake began */
    char *hsbuf;                /* handshake bytes collected so far */
    int hslen;
    /* A connection found broken is reported by the close thread, which then
       flags it: a flag set elsewhere could let the deletion pass take the
       node before its onclose went out. */
    uint8_t brokenflag;
    uint8_t closereported;
} ws_conn_t;

typedef ws_conn_t ws_cli_conn_t;
typedef ws_conn_t ws_server_cli_conn_t;

typedef struct ws_serviceinfo {
    uint8_t exitflag;
    uint8_t exitcloseflag;
    pthread_t threadhandle;      /* accept and receive */
    pthread_t writethreadhandle;
    pthread_t checkthreadhandle; /* close pass */
    tree_node *pservicenode;
    int wakefd; /* eventfd: a frame was queued, the writer looks at once */
} ws_serviceinfo;

extern ws_serviceinfo *pwsservice;

static inline void *ws_handle_of(uint32_t id)
{
    return (void *)(uintptr_t)id;
}

static inline uint32_t ws_id_of(const void *handle)
{
    return (uint32_t)(uintptr_t)handle;
}

/* Find with a reference; NULL without service, for handle 0 and the root. */
tree_node *ws_find_node(void *handle);
/* The record of a client connection or peer, else NULL. */
ws_conn_t *ws_conn_of(tree_node *node);
ws_server_info_t *ws_server_of(tree_node *node);
/* Flagged, or found broken and waiting for the close thread. */
int ws_conn_closing(tree_node *node);
/* Marks a connection broken (logged with why); the close thread raises
   onclose and flags it. */
void ws_conn_set_broken(tree_node *node, const char *why, int err);
/* The events and user value that a connection's events carry first: its
   server's for a peer, none for a client connection. */
const ss_events *ws_conn_events(tree_node *node, void **servervalue);
/* Wakes the writer thread. */
void ws_wake_writer(void);
/* Queues a close frame with this code (none when code is 0 or a code that
   may not be sent). */
void ws_conn_queue_close(tree_node *node, uint16_t code);
/* Whether a close code may be sent and received (RFC 6455, 7.4). */
int ws_close_code_valid(uint16_t code);

/* Connections and servers (ws_service_conn.cpp). */
void *ws_create_client(ws_serviceinfo *svc, const streams_serverconf *conf, const ss_events *evs);
void *ws_create_server(ws_serviceinfo *svc, const streams_serviceconf *conf, const ss_events *evs);
/* Accepts what waits on a server's socket (bounded per round). */
void ws_accept_peers(ws_serviceinfo *svc, tree_node *server);
/* Reads once from a connection and handles the bytes. */
void ws_receive(tree_node *node, uint8_t *buf);
/* Parses input that waited for this round. */
void ws_receive_pending(tree_node *node);
/* The client's request goes out once its connect completed. */
void ws_connected(tree_node *node);
/* Closes a connection or server that a deletion pass removed. */
void ws_real_close(tree_node *node);

/* Thread bodies; the argument is the service record. */
void *ws_accept_recv_thread(void *arg);
void *ws_write_thread(void *arg);
void *ws_socket_checkclose_thread(void *arg);
