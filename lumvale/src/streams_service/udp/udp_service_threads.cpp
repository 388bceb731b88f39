// The transport's update and close threads; the receive lanes are in
// udp_service_lanes.cpp.
#include <stdint.h>

#include "lumv_log.h"
#include "ssystem.h"
#include "udp_service_internal.h"

namespace {

// Acquire order: once the flag reads nonzero, writes made before a release store of it are visible
// here too.
bool exiting(const uint8_t *flag)
{
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
}

// Nodes with an error flag are no longer updated. Servers and the root have no session slot, so
// udp_node_session gives null for them and they are passed over.
int update_visit(tree_node *node, void **)
{
    if (tree_node_get_errorflag(node) != 0)
        return 0;
    if (streams_kcp_sessioninfo *s = udp_node_session(node))
        streams_kcp_update(s);
    return 0;
}

// Flushing needs the session still in its slot; real_close takes it out.
int prev_close(tree_node *node, void **)
{
    LUMV_LOGI("udp_checksocket_prev_close nodeid = %d\n", (int)node->nodeid);
    if (streams_kcp_sessioninfo *s = udp_node_session(node))
        streams_kcp_flush(s);
    return 0;
}

// Releases what the node's data holds, not the data itself. A peer has only a session here: its
// datagrams leave through the parent server's socket, so no socket is closed for it.
int real_close(tree_node *node, void **)
{
    LUMV_LOGI("udp_service_real_closesocket nodeid = %d\n", (int)node->nodeid);
    if (!node->data)
        return 0;
    if (node->type == UDP_NODE_SERVER) {
        // With -1 swapped in first, later loads find no socket, and a repeated call cannot close a
        // number the system has since given to something else.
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
        // Once exitflag is set the sweeps pause, until exitcloseflag ends the loop and the final
        // teardown starts.
        if (!exiting(&svc->exitflag))
            tree_node_check_delete(svc->pservicenode, prev_close, real_close);
        system_select_sleep(0, UDP_CLOSE_PERIOD_MS);
    }
    LUMV_LOGI("udp_service_checkclose_thread a exit\n");
    tree_node_set_errorflag(svc->pservicenode, 1);
    tree_node_check_delete(svc->pservicenode, prev_close, real_close);
    // A caller still holding a connection keeps it alive; give it a moment.
    for (int i = 0; i < 50 && tree_node_get_soncounts(svc->pservicenode) > 0; ++i) {
        // At most 50 rounds of 10 ms, about half a second; then the thread ends even if nodes
        // remain.
        system_select_sleep(0, 10);
        tree_node_check_delete(svc->pservicenode, prev_close, real_close);
    }
    LUMV_LOGI("udp_service_checkclose_thread c exit\n");
    return nullptr;
}
