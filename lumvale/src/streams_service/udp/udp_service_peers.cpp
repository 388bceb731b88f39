#include "udp_service_peers.h"

#include <string.h>

#include "lumv_log.h"
#include "ssystem.h"

namespace {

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
// there is none, and delivers what became complete; releases the peer.
void feed_peer(udp_serviceinfo *svc, tree_node *peer, PeerKey *key, const char *buf, size_t n)
{
    if (!peer)
        peer = add_peer(svc, key->server, key->ip, key->port);
    if (!peer)
        return;
    if (streams_kcp_sessioninfo *s = udp_node_session(peer)) {
        streams_kcp_indata(s, buf, (int)n);
        udp_deliver_peer(peer);
    }
    release_tree_node_copy(peer);
}

} // namespace

bool udp_held_queue::has(uint32_t server, uint32_t ip, uint16_t port) const
{
    for (const udp_held_datagram &p : items)
        if (p.server == server && p.ip == ip && p.port == port)
            return true;
    return false;
}

void udp_held_queue::push(uint32_t server, uint32_t ip, uint16_t port, const char *buf, size_t n)
{
    if (items.size() >= UDP_PENDING_MAX || bytes + n > UDP_PENDING_MAX_BYTES) {
        LUMV_LOGW("udp datagram of a closing peer dropped port = %d\n", (int)port);
        return;
    }
    items.push_back({server, ip, port, system_get_cur_msec_timestamp(), std::string(buf, n)});
    bytes += n;
}

void udp_server_datagram(udp_serviceinfo *svc, tree_node *server, uint32_t ip, uint16_t port, const char *buf,
                         size_t n, udp_held_queue *held)
{
    PeerKey key{server, ip, port, false};
    tree_node *peer = find_peer(&key);
    if (peer) {
        feed_peer(svc, peer, &key, buf, n);
        return;
    }
    const bool waiting = held->has(server->nodeid, ip, port);
    // Only a session's first segment makes a peer: late acknowledgements and
    // retransmissions of a session that was closed make none.
    if (!waiting && !opens_session(buf, n))
        return;
    if (key.closing || waiting) {
        held->push(server->nodeid, ip, port, buf, n);
        return;
    }
    feed_peer(svc, nullptr, &key, buf, n);
}

void udp_run_held(udp_serviceinfo *svc, udp_held_queue *held)
{
    const uint64_t now = system_get_cur_msec_timestamp();
    std::deque<udp_held_datagram> keep;
    size_t keptbytes = 0;
    for (udp_held_datagram &p : held->items) {
        tree_node *server = find_tree_node_copy(svc->pservicenode, p.server);
        bool drop = !server || server->type != UDP_NODE_SERVER || tree_node_get_errorflag(server) != 0 ||
                    now - p.at > UDP_PENDING_MAX_AGE_MS;
        PeerKey key{server, p.ip, p.port, false};
        tree_node *peer = drop ? nullptr : find_peer(&key);
        if (!drop && (peer || !key.closing)) {
            feed_peer(svc, peer, &key, p.data.data(), p.data.size());
        } else if (!drop) {
            keptbytes += p.data.size();
            keep.push_back(std::move(p));
        }
        release_tree_node_copy(server);
    }
    held->items.swap(keep);
    held->bytes = keptbytes;
}
