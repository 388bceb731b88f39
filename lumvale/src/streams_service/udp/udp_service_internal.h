#pragma once
// Records of the UDP transport's node tree and the service singleton.
#include <pthread.h>
#include <stdint.h>

#include "famtree.h"
#include "ss_types.h"
#include "stream_kcp.h"
#include "udp_service.h"

enum { UDP_NODE_SERVER = 1, UDP_NODE_CLIENT = 2, UDP_NODE_PEER = 3 };

/* Fields that other threads change after the node was added (session,
   user value, server socket, upflag, ready) are read and written
   atomically. */
typedef struct udp_server_info_t {
    ss_events evs;
    int sockethandle;
    void *puserdata;
} udp_server_info_t;

typedef struct udp_cli_conn_t {
    ss_events evs;
    int client_sock;
    uint32_t ip;
    uint16_t port;
    uint8_t upflag;
    uint8_t ready; /* complete (a login-version-2 session is bound): may open */
    streams_kcp_sessioninfo *pstreamsession;
    void *puserdata;
} udp_cli_conn_t;

typedef struct udp_server_cli_conn_t {
    uint32_t ip;
    uint16_t port;
    streams_kcp_sessioninfo *pstreamsession;
    void *puserdata;
} udp_server_cli_conn_t;

/* A receive lane: one thread that reads the sockets of its connections
   (chosen by the node id of a client connection or server, udp_lane_of; a
   peer goes with its server) and hands their complete frames up itself, so
   different connections are served in parallel while each connection's
   frames stay in order on one thread. */
typedef struct udp_recv_lane {
    struct udp_serviceinfo *svc;
    uint32_t index;
    pthread_t thread;
    int wakefd;          /* eventfd: connections of the lane were added, opened or closed */
    uint32_t generation; /* atomic: bumped whenever the lane's connections change */
} udp_recv_lane;

typedef struct udp_serviceinfo {
    uint8_t exitflag;
    uint8_t exitcloseflag;
    udp_recv_lane lanes[UDP_RECV_LANES];
    pthread_t kcpsendthreadhandle;
    pthread_t checkclosethreadhandle;
    tree_node *pservicenode;
} udp_serviceinfo;

extern udp_serviceinfo *pudpservice;

/* Datagrams of a new session from the address of a peer that is being
   closed wait for that peer to go, then start a new peer: the old session
   would swallow the new one's first segments. Bounded in count, bytes and
   age. */
#define UDP_PENDING_MAX 32
#define UDP_PENDING_MAX_BYTES (256 * 1024)
#define UDP_PENDING_MAX_AGE_MS 2000

static inline void *udp_handle_of(uint32_t id)
{
    return (void *)(uintptr_t)id;
}

static inline uint32_t udp_id_of(const void *handle)
{
    return (uint32_t)(uintptr_t)handle;
}

static inline streams_kcp_sessioninfo *udp_session_load(streams_kcp_sessioninfo *const *p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

static inline void *udp_value_load(void *const *p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

/* Runs right after a client connection's node became visible to the
   service's threads, before the creating call returns (tests slow the
   creation down with it); NULL otherwise. */
extern void (*udp_service_client_added_hook)(uint32_t id);

/* The session of a client connection or peer, else NULL. */
streams_kcp_sessioninfo *udp_node_session(tree_node *node);

/* Gives a client connection or peer a new session with conversation number
   conv: 0, 1 it already had one (kept: other threads may be using it),
   -1 the session could not be made, -2 not a connection. */
int udp_node_attach_session(tree_node *node, uint16_t conv);

/* Find with a reference; NULL without service or tree, or for handle 0. */
tree_node *udp_service_find_node(void *handle);
/* The KCP output of every session; the user value is the node id. */
int send_data_out(void *user, const char *buf, int len);
/* One sendto of buf to ip:port (IPv4); the result is not checked. */
int udp_service_senddata(int sock, const char *buf, int len, uint32_t ip, uint16_t port);
/* Joins up to four buffers into one new buffer (*out, ssystem_free); its length. */
int udp_service_addpacket(uint8_t **bufs, const int *lens, uint8_t **out);
/* The socket of a server or client connection that is not flagged, else -1. */
int udp_socket_getnode_socket(tree_node *node);
/* Both socket buffers to UDP_SOCKET_BUF_SIZE: 0, -1 receive, -2 send. */
int udp_socket_set_recv_send_buf(int sock);
/* A new session with conversation number conv whose output goes to node id. */
streams_kcp_sessioninfo *udp_service_create_streams_kcp(uint16_t conv, uint32_t id);

/* sockaddr helpers: ip has the first octet in its lowest byte. */
struct sockaddr_in;
void udp_make_sockaddr(struct sockaddr_in *sa, uint32_t ip, uint16_t port);
void udp_read_sockaddr(const struct sockaddr_in *sa, uint32_t *ip, uint16_t *port);

/* The lane of a client connection or server id. Ids come from one counter
   for every tree, so consecutive connections' ids may step by two or more:
   they are spread by a multiplicative hash. */
static inline uint32_t udp_lane_of(uint32_t id)
{
    return (uint32_t)(((uint64_t)(uint32_t)(id * 2654435761u) * UDP_RECV_LANES) >> 32);
}

/* Tells the lane of node id that its connections changed (added, complete,
   flagged), so it watches and opens them at once instead of on its next
   timed pass. */
void udp_service_wake_lane(udp_serviceinfo *svc, uint32_t id);
void udp_lane_wake(udp_recv_lane *lane);

/* Thread bodies; the argument is a lane (receive) or the service record. */
void *udp_recvdata_thread(void *arg);
void *streamkcp_send_thread(void *arg);
void *udp_service_checkclose_thread(void *arg);
