// The transport's four threads: datagram receive, KCP delivery, KCP update
// and the background close pass.
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>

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
};

int peer_visit(tree_node *node, void **usr)
{
    auto *key = static_cast<PeerKey *>(usr[0]);
    if (node->parent != key->server || node->type != UDP_NODE_PEER || tree_node_get_errorflag(node) != 0)
        return 0;
    auto *p = static_cast<udp_server_cli_conn_t *>(node->data);
    if (p->ip != key->ip || p->port != key->port)
        return 0;
    get_tree_node_copy(node); // the caller's reference, taken before the walk lets go of the lock
    return 1;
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
    auto *srv = static_cast<udp_server_info_t *>(server->data);
    if (srv->evs.onopen)
        srv->evs.onopen(udp_value_load(&srv->puserdata), udp_handle_of(id), nullptr);
    return peer;
}

// One datagram for the node; true when it went to a KCP session.
bool receive_one(udp_serviceinfo *svc, tree_node *node, char *buf)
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

    PeerKey key{node, 0, 0};
    udp_read_sockaddr(&from, &key.ip, &key.port);
    void *usr[4] = {&key, nullptr, nullptr, nullptr};
    tree_node *peer = find_do_tree_node(node, peer_visit, usr);
    if (!peer)
        peer = add_peer(svc, node, key.ip, key.port);
    if (!peer)
        return false;
    streams_kcp_sessioninfo *s = udp_node_session(peer);
    bool fed = s && streams_kcp_indata(s, buf, (int)n) == 0;
    release_tree_node_copy(peer);
    return fed;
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

} // namespace

void *udp_recvdata_thread(void *arg)
{
    auto *svc = static_cast<udp_serviceinfo *>(arg);
    LUMV_LOGI("udp_recvdata_thread in\n");
    // One byte more than a datagram can carry, for the terminating zero.
    auto *buf = static_cast<char *>(ssystem_malloc(UDP_RECV_BUF_SIZE + 1));
    auto *set = static_cast<PollSet *>(ssystem_malloc(sizeof(PollSet)));
    int start = 0;
    while (buf && set && !exiting(&svc->exitflag)) {
        collect_round(svc->pservicenode, set, &start);
        if (set->count == 0) {
            system_select_sleep(0, UDP_RECV_WAIT_MS);
            continue;
        }
        if (poll(set->fds, (nfds_t)set->count, UDP_RECV_WAIT_MS) <= 0)
            continue;
        bool wake = false;
        for (int i = 0; i < set->count; ++i) {
            if (!(set->fds[i].revents & (POLLIN | POLLERR)))
                continue;
            // By id, not by socket: a closed socket's number may be reused.
            tree_node *node = find_tree_node_copy(svc->pservicenode, set->ids[i]);
            if (!node)
                continue;
            if (udp_socket_getnode_socket(node) == set->fds[i].fd && receive_one(svc, node, buf))
                wake = true;
            release_tree_node_copy(node);
        }
        if (wake) {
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
