// The transport's three threads: accept and receive, writer, close pass.
// Readiness is polled over every socket, however many there are.
#include <poll.h>
#include <stdint.h>
#include <unistd.h>

#include <vector>

#include "lumv_log.h"
#include "ss_tree_collect.h"
#include "ssystem.h"
#include "ssystem_mem.h"
#include "ws_service_internal.h"

namespace {

bool exiting(const uint8_t *flag)
{
    return __atomic_load_n(flag, __ATOMIC_ACQUIRE) != 0;
}

bool pick_open(tree_node *node)
{
    // A server counts as open until it is flagged. A connection also drops out as soon as it is
    // found broken, before the close thread has flagged it.
    if (node->type == WS_NODE_SERVER)
        return tree_node_get_errorflag(node) == 0;
    return ws_conn_of(node) && !ws_conn_closing(node);
}

int node_socket(tree_node *node)
{
    if (ws_server_info_t *s = ws_server_of(node))
        return __atomic_load_n(&s->sockethandle, __ATOMIC_ACQUIRE);
    if (ws_conn_t *c = ws_conn_of(node))
        return c->client_sock;
    return -1;
}

// Each collected node carries a reference. Giving it back after the round lets the close pass
// delete nodes that were closed meanwhile.
void release_all(std::vector<tree_node *> &nodes)
{
    for (tree_node *n : nodes)
        release_tree_node_copy(n);
    nodes.clear();
}

// A handshake that has not ended in time closes its connection.
void check_handshake_time(tree_node *node, uint64_t now)
{
    ws_conn_t *c = ws_conn_of(node);
    // While the TCP connect is pending no handshake clock runs and hsstart is still 0, so only the
    // opening state is checked.
    if (!c || __atomic_load_n(&c->state, __ATOMIC_ACQUIRE) != WS_STATE_OPENING)
        return;
    uint64_t start = __atomic_load_n(&c->hsstart, __ATOMIC_ACQUIRE);
    // The first test guards the unsigned subtraction: now is read once per round, and the writer
    // may store a later start. With now 1000 and start 1005 the difference would wrap to a huge
    // number and end a fresh connection.
    if (now > start && now - start > WS_HANDSHAKE_TIMEOUT_MS)
        ws_conn_set_broken(node, "handshake time-out", 0);
}

// One round of the receive thread.
void receive_round(ws_serviceinfo *svc, uint8_t *buf, std::vector<tree_node *> &nodes,
                   std::vector<struct pollfd> &fds)
{
    // nodes and fds are filled in step, so the same index means the same connection in both.
    nodes = ss_tree_collect(svc->pservicenode, pick_open);
    fds.clear();
    bool waiting_input = false;
    const uint64_t now = system_get_cur_msec_timestamp();
    for (tree_node *n : nodes) {
        check_handshake_time(n, now);
        ws_conn_t *c = ws_conn_of(n);
        const bool pending = c && wsframe_wrap_has_pending(c->pwsframe_deal);
        waiting_input = waiting_input || pending;
        // A connection with input left over reads nothing new until it is parsed.
        struct pollfd p = {pending ? -1 : node_socket(n), POLLIN, 0};
        fds.push_back(p);
    }
    if (fds.empty()) {
        system_select_sleep(0, WS_RECV_WAIT_MS);
        return;
    }
    // With input waiting, poll only looks and returns at once. The round then goes on even if no
    // socket is ready, since the waiting input needs no socket event.
    int ready = poll(fds.data(), (nfds_t)fds.size(), waiting_input ? 0 : WS_RECV_WAIT_MS);
    if (ready <= 0 && !waiting_input)
        return;
    for (size_t i = 0; i < nodes.size(); ++i) {
        tree_node *n = nodes[i];
        // Servers are tested first because one that is not listening yet also has descriptor -1
        // and must not reach the parsing branch.
        if (ws_server_of(n)) {
            if (fds[i].revents & POLLIN)
                ws_accept_peers(svc, n);
        } else if (fds[i].fd < 0) {
            ws_receive_pending(n);
        } else if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) {
            // Errors and hang-ups are read as well: recv then returns the cause and ws_receive
            // marks the connection broken.
            ws_receive(n, buf);
        }
    }
}

bool pick_writable(tree_node *node)
{
    ws_conn_t *c = ws_conn_of(node);
    if (!c || ws_conn_closing(node))
        return false;
    // Only connections with something to do are polled. An idle socket is nearly always writable,
    // so including it would make poll return at once in every round.
    return (node->type == WS_NODE_CLIENT && __atomic_load_n(&c->state, __ATOMIC_ACQUIRE) == WS_STATE_INIT) ||
           ws_buffer_has_data(c->ppwsbuf);
}

void drain_wake(int fd)
{
    // Reading an eventfd resets its counter; without that, poll would report the wake-up again in
    // each round.
    uint64_t v;
    ssize_t r = read(fd, &v, sizeof v);
    (void)r;
}

