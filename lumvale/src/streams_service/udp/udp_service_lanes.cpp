// The receive lanes. Each lane thread waits on the sockets of its own
// connections and on its wake-up, reads what arrived, feeds the KCP
// sessions and hands their complete frames up at once; every 20 ms it also
// walks its connections (open, deliver) as a safety net.
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdint.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "lumv_log.h"
#include "ssystem.h"
#include "ssystem_mem.h"
#include "udp_service_internal.h"
#include "udp_service_peers.h"

namespace {

bool exiting(const uint8_t *flag)
{
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
}

// The lane a connection belongs to; a peer goes with its server.
bool in_lane(tree_node *node, uint32_t lane)
{
    if (node->type == UDP_NODE_SERVER || node->type == UDP_NODE_CLIENT)
        return udp_lane_of(node->nodeid) == lane;
    if (node->type == UDP_NODE_PEER && node->parent)
        return udp_lane_of(node->parent->nodeid) == lane;
    return false;
}

// The sockets a lane waits on: its wake-up first, then at most
// UDP_MAX_POLL_SOCKETS sockets of its connections, taken from a position
// that moves on every round when there are more, so that sockets beyond the
// cap are watched in later rounds instead of never. Each node is referenced
// while it is in the set, so its socket stays open.
struct LaneSet {
    struct pollfd fds[UDP_MAX_POLL_SOCKETS + 1];
    tree_node *nodes[UDP_MAX_POLL_SOCKETS + 1];
    int count;         /* entries, the wake-up included */
    int start;         /* rotation position */
    bool rotating;     /* more sockets than one round takes */
    uint32_t generation;
    /* during a walk */
    uint32_t lane;
    int index;         /* eligible sockets seen in this walk */
    int first;         /* first eligible index taken this round */
    int end;           /* eligible indexes taken are [first, end) */
};

int collect_visit(tree_node *node, void **usr)
{
    auto *set = static_cast<LaneSet *>(usr[0]);
    if ((node->type != UDP_NODE_SERVER && node->type != UDP_NODE_CLIENT) || !in_lane(node, set->lane))
        return 0;
    int sock = udp_socket_getnode_socket(node);
    if (sock < 0)
        return 0;
    int i = set->index++;
    if (i < set->first || i >= set->end || set->count > UDP_MAX_POLL_SOCKETS)
        return 0;
    set->fds[set->count].fd = sock;
    set->fds[set->count].events = POLLIN;
    set->fds[set->count].revents = 0;
    set->nodes[set->count] = get_tree_node_copy(node);
    ++set->count;
    return 0;
}

void release_set(LaneSet *set)
{
    for (int i = 1; i < set->count; ++i)
        release_tree_node_copy(set->nodes[i]);
    set->count = 1;
}

// Refills the set from set->start on, wrapping to the front; moves the start on.
void collect_round(tree_node *root, LaneSet *set)
{
    release_set(set);
    void *usr[4] = {set, nullptr, nullptr, nullptr};
    set->index = 0;
    set->first = set->start;
    set->end = INT32_MAX;
    find_do_tree_node(root, collect_visit, usr);
    const int total = set->index;
    if (set->count <= UDP_MAX_POLL_SOCKETS && set->start > 0) {
        set->index = 0;
        set->first = 0;
        set->end = set->start < total ? set->start : total;
        find_do_tree_node(root, collect_visit, usr);
    }
    set->rotating = total > UDP_MAX_POLL_SOCKETS;
    set->start = set->rotating ? (set->start + set->count - 1) % total : 0;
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

// Opens a complete client connection once, then delivers its frames.
void deliver_client(tree_node *node)
{
    if (tree_node_get_errorflag(node) != 0)
        return;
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
}

int lane_conn_visit(tree_node *node, void **usr)
{
    auto lane = *static_cast<const uint32_t *>(usr[1]);
    if ((node->type == UDP_NODE_CLIENT || node->type == UDP_NODE_PEER) && in_lane(node, lane))
        static_cast<std::vector<tree_node *> *>(usr[0])->push_back(get_tree_node_copy(node));
    return 0;
}

// Opens and delivers for every connection of the lane, outside the tree
// lock: event handlers may create connections.
void lane_pass(udp_serviceinfo *svc, uint32_t lane, std::vector<tree_node *> *nodes)
{
    nodes->clear();
    void *usr[4] = {nodes, &lane, nullptr, nullptr};
    find_do_tree_node(svc->pservicenode, lane_conn_visit, usr);
    for (tree_node *node : *nodes) {
        if (node->type == UDP_NODE_CLIENT)
            deliver_client(node);
        else if (tree_node_get_errorflag(node) == 0)
            udp_deliver_peer(node);
        release_tree_node_copy(node);
    }
}

// Reads up to UDP_RECV_BATCH datagrams from a ready socket of the set; what
// each one completes is handed up before the next read.
void receive_from(udp_serviceinfo *svc, tree_node *node, int sock, char *buf, udp_held_queue *held)
{
    for (int k = 0; k < UDP_RECV_BATCH && tree_node_get_errorflag(node) == 0; ++k) {
        struct sockaddr_in from;
        socklen_t fromlen = sizeof from;
        ssize_t n = recvfrom(sock, buf, UDP_RECV_BUF_SIZE, MSG_DONTWAIT,
                             reinterpret_cast<struct sockaddr *>(&from), &fromlen);
        if (n <= 0)
            break;
        buf[n] = 0;
        if (node->type == UDP_NODE_SERVER) {
            uint32_t ip = 0;
            uint16_t port = 0;
            udp_read_sockaddr(&from, &ip, &port);
            udp_server_datagram(svc, node, ip, port, buf, (size_t)n, held);
            continue;
        }
        auto *c = static_cast<udp_cli_conn_t *>(node->data);
        if (streams_kcp_sessioninfo *s = udp_session_load(&c->pstreamsession)) {
            streams_kcp_indata(s, buf, (int)n);
            deliver_client(node);
        } else if (c->evs.onmessage) {
            c->evs.onmessage(nullptr, udp_handle_of(node->nodeid), udp_value_load(&c->puserdata), 0,
                             reinterpret_cast<const uint8_t *>(buf), (uint32_t)n, SS_MSG_TYPE_BINARY);
        }
    }
}

void clear_wake(int fd)
{
    uint64_t n = 0;
    while (read(fd, &n, sizeof n) > 0) {
    }
}

} // namespace

void udp_deliver_peer(tree_node *peer)
{
    auto *p = static_cast<udp_server_cli_conn_t *>(peer->data);
    streams_kcp_sessioninfo *s = udp_session_load(&p->pstreamsession);
    tree_node *server = peer->parent;
    if (!s || !server || !server->data)
        return;
    auto *srv = static_cast<udp_server_info_t *>(server->data);
    drain_session(peer, s, srv->evs.onmessage ? &srv->evs : nullptr, udp_value_load(&srv->puserdata),
                  udp_value_load(&p->puserdata));
}

void udp_lane_wake(udp_recv_lane *lane)
{
    __atomic_add_fetch(&lane->generation, 1, __ATOMIC_SEQ_CST);
    const uint64_t one = 1;
    if (lane->wakefd >= 0 && write(lane->wakefd, &one, sizeof one) < 0 && errno != EAGAIN)
        LUMV_LOGW("udp lane wake-up failed errno = %d\n", errno);
}

void udp_service_wake_lane(udp_serviceinfo *svc, uint32_t id)
{
    udp_lane_wake(&svc->lanes[udp_lane_of(id)]);
}

void *udp_recvdata_thread(void *arg)
{
    auto *lane = static_cast<udp_recv_lane *>(arg);
    udp_serviceinfo *svc = lane->svc;
    LUMV_LOGI("udp_recvdata_thread in\n");
    // One byte more than a datagram can carry, for the terminating zero.
    auto *buf = static_cast<char *>(ssystem_malloc(UDP_RECV_BUF_SIZE + 1));
    auto *set = static_cast<LaneSet *>(ssystem_malloc(sizeof(LaneSet)));
    std::vector<tree_node *> nodes;
    udp_held_queue held;
    if (set) {
        memset(set, 0, sizeof *set);
        set->fds[0].fd = lane->wakefd;
        set->fds[0].events = POLLIN;
        set->count = 1;
        set->lane = lane->index;
    }
    uint64_t nextpass = 0;
    bool stale = true;
    while (buf && set && !exiting(&svc->exitflag)) {
        const uint32_t generation = __atomic_load_n(&lane->generation, __ATOMIC_SEQ_CST);
        const bool changed = generation != set->generation;
        const uint64_t now = system_get_cur_msec_timestamp();
        const bool timed = now >= nextpass;
        if (stale || changed || timed || set->rotating) {
            set->generation = generation;
            collect_round(svc->pservicenode, set);
            stale = false;
        }
        // New connections are opened as soon as they are complete.
        if (changed || timed)
            lane_pass(svc, lane->index, &nodes);
        if (timed)
            nextpass = now + UDP_KCPRECV_WAIT_MS;
        if (!held.items.empty())
            udp_run_held(svc, &held);

        const uint64_t after = system_get_cur_msec_timestamp();
        const int wait = nextpass > after ? (int)(nextpass - after) : 0;
        if (poll(set->fds, (nfds_t)set->count, wait) <= 0)
            continue;
        if (set->fds[0].revents & POLLIN)
            clear_wake(lane->wakefd);
        for (int i = 1; i < set->count; ++i) {
            if (!(set->fds[i].revents & (POLLIN | POLLERR | POLLNVAL)))
                continue;
            tree_node *node = set->nodes[i];
            if (udp_socket_getnode_socket(node) != set->fds[i].fd) {
                stale = true; // flagged since: leaves the set
                continue;
            }
            receive_from(svc, node, set->fds[i].fd, buf, &held);
        }
    }
    if (set)
        release_set(set);
    ssystem_free(set);
    ssystem_free(buf);
    LUMV_LOGI("udp_recvdata_thread exit\n");
    return nullptr;
}
