#pragma once
// Records and internal operations of the server side. Services, stream
// channels, consumers and peers are nodes of the server side's own tree;
// node ids are unique in the process, so handles never clash with client
// connections.
#include <pthread.h>
#include <stdint.h>

#include "famtree.h"
#include "packet_aes.h"
#include "sservice_server.h"
#include "ss_control_msg.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    SS_SRV_NODE_SERVICE = 1,
    SS_SRV_NODE_CHANNEL = 3,
    SS_SRV_NODE_CONSUMER = 4,
    SS_SRV_NODE_PEER = 5
};

/* Peers of one service that have not logged in yet; a new peer beyond this
   is closed at once, so unauthenticated sources cannot pile up. */
#define SS_SERVER_MAX_UNAUTH_PEERS 16

#define SS_SERVER_HEARTBEAT_INTERVAL 5
#define SS_SERVER_HEARTBEAT_COUNTS 3

typedef struct streams_serverinfo {
    void *pservice; /* the transport's service handle */
    void *puserdata;
    uint32_t createtimestamp; /* seconds since 1970 */
    ss_events evs;
    streams_serviceconf serviceconf;
} streams_serverinfo;

/* One accepted peer. Fields written after the node was added are accessed
   with __atomic builtins; packetaes only under aesmutex. */
typedef struct server_clientinfo {
    void *pclient;
    void *puserdata;
    int roletype;
    uint8_t version;
    uint8_t loginflag;
    uint8_t closereported;
    uint32_t logintime;
    uint64_t lastrecvhandshaketime;
    int heartbeat_timeinterval;
    int heartbeat_timeoutcounts;
    uint32_t ip;
    uint16_t port;
    uint8_t deviceid[64];
    packet_aes_info *packetaes;
    pthread_mutex_t aesmutex;
} server_clientinfo;

typedef struct streamchannel_info {
    uint8_t channel;
    uint8_t streamtype;
} streamchannel_info;

typedef struct streamchannel_consumerinfo {
    uint32_t clientnodeid;
    uint8_t getkeyframeflag; /* an I-frame went to this peer */
    uint8_t openaudioflag;
} streamchannel_consumerinfo;

/* ---- tree ---- */
/* The tree's root, created on first use; NULL when it cannot be made. */
tree_node *ss_srv_root(void);
/* Referenced node of a handle (NULL unknown); release with ss_srv_release. */
tree_node *ss_srv_find(void *handle);
void ss_srv_release(tree_node *node);
server_clientinfo *ss_srv_peer_of(tree_node *node);
streams_serverinfo *ss_srv_service_of(tree_node *node);
static inline void *ss_srv_handle(uint32_t id)
{
    return (void *)(uintptr_t)id;
}
/* Starts the timer thread once; 0, -1 when it cannot start. */
int ss_srv_start_timer(void);

/* Makes the public sservice_ functions reach the server side and the debug
   answers of client connections list the services; repeated calls are
   harmless. */
void ss_srv_register(void);
/* The server side's hooks of the public face (see ss_server_hooks). */
int ss_srv_getclientinfo(void *handle, uint8_t type, streams_service_run_clientinfo *pinfo);
int ss_srv_bind_usrdata(void *handle, void *pusrdata);

/* ---- peers ---- */
/* Transport events of a service's peers (pservice carries the service id,
   pusrdata the peer id once bound). */
void ss_srv_transport_onopen(void *pservice, void *client, void *pusrdata);
void ss_srv_transport_onclose(void *pservice, void *client, void *pusrdata);
void ss_srv_transport_onmessage(void *pservice, void *client, void *pusrdata, uint8_t channel,
                                const uint8_t *msg, uint32_t size, int type);
/* Peers of a service, all or only those not logged in (flagged ones not
   counted). */
int ss_srv_count_peers(tree_node *service, int unauthonly);
/* Writes one control message (len bytes, NUL included) to a peer, encrypted
   with its key; 0, -1 encryption failed or not a peer. */
int ss_srv_send_cmd(tree_node *peer, const char *text, int len);
/* One received service frame of a peer (decrypted in place). */
void ss_srv_deal_frame(tree_node *peer, uint8_t *frame, uint32_t size);
/* Frees what a removed peer record owns. */
void ss_srv_peer_release(server_clientinfo *p);

/* ---- login answers ---- */
/* What a prelogin or login gets: the answer text, the flag to set after it
   went out (0 none), the new key to install after it (owned by the caller
   until installed) and, for a login, whether it was accepted. */
typedef struct ss_srv_answer {
    char text[SS_CTRL_BUF_SIZE];
    int len; /* with the NUL */
    int code;
    int errflag;
    packet_aes_info *newkey;
    int accepted;
    /* login values taken from "param" */
    int heartbeat_timeinterval;
    int heartbeat_timeoutcounts;
    int roletype;
    uint8_t version; /* prelogin: from the session id */
} ss_srv_answer;

/* Owner's check: user, password, role, extra data; the oncheckauth result. */
typedef int (*ss_srv_checkauth_fn)(void *ctx, char *user, char *password, int roletype, uint8_t *adddata,
                                   int adddatalen);

/* overlimit: the connection limit refuses the peer. */
void ss_srv_answer_prelogin(const ss_ctrl_msg *msg, int internalerr, int overlimit, uint8_t unencryptionflag,
                            ss_srv_answer *ans);
void ss_srv_answer_login(const ss_ctrl_msg *msg, int internalerr, int overlimit, uint8_t unencryptionflag,
                         ss_srv_checkauth_fn check, void *checkctx, ss_srv_answer *ans);
/* "param" with both heartbeat values, each within the accepted range: 0;
   else -1. */
int ss_srv_read_heartbeat(const ss_ctrl_msg *msg, int *interval, int *counts);
/* The connection limit for a peer of this service: 1 refused, else 0. */
int check_service_over_maxconnectcounts(tree_node *service);

/* ---- channels ---- */
/* -4 P/B frame before the consumer's first I-frame, -5 audio while its
   audio is off, else 0 (an I-frame marks the consumer). */
int ss_srv_gate(streamchannel_consumerinfo *consumer, uint8_t frametype);
/* "setaudiomute" and "openclose_streamchannel" of a peer. */
void ss_srv_deal_setaudiomute(tree_node *peer, const ss_ctrl_msg *msg);
void ss_srv_deal_openclose(tree_node *peer, const ss_ctrl_msg *msg);
/* "get_debuginfo_info" of a peer: answered with "set_debuginfo_info". */
void ss_srv_deal_debuginfo(tree_node *peer, const ss_ctrl_msg *msg);
/* Flags every consumer entry of a peer (node id). */
void ss_srv_drop_consumers_of(uint32_t clientnodeid);

#ifdef __cplusplus
}
#endif
