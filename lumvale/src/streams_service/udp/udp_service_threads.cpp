// The transport's four threads: datagram receive, KCP delivery, KCP update
// and the background close pass.
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>

#include <deque>
#include <string>

#include "lumv_log.h"
#include "ssystem.h"
#include "ssystem_mem.h"
#include "ss_tree_collect.h"
#include "udp_service_internal.h"

namespace {

bool exiting(const uint8_t *flag)
{
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
}

// One readiness round: at most UDP_MAX_POLL_SOCKETS sockets, taken from a
// position that moves on every round, so sockets beyond the cap are watched
// in later rounds instead of never.
struct PollSet {
    struct pollfd fds[UDP_MAX_POLL_SOCKETS];
    uint32_t ids[UDP_MAX_POLL_SOCKETS];
    int count;
    int index;     /* eligible sockets seen in this walk */
    int first;     /* first eligible index taken this round */
    int end;       /* eligible indexes taken are [first, end) */
};

int collect_visit(tree_node *node, void **usr)
{
    auto *set = static_cast<PollSet *>(usr[0]);
    if (node->type != UDP_NODE_SERVER && node->type != UDP_NODE_CLIENT)
        return 0;
    int sock = udp_socket_getnode_socket(node);
    if (sock < 0)
        return 0;
    int i = set->index++;
    if (i < set->first || i >= set->end || set->count >= UDP_MAX_POLL_SOCKETS)
        return 0;
    set->fds[set->count].fd = sock;
    set->fds[set->count].events = POLLIN;
    set->fds[set->count].revents = 0;
    set->ids[set->count] = node->nodeid;
    ++set->count;
    return 0;
}

// Fills the set from *start on, wrapping to the front; moves *start on.
void collect_round(tree_node *root, PollSet *set, int *start)
{
    void *usr[4] = {set, nullptr, nullptr, nullptr};
    set->count = 0;
    set->index = 0;
    set->first = *start;
    set->end = INT32_MAX;
    find_do_tree_node(root, collect_visit, usr);
    const int total = set->index;
    if (set->count < UDP_MAX_POLL_SOCKETS && *start > 0) {
        set->index = 0;
        set->first = 0;
        set->end = *start < total ? *start : total;
        find_do_tree_node(root, collect_visit, usr);
    }
    *start = total > UDP_MAX_POLL_SOCKETS ? (*start + set->count) % total : 0;
}

struct PeerKey {
    tree_node *server;
    uint32_t ip;
    uint16_t port;
    bool closing; /* a flagged peer of this address still exists */
};

int peer_visit(tree_node *node, void **usr)
{
    auto *key = static_cast<PeerKey *>(usr[0]);
    if (node->parent != key->server || node->type != UDP_NODE_PEER)
        return 0;
    auto *p = static_cast<udp_server_cli_conn_t *>(node->data);
    if (p->ip != key->ip || p->port != key->port)
        return 0;
    if (tree_node_get_errorflag(node) != 0) {
        key->closing = true;
        return 0;
    }
    get_tree_node_copy(node); // the caller's reference, taken before the walk lets go of the lock
    return 1;
}

// The live peer of the key's address, referenced; key->closing tells whether
// one of that address is still being closed.
tree_node *find_peer(PeerKey *key)
{
    key->closing = false;
    void *usr[4] = {key, nullptr, nullptr, nullptr};
    return find_do_tree_node(key->server, peer_visit, usr);
}

// A new peer for an unknown source, with its session; referenced, or NULL.
tree_node *add_peer(udp_serviceinfo *svc, tree_node *server, uint32_t ip, uint16_t port)
{
    udp_server_cli_conn_t rec;
    memset(&rec, 0, sizeof rec);
    rec.ip = ip;
    rec.port = port;
    uint32_t id = 0;
    if (!tree_add_son(server, &rec, sizeof rec, UDP_NODE_PEER, &id, 0)) {
        LUMV_LOGE("tree_add_son err\n");
        return nullptr;
    }
    tree_node *peer = find_tree_node_copy(svc->pservicenode, id);
    if (!peer)
        return nullptr;
    if (udp_node_attach_session(peer, 0) != 0) {
        tree_node_set_errorflag(peer, 1);
        release_tree_node_copy(peer);
        LUMV_LOGE("udp_service_create_streams_kcp err\n");
        return nullptr;
    }
    // Anyone can start a peer: until its login is accepted it can make us
    // hold only a little of its data.
    streams_kcp_set_receive_limits(udp_node_session(peer), STREAMS_KCP_GUARD_WND, STREAMS_KCP_GUARD_MAXFRAME);
    auto *srv = static_cast<udp_server_info_t *>(server->data);
    if (srv->evs.onopen)
        srv->evs.onopen(udp_value_load(&srv->puserdata), udp_handle_of(id), nullptr);
    return peer;
}

// A datagram waiting for the closing peer of its address to go.
struct Pending {
    uint32_t server;
    uint32_t ip;
    uint16_t port;
    uint64_t at;
    std::string data;
};

// Owned by the receive thread alone.
struct PendingQueue {
    std::deque<Pending> items;
    size_t bytes = 0;