// One round of the writer thread.
void write_round(ws_serviceinfo *svc, std::vector<tree_node *> &nodes, std::vector<struct pollfd> &fds)
{
    nodes = ss_tree_collect(svc->pservicenode, pick_writable);
    fds.clear();
    for (tree_node *n : nodes) {
        struct pollfd p = {ws_conn_of(n)->client_sock, POLLOUT, 0};
        fds.push_back(p);
    }
    // The wake-up descriptor comes last.
    struct pollfd w = {svc->wakefd, POLLIN, 0};
    // Last place keeps nodes[i] and fds[i] aligned for the connections.
    fds.push_back(w);
    if (poll(fds.data(), (nfds_t)fds.size(), WS_WRITE_WAIT_MS) <= 0)
        return;
    // A frame queued after the nodes were collected may have its wake-up consumed here. It is not
    // lost, because the next round collects again before it waits.
    if (fds.back().revents & POLLIN)
        drain_wake(svc->wakefd);
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (!(fds[i].revents & (POLLOUT | POLLERR | POLLHUP)))
            continue;
        tree_node *n = nodes[i];
        ws_conn_t *c = ws_conn_of(n);
        if (n->type == WS_NODE_CLIENT && __atomic_load_n(&c->state, __ATOMIC_ACQUIRE) == WS_STATE_INIT) {
            // On success the request is queued and the send below puts it out in the same round.
            ws_connected(n);
            if (ws_conn_closing(n))
                continue;
        }
        int err = 0;
        if (ws_buffer_send(c->ppwsbuf, c->client_sock, &err) != 0) {
            LUMV_LOGE("send err = %d \n", -1);
            LUMV_LOGE("send  errno = %d \n", err);
            ws_conn_set_broken(n, "send", err);
        }
    }
}

bool pick_broken(tree_node *node)
{
    ws_conn_t *c = ws_conn_of(node);
    return c && __atomic_load_n(&c->brokenflag, __ATOMIC_ACQUIRE) != 0 &&
           !__atomic_load_n(&c->closereported, __ATOMIC_ACQUIRE);
}

// Broken connections raise onclose (outside the tree lock: handlers may open
// connections) and only then are flagged for the deletion pass. A connection
// closed locally before it broke raises nothing.
void report_broken(ws_serviceinfo *svc)
{
    for (tree_node *n : ss_tree_collect(svc->pservicenode, pick_broken)) {
        ws_conn_t *c = ws_conn_of(n);
        uint8_t expected = 0;
        // Moving closereported from 0 to 1 claims the report, so onclose is raised once at most.
        // The flag test then leaves out connections that were closed locally.
        if (__atomic_compare_exchange_n(&c->closereported, &expected, 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE) &&
            tree_node_get_errorflag(n) == 0) {
            void *servervalue = nullptr;
            const ss_events *evs = ws_conn_events(n, &servervalue);
            if (evs && evs->onclose)
                evs->onclose(servervalue, ws_handle_of(n->nodeid), __atomic_load_n(&c->puserdata, __ATOMIC_ACQUIRE));
            tree_node_set_errorflag(n, WS_ERRFLAG_BROKEN);
        }
        release_tree_node_copy(n);
    }
}

int prev_close(tree_node *node, void **)
{
    LUMV_LOGI("ws_socket_checksocket_prev_close errtype = %d nodeid = %d type = %d\n", tree_node_get_errorflag(node),
              (int)node->nodeid, node->type);
    return 0;
}

int end_close(tree_node *node, void **)
{
    ws_real_close(node);
    return 0;
}

void close_pass(ws_serviceinfo *svc)
{
    report_broken(svc);
    // Runs after the reports, so connections flagged a moment ago can be removed in this same
    // pass.
    tree_node_check_delete(svc->pservicenode, prev_close, end_close);
}

} // namespace

void *ws_accept_recv_thread(void *arg)
{
    auto *svc = static_cast<ws_serviceinfo *>(arg);
    LUMV_LOGI("ws_accept_recv_thread in\n");
    auto *buf = static_cast<uint8_t *>(ssystem_malloc(WS_RECV_BUF_SIZE));
    std::vector<tree_node *> nodes;
    std::vector<struct pollfd> fds;
    // Without a buffer the loop never starts and the thread ends at once.
    while (buf && !exiting(&svc->exitflag)) {
        receive_round(svc, buf, nodes, fds);
        release_all(nodes);
    }
    ssystem_free(buf);
    LUMV_LOGI("ws_accept_recv_thread exit\n");
    return nullptr;
}

void *ws_write_thread(void *arg)
{
    auto *svc = static_cast<ws_serviceinfo *>(arg);
    LUMV_LOGI("ws_write_thread in\n");
    std::vector<tree_node *> nodes;
    std::vector<struct pollfd> fds;
    while (!exiting(&svc->exitflag)) {
        write_round(svc, nodes, fds);
        release_all(nodes);
    }
    LUMV_LOGI("ws_write_thread exit\n");
    return nullptr;
}

void *ws_socket_checkclose_thread(void *arg)
{
    auto *svc = static_cast<ws_serviceinfo *>(arg);
    LUMV_LOGI("ws_socket_checkclose_thread in\n");
    while (!exiting(&svc->exitcloseflag)) {
        // After exitflag is set the regular passes stop, but the thread stays until exitcloseflag,
        // when it does the final clean-up below.
        if (!exiting(&svc->exitflag))
            close_pass(svc);
        system_select_sleep(0, WS_CLOSE_PERIOD_MS);
    }
    LUMV_LOGI("ws_socket_checkclose_thread a exit\n");
    // Connections already found broken still get their onclose here. Those that were healthy are
    // closed by the local flag on the root and raise nothing.
    report_broken(svc);
    tree_node_set_errorflag(svc->pservicenode, WS_ERRFLAG_LOCAL);
    tree_node_check_delete(svc->pservicenode, prev_close, end_close);
    // A caller still holding a connection keeps it alive; give it a moment.
    for (int i = 0; i < 50 && tree_node_get_soncounts(svc->pservicenode) > 0; ++i) {
        system_select_sleep(0, 10);
        tree_node_check_delete(svc->pservicenode, prev_close, end_close);
    }
    LUMV_LOGI("ws_socket_checkclose_thread b exit\n");
    return nullptr;
}
