#pragma once
// Nodes of the stream service's tree and the entry points on which the
// control messages (login, heartbeat, logout) are built.
#include <pthread.h>
#include <stdint.h>

#include "famtree.h"
#include "packet_aes.h"
#include "ss_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Node kinds. */
enum {
    SS_NODE_SERVER = 1,
    SS_NODE_CLIENT = 2,
    SS_NODE_STREAMCHANNEL = 3,
    SS_NODE_CONSUMER = 4,
    SS_NODE_SERVER_CLIENT = 5
};

/* Error flag of a connection whose creation failed: removed without
   reporting anything to the owner, who never got its handle. */
#define SS_ERRFLAG_CREATE_FAILED 1
/* Local close (sservice_delete) and send failure. */
#define SS_ERRFLAG_LOCAL 3
#define SS_ERRFLAG_TRANSPORT 5
#define SS_ERRFLAG_SEND 9

/* A client connection. Fields written after the node was added (pclient,
   puserdata, the flags and times) are read and written with __atomic
   builtins; packetaes only under aesmutex. */
typedef struct streams_clientinfo {
    void *pclient; /* the transport's handle */
    void *puserdata;
    ss_events evs;
    streams_serverconf serviceconf;
    uint16_t preloginflag;
    uint16_t loginflag;
    uint32_t sessionid;
    uint32_t logintime;               /* seconds since 1970 */
    uint32_t lcreatetimestamp;        /* seconds since 1970 */
    uint64_t createtimestamp;         /* millisecond tick */
    uint64_t lastrecvhandshaketime;   /* millisecond tick */
    uint64_t lastsendhandshaketime;   /* millisecond tick */
    packet_aes_info *packetaes;
    pthread_mutex_t aesmutex;
    uint8_t closereported; /* onclose/onconnect for the close went out */
} streams_clientinfo;

/* The control layer's part of a client connection's life. Any slot may be
   NULL. Each runs with a reference on the node and no tree lock held. */
typedef struct ss_client_hooks {
    /* The transport is ready: start the login. */
    void (*onopen)(tree_node *clientnode);
    /* One received control message (len counts its NUL when it has one). */
    void (*oncommand)(tree_node *clientnode, const char *text, uint32_t len);
    /* Every timer pass on a connection that is not flagged. */
    void (*onpass)(tree_node *clientnode, uint64_t now);
    /* A flagged connection is ending: returns the close status for the
       owner's onconnect (without a hook the flag itself). Runs before the
       owner's onclose. */
    int (*onprevclose)(tree_node *clientnode, int errflag);
} ss_client_hooks;

/* Replaces the hooks (NULL clears them); 0. */
int sservice_set_client_hooks(const ss_client_hooks *hooks);

/* The server side's part of the public face. The server side builds on this
   layer, so it registers these when it creates a service; until then the
   public functions know client connections only. Any slot may be NULL. */
typedef struct ss_server_hooks {
    /* sservice_stream_senddata on a server handle; -2 unknown handle. */
    int (*senddata)(void *handle, uint8_t channel, uint8_t streamtype, uint8_t frametype, uint8_t **pdatabuf,
                    int *datalen, int frameoffset, uint8_t unencryptionflag);
    /* sservice_delete on a server handle; -1 unknown. */
    int (*del)(void *handle);
    /* sservice_getclientinfo on a server handle (type 0) or an owner's
       pointer (type 1): 0 filled for a peer, -2 not found, -3 not a peer. */
    int (*getclientinfo)(void *handle, uint8_t type, streams_service_run_clientinfo *pinfo);
    /* sservice_bind_usrdata on a peer; -1 unknown handle. */
    int (*bind_usrdata)(void *handle, void *pusrdata);
    /* One control message to a server peer node (kind 5); 0, -1 not sent. */
    int (*send_cmd)(tree_node *peer, uint8_t *pdatabuf, int datalen);
    /* Closes every service; sservice_destroy runs it first. */
    int (*shutdown)(void);
} ss_server_hooks;

/* Replaces the server hooks (NULL clears them); 0. */
int sservice_set_server_hooks(const ss_server_hooks *hooks);

/* The node of a handle, referenced (release with sservice_release_node);
   NULL when unknown. */
tree_node *sservice_find_node(void *handle);
void sservice_release_node(tree_node *node);
/* The client record of a node of kind 2, else NULL. */
streams_clientinfo *sservice_client_of(tree_node *node);
/* Sets the node's error flag; the timer reports and removes it. */
int sservice_set_errorflag(tree_node *node, uint8_t flag);

/* Sends one command frame (a control message of datalen bytes, its NUL
   included) on a client connection or a service's peer, encrypted when it
   has a key; other kinds send nothing. 0; -1
   when the encryption failed. */
int sservice_send_cmd_bynode(tree_node *clientnode, uint8_t *pdatabuf, int datalen, int printflag);
/* Writes one media frame. 0 (the node's flag), -1 NULL node, -2 flagged,
   -3 encryption failed. */
int sservice_stream_senddata_data(tree_node *clientnode, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                                  uint8_t **pdatabuf, int *datalen, int frameoffset, uint8_t unencryptionflag);

/* Replaces the connection's packet key with the vector that the base64
   text names; the text must decode to exactly 16 bytes. 0, -1 refused
   (the old key stays). */
int sservice_client_set_packetkey(tree_node *clientnode, const char *keytext);
/* Moves the connection to a transport session with this id (login version
   1 after the login answer). The transport's result. */
int sservice_client_set_ssessionid(tree_node *clientnode, uint32_t sessionid);

/* Handles one service frame received on a client connection; the frame's
   bytes may be changed (decrypted in place). */
void sservice_deal_frame(tree_node *clientnode, uint8_t *frame, uint32_t size);

#ifdef __cplusplus
}
#endif