    bool has(uint32_t server, uint32_t ip, uint16_t port) const
    {
        for (const Pending &p : items)
            if (p.server == server && p.ip == ip && p.port == port)
                return true;
        return false;
    }
    void push(uint32_t server, uint32_t ip, uint16_t port, const char *buf, size_t n)
    {
        if (items.size() >= UDP_PENDING_MAX || bytes + n > UDP_PENDING_MAX_BYTES) {
            LUMV_LOGW("udp datagram of a closing peer dropped port = %d\n", (int)port);
            return;
        }
        items.push_back({server, ip, port, system_get_cur_msec_timestamp(), std::string(buf, n)});
        bytes += n;
    }
};

uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// A datagram that starts a session: it carries the first data segment (sn 0)
// of a conversation.
bool opens_session(const char *buf, size_t n)
{
    const auto *p = reinterpret_cast<const unsigned char *>(buf);
    while (n >= ZKCP_OVERHEAD) {
        const uint32_t len = le32(p + 20);
        if (p[4] == ZKCP_CMD_PUSH && le32(p + 12) == 0)
            return true;
        if (len > n - ZKCP_OVERHEAD)
            return false;
        p += ZKCP_OVERHEAD + len;
        n -= ZKCP_OVERHEAD + len;
    }
    return false;
}

// Feeds a datagram to a server's peer of that address, starting one when
// there is none; true when it went to a session.
bool feed_peer(udp_serviceinfo *svc, tree_node *peer, PeerKey *key, const char *buf, size_t n)
{
    if (!peer)
        peer = add_peer(svc, key->server, key->ip, key->port);
    if (!peer)
        return false;
    streams_kcp_sessioninfo *s = udp_node_session(peer);
    bool fed = s && streams_kcp_indata(s, buf, (int)n) == 0;
    release_tree_node_copy(peer);
    return fed;
}

// Waiting datagrams whose old peer is gone start their new peer, in arrival
// order; too old ones or those of a closed server are dropped. True when any
// went to a session.
bool run_pending(udp_serviceinfo *svc, PendingQueue *q)
{
    bool fed = false;
    const uint64_t now = system_get_cur_msec_timestamp();
    std::deque<Pending> keep;
    size_t keptbytes = 0;
    for (Pending &p : q->items) {
        tree_node *server = find_tree_node_copy(svc->pservicenode, p.server);
        bool drop = !server || server->type != UDP_NODE_SERVER || tree_node_get_errorflag(server) != 0 ||
                    now - p.at > UDP_PENDING_MAX_AGE_MS;
        PeerKey key{server, p.ip, p.port, false};
        tree_node *peer = drop ? nullptr : find_peer(&key);
        if (!drop && (peer || !key.closing)) {
            fed = feed_peer(svc, peer, &key, p.data.data(), p.data.size()) || fed;
        } else if (!drop) {
            keptbytes += p.data.size();
            keep.push_back(std::move(p));
        }
        release_tree_node_copy(server);
    }
    q->items.swap(keep);
    q->bytes = keptbytes;
    return fed;
}

// One datagram for the node; true when it went to a KCP session.
bool receive_one(udp_serviceinfo *svc, tree_node *node, char *buf, PendingQueue *q)
{
    int sock = udp_socket_getnode_socket(node);
    if (sock < 0)
        return false;
    struct sockaddr_in from;
    socklen_t fromlen = sizeof from;
    ssize_t n = recvfrom(sock, buf, UDP_RECV_BUF_SIZE, MSG_DONTWAIT, reinterpret_cast<struct sockaddr *>(&from),
                         &fromlen);
    if (n <= 0)
        return false;
    buf[n] = 0;

    if (node->type == UDP_NODE_CLIENT) {
        auto *c = static_cast<udp_cli_conn_t *>(node->data);
        streams_kcp_sessioninfo *s = udp_session_load(&c->pstreamsession);
        if (s) {
            streams_kcp_indata(s, buf, (int)n);
            return true;
        }
        if (c->evs.onmessage)
            c->evs.onmessage(nullptr, udp_handle_of(node->nodeid), udp_value_load(&c->puserdata), 0,
                             reinterpret_cast<const uint8_t *>(buf), (uint32_t)n, SS_MSG_TYPE_BINARY);
        return false;
    }

    PeerKey key{node, 0, 0, false};
    udp_read_sockaddr(&from, &key.ip, &key.port);
    tree_node *peer = find_peer(&key);
    if (peer)
        return feed_peer(svc, peer, &key, buf, (size_t)n);
    const bool waiting = q->has(node->nodeid, key.ip, key.port);
    // Only a session's first segment makes a peer: late acknowledgements and
    // retransmissions of a session that was closed make none.
    if (!waiting && !opens_session(buf, (size_t)n))
        return false;
    if (key.closing || waiting) {
        q->push(node->nodeid, key.ip, key.port, buf, (size_t)n);
        return false;
    }
    return feed_peer(svc, nullptr, &key, buf, (size_t)n);
}

void drain_session(tree_node *node, streams_kcp_sessioninfo *s, const ss_events *evs, void *servervalue,
                   void *value)
{
    while (tree_node_get_errorflag(node) == 0) {
        int len = 0;
        char *frame = streams_kcp_get_onefragment_buffer(s, &len);
        if (!frame)
            break;
        if (evs && evs->onmessage)
            evs->onmessage(servervalue, udp_handle_of(node->nodeid), value, 0,
                           reinterpret_cast<const uint8_t *>(frame), (uint32_t)len, SS_MSG_TYPE_BINARY);
        streams_kcp_releasedata_buffer(s);
    }
}

bool pick_connection(tree_node *node)
{
    return node->type == UDP_NODE_CLIENT || node->type == UDP_NODE_PEER;
}

// Opens and delivers for one connection; runs without the tree lock.
void kcprecv_one(tree_node *node)
{
    if (tree_node_get_errorflag(node) != 0)
        return;
    if (node->type == UDP_NODE_CLIENT) {
        auto *c = static_cast<udp_cli_conn_t *>(node->data);
        if (!__atomic_load_n(&c->ready, __ATOMIC_ACQUIRE))
            return;
        if (!__atomic_load_n(&c->upflag, __ATOMIC_ACQUIRE)) {
            __atomic_store_n(&c->upflag, 1, __ATOMIC_RELEASE);
            if (c->evs.onopen)
                c->evs.onopen(nullptr, udp_handle_of(node->nodeid), udp_value_load(&c->puserdata));
        }
        if (streams_kcp_sessioninfo *s = udp_session_load(&c->pstreamsession))
            drain_session(node, s, &c->evs, nullptr, udp_value_load(&c->puserdata));
    } else if (node->type == UDP_NODE_PEER) {
        auto *p = static_cast<udp_server_cli_conn_t *>(node->data);
        streams_kcp_sessioninfo *s = udp_session_load(&p->pstreamsession);
        tree_node *server = node->parent;
        if (!s || !server || !server->data)
            return;
        auto *srv = static_cast<udp_server_info_t *>(server->data);
        drain_session(node, s, srv->evs.onmessage ? &srv->evs : nullptr, udp_value_load(&srv->puserdata),
                      udp_value_load(&p->puserdata));
    }
}

int update_visit(tree_node *node, void **)
{
    if (tree_node_get_errorflag(node) != 0)
        return 0;
    if (streams_kcp_sessioninfo *s = udp_node_session(node))
        streams_kcp_update(s);
    return 0;
}

int prev_close(tree_node *node, void **)
{
    LUMV_LOGI("udp_checksocket_prev_close nodeid = %d\n", (int)node->nodeid);
    if (streams_kcp_sessioninfo *s = udp_node_session(node))
        streams_kcp_flush(s);
    return 0;
}

int real_close(tree_node *node, void **)
{
    LUMV_LOGI("udp_service_real_closesocket nodeid = %d\n", (int)node->nodeid);
    if (!node->data)
        return 0;
    if (node->type == UDP_NODE_SERVER) {
        int sock = __atomic_exchange_n(&static_cast<udp_server_info_t *>(node->data)->sockethandle, -1,
                                       __ATOMIC_ACQ_REL);
        if (sock >= 0)
            system_close_socket(sock);
    } else if (node->type == UDP_NODE_CLIENT) {
        auto *c = static_cast<udp_cli_conn_t *>(node->data);
        streams_kcp_delete(__atomic_exchange_n(&c->pstreamsession, nullptr, __ATOMIC_ACQ_REL));
        if (c->client_sock >= 0)
            system_close_socket(c->client_sock);
        c->client_sock = -1;
    } else if (node->type == UDP_NODE_PEER) {
        auto *p = static_cast<udp_server_cli_conn_t *>(node->data);
        streams_kcp_delete(__atomic_exchange_n(&p->pstreamsession, nullptr, __ATOMIC_ACQ_REL));
    }
    return 0;
}

// One round: waiting datagrams, then one readiness wait and a datagram from
// each ready socket. True when any session was fed.
bool receive_round(udp_serviceinfo *svc, PollSet *set, int *start, char *buf, PendingQueue *pending)
{
    bool wake = !pending->items.empty() && run_pending(svc, pending);
    collect_round(svc->pservicenode, set, start);
    if (set->count == 0) {
        system_select_sleep(0, UDP_RECV_WAIT_MS);
        return wake;
    }
    if (poll(set->fds, (nfds_t)set->count, UDP_RECV_WAIT_MS) <= 0)
        return wake;
    for (int i = 0; i < set->count; ++i) {
        if (!(set->fds[i].revents & (POLLIN | POLLERR)))
            continue;
        // By id, not by socket: a closed socket's number may be reused.
        tree_node *node = find_tree_node_copy(svc->pservicenode, set->ids[i]);
        if (!node)
            continue;
        if (udp_socket_getnode_socket(node) == set->fds[i].fd && receive_one(svc, node, buf, pending))
            wake = true;
        release_tree_node_copy(node);
    }
    return wake;
}

} // namespace

