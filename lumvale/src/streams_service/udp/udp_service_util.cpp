/*
 * Ties KCP sessions to the nodes of the service tree and sends their output as UDP datagrams. A
 * session is created with its node's id as the user handle, not a pointer, so send_data_out looks
 * the node up again for each packet and returns -1 when it is gone. Clients send on their own
 * socket, peers on the socket of their parent server. A node obtained from udp_service_find_node
 * has to be given back with release_tree_node_copy.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

#include "lumv_log.h"
#include "ssystem.h"
#include "ssystem_mem.h"
#include "udp_service_internal.h"

udp_serviceinfo *pudpservice = nullptr;
void (*udp_service_client_added_hook)(uint32_t id) = nullptr;

void udp_make_sockaddr(struct sockaddr_in *sa, uint32_t ip, uint16_t port)
{
    system_make_sockaddr(sa, ip, port);
}

void udp_read_sockaddr(const struct sockaddr_in *sa, uint32_t *ip, uint16_t *port)
{
    system_read_sockaddr(sa, ip, port);
}

// Gives the address of the session pointer, not its value, so that callers can load it or swap it
// atomically. Types other than client and peer have no slot.
static streams_kcp_sessioninfo **session_slot(tree_node *node)
{
    if (node->type == UDP_NODE_CLIENT)
        return &static_cast<udp_cli_conn_t *>(node->data)->pstreamsession;
    if (node->type == UDP_NODE_PEER)
        return &static_cast<udp_server_cli_conn_t *>(node->data)->pstreamsession;
    return nullptr;
}

streams_kcp_sessioninfo *udp_node_session(tree_node *node)
{
    streams_kcp_sessioninfo **slot = session_slot(node);
    return slot ? udp_session_load(slot) : nullptr;
}

// Returns 0 when attached, 1 when the node already had a session, -1 when none could be created
// and -2 for a node type without a slot.
int udp_node_attach_session(tree_node *node, uint16_t conv)
{
    streams_kcp_sessioninfo **slot = session_slot(node);
    if (!slot)
        return -2;
    streams_kcp_sessioninfo *s = udp_service_create_streams_kcp(conv, node->nodeid);
    if (!s)
        return -1;
    streams_kcp_sessioninfo *expected = nullptr;
    // Two threads may both get this far for one node. Only the one that finds the slot null
    // publishes its session; the other deletes its own, which was never put in the node.
    if (!__atomic_compare_exchange_n(slot, &expected, s, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        streams_kcp_delete(s);
        return 1;
    }
    return 0;
}

tree_node *udp_service_find_node(void *handle)
{
    udp_serviceinfo *svc = __atomic_load_n(&pudpservice, __ATOMIC_ACQUIRE);
    // Id 0 is refused before the tree is searched, as is any call while no service is set.
    if (!svc || !svc->pservicenode || udp_id_of(handle) == 0)
        return nullptr;
    tree_node *node = find_tree_node_copy(svc->pservicenode, udp_id_of(handle));
    if (node && (node->type == TREE_ROOT_TYPE || !node->data)) { // the root is no connection
        release_tree_node_copy(node);
        return nullptr;
    }
    return node;
}

// The result of sendto is dropped and 0 returned, so to the caller a failed send looks like a
// datagram lost on the way.
int udp_service_senddata(int sock, const char *buf, int len, uint32_t ip, uint16_t port)
{
    struct sockaddr_in sa;
    udp_make_sockaddr(&sa, ip, port);
    (void)sendto(sock, buf, (size_t)len, MSG_NOSIGNAL, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa);
    return 0;
}

int send_data_out(void *user, const char *buf, int len)
{
    tree_node *node = udp_service_find_node(user);
    if (!node)
        return -1;
    int ret = 0;
    if (node->type == UDP_NODE_CLIENT) {
        auto *c = static_cast<udp_cli_conn_t *>(node->data);
        udp_service_senddata(c->client_sock, buf, len, c->ip, c->port);
    } else if (node->type == UDP_NODE_PEER) {
        auto *p = static_cast<udp_server_cli_conn_t *>(node->data);
        tree_node *server = node->parent;
        if (server && server->type == UDP_NODE_SERVER && server->data) {
            auto *s = static_cast<udp_server_info_t *>(server->data);
            int sock = __atomic_load_n(&s->sockethandle, __ATOMIC_ACQUIRE);
            // A server socket already closed reads -1: the datagram is dropped and the result
            // stays 0. Only a missing or unfit parent gives -2.
            if (sock >= 0)
                udp_service_senddata(sock, buf, len, p->ip, p->port);
        } else {
            ret = -2;
        }
    }
    release_tree_node_copy(node);
    return ret;
}

// Lengths {4, 0, 100, -1} give a 104-byte buffer, the third part copied to offset 4. The caller
// owns *out; nothing to join, too much or no memory gives 0 and a null *out.
int udp_service_addpacket(uint8_t **bufs, const int *lens, uint8_t **out)
{
    // Summed in 64 bits, so four large lengths cannot overflow before the limit is tested.
    long long total = 0;
    for (int i = 0; i < 4; ++i)
        if (bufs[i] && lens[i] > 0)
            total += lens[i];
    *out = nullptr;
    if (total <= 0 || total > UDP_RECV_BUF_SIZE)
        return 0;
    auto *joined = static_cast<uint8_t *>(ssystem_malloc((size_t)total));
    if (!joined)
        return 0;
    int off = 0;
    for (int i = 0; i < 4; ++i) {
        if (bufs[i] && lens[i] > 0) {
            memcpy(joined + off, bufs[i], (size_t)lens[i]);
            off += lens[i];
        }
    }
    *out = joined;
    return off;
}

// A peer gives -1 like a flagged node, since it has no socket of its own.
int udp_socket_getnode_socket(tree_node *node)
{
    if (!node || tree_node_get_errorflag(node) != 0 || !node->data)
        return -1;
    if (node->type == UDP_NODE_SERVER)
        return __atomic_load_n(&static_cast<udp_server_info_t *>(node->data)->sockethandle, __ATOMIC_ACQUIRE);
    if (node->type == UDP_NODE_CLIENT)
        return static_cast<udp_cli_conn_t *>(node->data)->client_sock;
    return -1;
}

int udp_socket_set_recv_send_buf(int sock)
{
    int size = UDP_SOCKET_BUF_SIZE;
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0) {
        LUMV_LOGE("setsockopt failed SO_RCVBUF \n");
        return -1;
    }
    if (setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) {
        LUMV_LOGE("setsockopt failed SO_SNDBUF \n");
        return -2;
    }
    return 0;
}

streams_kcp_sessioninfo *udp_service_create_streams_kcp(uint16_t conv, uint32_t id)
{
    streams_kcp_sessioninfo *s = streams_kcp_create(conv);
    if (!s)
        return nullptr;
    streams_kcp_setparam(s, send_data_out, udp_handle_of(id));
    return s;
}