void *udp_recvdata_thread(void *arg)
{
    auto *svc = static_cast<udp_serviceinfo *>(arg);
    LUMV_LOGI("udp_recvdata_thread in\n");
    // One byte more than a datagram can carry, for the terminating zero.
    auto *buf = static_cast<char *>(ssystem_malloc(UDP_RECV_BUF_SIZE + 1));
    auto *set = static_cast<PollSet *>(ssystem_malloc(sizeof(PollSet)));
    int start = 0;
    PendingQueue pending;
    while (buf && set && !exiting(&svc->exitflag)) {
        if (receive_round(svc, set, &start, buf, &pending)) {
            pthread_mutex_lock(&svc->kcprecvmutex);
            svc->kcprecvpending = 1;
            pthread_cond_signal(&svc->kcprecvcond);
            pthread_mutex_unlock(&svc->kcprecvmutex);
        }
    }
    ssystem_free(set);
    ssystem_free(buf);
    LUMV_LOGI("udp_recvdata_thread exit\n");
    return nullptr;
}

void *streamkcp_recv_thread(void *arg)
{
    auto *svc = static_cast<udp_serviceinfo *>(arg);
    LUMV_LOGI("streamkcp_recv_thread in\n");
    while (!exiting(&svc->exitflag)) {
        struct timespec deadline;
        get_timespec_timeout_time(&deadline, UDP_KCPRECV_WAIT_MS);
        pthread_mutex_lock(&svc->kcprecvmutex);
        while (!svc->kcprecvpending) {
            if (pthread_cond_timedwait(&svc->kcprecvcond, &svc->kcprecvmutex, &deadline) == ETIMEDOUT)
                break;
        }
        svc->kcprecvpending = 0;
        pthread_mutex_unlock(&svc->kcprecvmutex);
        // Handled outside the tree lock: event handlers may create connections.
        for (tree_node *node : ss_tree_collect(svc->pservicenode, pick_connection)) {
            kcprecv_one(node);
            release_tree_node_copy(node);
        }
    }
    LUMV_LOGI("streamkcp_recv_thread exit\n");
    return nullptr;
}

void *streamkcp_send_thread(void *arg)
{
    auto *svc = static_cast<udp_serviceinfo *>(arg);
    LUMV_LOGI("streamkcp_send_thread in\n");
    while (!exiting(&svc->exitflag)) {
        void *usr[4] = {nullptr, nullptr, nullptr, nullptr};
        find_do_tree_node(svc->pservicenode, update_visit, usr);
        system_select_sleep(0, UDP_UPDATE_PERIOD_MS);
    }
    LUMV_LOGI("streamkcp_send_thread exit\n");
    return nullptr;
}

void *udp_service_checkclose_thread(void *arg)
{
    auto *svc = static_cast<udp_serviceinfo *>(arg);
    LUMV_LOGI("udp_service_checkclose_thread in\n");
    while (!exiting(&svc->exitcloseflag)) {
        if (!exiting(&svc->exitflag))
            tree_node_check_delete(svc->pservicenode, prev_close, real_close);
        system_select_sleep(0, UDP_CLOSE_PERIOD_MS);
    }
    LUMV_LOGI("udp_service_checkclose_thread a exit\n");
    tree_node_set_errorflag(svc->pservicenode, 1);
    tree_node_check_delete(svc->pservicenode, prev_close, real_close);
    // A caller still holding a connection keeps it alive; give it a moment.
    for (int i = 0; i < 50 && tree_node_get_soncounts(svc->pservicenode) > 0; ++i) {
        system_select_sleep(0, 10);
        tree_node_check_delete(svc->pservicenode, prev_close, real_close);
    }
    LUMV_LOGI("udp_service_checkclose_thread c exit\n");
    return nullptr;
}
