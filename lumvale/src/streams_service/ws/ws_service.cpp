/*
 * Starts and stops the WebSocket service and carries out the calls made on its servers and
 * connections. ws_socket_init publishes one service in pwsservice and runs a receive, a writer and
 * a close thread on it; ws_socket_destroy ends them in a fixed order. A call with a handle looks
 * up a referenced node in the service's tree, works on the server or connection behind it and
 * gives the reference back before it returns. Outgoing frames are put in the connection's buffer,
 * after which the writer thread is woken through an eventfd. ws_socket_get_funtion hands these
 * calls out as a table.
 */
#include "ws_service.h"

#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "lumv_log.h"
#include "ssystem.h"
#include "ssystem_mem.h"
#include "ws_service_internal.h"

// The one running service, or null. init and stop_service change it with release stores while
// lifecycle is held; readers without that lock load it with acquire, so that they see the fields
// filled in before it was published.
ws_serviceinfo *pwsservice = nullptr;

namespace {

// Makes init and destroy exclude each other. It is held while the threads are joined, so a service
// thread that waited for it during a stop would never end, and the join would hang.
pthread_mutex_t lifecycle = PTHREAD_MUTEX_INITIALIZER;

// Joins what was started (count in order: receive, writer, close), lets the
// close thread empty the tree, then frees the service.
void stop_service(ws_serviceinfo *svc, int started)
{
    __atomic_store_n(&svc->exitflag, 1, __ATOMIC_RELEASE);
    if (started > 0)
        pthread_join(svc->threadhandle, nullptr);
    if (started > 1)
        pthread_join(svc->writethreadhandle, nullptr);
    // The close thread has a flag of its own because it must outlast the other two: it is told to
    // finish only when nothing receives or writes any more.
    __atomic_store_n(&svc->exitcloseflag, 1, __ATOMIC_RELEASE);
    if (started > 2)
        pthread_join(svc->checkthreadhandle, nullptr);
    // Cleared after the joins, so that ws_find_node and ws_wake_writer still find the service
    // while the threads wind down, and before the memory behind it is freed.
    __atomic_store_n(&pwsservice, nullptr, __ATOMIC_RELEASE);
    tree_destroy(svc->pservicenode);
    if (svc->wakefd >= 0)
        close(svc->wakefd);
    ssystem_free(svc);
}

// A referenced connection that is not closing; else *err is -1 (unknown) or -2.
tree_node *find_live_conn(void *handle, int *err)
{
    // *err becomes -1 even when a node is found, so it means something only after a null result. A
    // server node can be returned too, so callers still check ws_conn_of.
    tree_node *node = ws_find_node(handle);
    *err = -1;
    if (node && ws_conn_closing(node)) {
        release_tree_node_copy(node);
        *err = -2;
        return nullptr;
    }
    return node;
}

} // namespace

// The node comes with a reference that the caller must give back with release_tree_node_copy on
// every path. A closing node is returned as well; find_live_conn is the variant that refuses it.
tree_node *ws_find_node(void *handle)
{
    ws_serviceinfo *svc = __atomic_load_n(&pwsservice, __ATOMIC_ACQUIRE);
    if (!svc || !svc->pservicenode || ws_id_of(handle) == 0)
        return nullptr;
    tree_node *node = find_tree_node_copy(svc->pservicenode, ws_id_of(handle));
    // Nodes without data are refused here, so callers may cast node->data by its type without a
    // null test.
    if (node && (node->type == TREE_ROOT_TYPE || !node->data)) {
        release_tree_node_copy(node);
        return nullptr;
    }
    return node;
}

ws_conn_t *ws_conn_of(tree_node *node)
{
    // The type decides what data points to: clients and accepted peers hold a ws_conn_t, servers a
    // ws_server_info_t. Casting without this test would read one struct as the other.
    if (!node || (node->type != WS_NODE_CLIENT && node->type != WS_NODE_PEER))
        return nullptr;
    return static_cast<ws_conn_t *>(node->data);
}

ws_server_info_t *ws_server_of(tree_node *node)
{
    if (!node || node->type != WS_NODE_SERVER)
        return nullptr;
    return static_cast<ws_server_info_t *>(node->data);
}

int ws_conn_closing(tree_node *node)
{
    // Two marks count as closing: the error flag on the node, which ws_close_client sets, and the
    // connection's own brokenflag. A server node has only the first.
    if (tree_node_get_errorflag(node) != 0)
        return 1;
    ws_conn_t *c = ws_conn_of(node);
    return c && __atomic_load_n(&c->brokenflag, __ATOMIC_ACQUIRE) != 0;
}

void ws_conn_set_broken(tree_node *node, const char *why, int err)
{
    ws_conn_t *c = ws_conn_of(node);
    if (!c)
        return;
    uint8_t expected = 0;
    // Only the change from 0 succeeds, so when two threads report a failure at once, one of them
    // logs its reason and the other leaves the flag as it is.
    if (__atomic_compare_exchange_n(&c->brokenflag, &expected, WS_ERRFLAG_BROKEN, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE))
        LUMV_LOGI("ws connection broken nodeid = %d %s err = %d\n", (int)node->nodeid, why, err);
}

const ss_events *ws_conn_events(tree_node *node, void **servervalue)
{
    *servervalue = nullptr;
    if (node->type == WS_NODE_CLIENT)
        return &static_cast<ws_conn_t *>(node->data)->evs;
    // A peer has no events of its own here: they and the user value come from the server node
    // above it. The result is null when the parent is not a server, so callers must check it.
    ws_server_info_t *s = ws_server_of(node->parent);
    if (!s)
        return nullptr;
    *servervalue = __atomic_load_n(&s->puserdata, __ATOMIC_ACQUIRE);
    return &s->evs;
}

void ws_wake_writer(void)
{
    ws_serviceinfo *svc = __atomic_load_n(&pwsservice, __ATOMIC_ACQUIRE);
    if (!svc || svc->wakefd < 0)
        return;
    // An eventfd takes a number of 8 bytes and adds it to its counter, so several wakes before the
    // next read merge into one. The descriptor is non-blocking, so the caller never waits here.
    uint64_t one = 1;
    ssize_t r = write(svc->wakefd, &one, sizeof one);
    (void)r; // a full counter already wakes the writer
}

int ws_close_code_valid(uint16_t code)
{
    // RFC 6455, 7.4: 1004, 1005, 1006 and 1015 are never sent; 1016 to
    // 2999 are reserved; 3000 to 4999 belong to applications.
    return (code >= 1000 && code <= 1014 && code != 1004 && code != 1005 && code != 1006) ||
           (code >= 3000 && code <= 4999);
}

void ws_conn_queue_close(tree_node *node, uint16_t code)
{
    ws_conn_t *c = ws_conn_of(node);
    if (!c || __atomic_load_n(&c->state, __ATOMIC_ACQUIRE) != WS_STATE_NORMAL)
        return;
    // A code that may not go on the wire (1005 "none", 1006 "broken", 1015
    // "TLS") becomes a close without a code.
    if (code != 0 && !ws_close_code_valid(code))
        code = 0;
    // The code goes out high byte first: 1000 is 0x03E8 and becomes 03 E8. Code 0 sends an empty
    // payload instead of two zero bytes.
    uint8_t payload[2] = {(uint8_t)(code >> 8), (uint8_t)code};
    ws_buffer_indata_control(c->ppwsbuf, WS_CLOSING_FRAME, payload, code ? 2 : 0, node->type == WS_NODE_CLIENT);
    ws_wake_writer();
}

extern "C" {

int ws_socket_init(void)
{
    pthread_mutex_lock(&lifecycle);
    if (pwsservice) {
        pthread_mutex_unlock(&lifecycle);
        return -1;
    }
    auto *svc = static_cast<ws_serviceinfo *>(ssystem_malloc(sizeof(ws_serviceinfo)));
    if (!svc) {
        pthread_mutex_unlock(&lifecycle);
        LUMV_LOGE("ssystem_malloc err\n");
        return -2;
    }
    memset(svc, 0, sizeof *svc);
    svc->wakefd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    svc->pservicenode = tree_create();
    if (!svc->pservicenode) {
        if (svc->wakefd >= 0)
            close(svc->wakefd);
        ssystem_free(svc);
        pthread_mutex_unlock(&lifecycle);
        LUMV_LOGE("tree_create err\n");
        return -3;
    }
    // Published before the first thread starts, so that helpers which load pwsservice already work
    // when a thread calls them.
    __atomic_store_n(&pwsservice, svc, __ATOMIC_RELEASE);

    int started = 0;
    int ret = 0;
    // Each ++started counts the thread created just before, ahead of trying the next one. If the
    // writer cannot be created, started is 1 and ret is -5, and stop_service joins the receive
    // thread alone.
    if (pthread_create(&svc->threadhandle, nullptr, ws_accept_recv_thread, svc) != 0) {
        LUMV_LOGE("accept_recv_thread err \n");
        ret = -4;
    } else if (++started, pthread_create(&svc->writethreadhandle, nullptr, ws_write_thread, svc) != 0) {
        ret = -5;
    } else if (++started, pthread_create(&svc->checkthreadhandle, nullptr, ws_socket_checkclose_thread, svc) != 0) {
        ret = -6;
    } else {
        ++started;
    }
    if (ret != 0) {
        LUMV_LOGE("pthread_create err\n");
        // This also clears pwsservice and frees svc, so svc must not be used afterwards and a
        // later init can start afresh.
        stop_service(svc, started);
    } else {
        // Named, so that a list of the process's threads shows the transport's.
        pthread_setname_np(svc->threadhandle, "ss-ws-recv");
        pthread_setname_np(svc->writethreadhandle, "ss-ws-write");
        pthread_setname_np(svc->checkthreadhandle, "ss-ws-close");
    }
    pthread_mutex_unlock(&lifecycle);
    return ret;
}

int ws_socket_destroy(void)
{
    pthread_mutex_lock(&lifecycle);
    // A service seen under the lock has all three threads, because a failed init removes its own
    // before unlocking; that is why 3 is right below.
    if (ws_serviceinfo *svc = pwsservice) {
        // The close thread closes every connection after the other two ended.
        stop_service(svc, 3);
    }
    pthread_mutex_unlock(&lifecycle);
    return 0;
}

void *ws_socket_create(int serverflag, void *conf, ss_events *evs)
{
    ws_serviceinfo *svc = __atomic_load_n(&pwsservice, __ATOMIC_ACQUIRE);
    if (!svc || !conf)
        return nullptr;
    // conf carries no type of its own: serverflag alone decides which struct it is read as, so the
    // two must agree.
    if (serverflag)
        return ws_create_server(svc, static_cast<const streams_serviceconf *>(conf), evs);
    return ws_create_client(svc, static_cast<const streams_serverconf *>(conf), evs);
}

// Gives 1 when the frame was queued, 2 when the buffer did not take it, -1 for an unknown handle,
// -2 for a closing one and -3 before the handshake is done or for a server handle.
int ws_sendframe(void *handle, uint8_t channel, uint8_t streamtype, uint8_t frametype, uint8_t **bufs, int *lens,
                 int datatype)
{
    int err = 0;
    tree_node *node = find_live_conn(handle, &err);
    if (!node)
        return err;
    ws_conn_t *c = ws_conn_of(node);
    int ret = 1;
    if (!c || __atomic_load_n(&c->state, __ATOMIC_ACQUIRE) != WS_STATE_NORMAL) {
        ret = -3; // a frame must not go out before the handshake
    } else {
        uint8_t *b[4] = {nullptr, nullptr, nullptr, nullptr};
        int l[4] = {0, 0, 0, 0};
        if (bufs && lens) {
            // Four entries are copied whatever the frame uses, so both arrays must have four;
            // unused ones are null and 0. If either array is missing, all four stay empty.
            memcpy(b, bufs, sizeof b);
            memcpy(l, lens, sizeof l);
        }
        // Clients mask every frame (RFC 6455 servers close on unmasked ones).
        int r = ws_buffer_indata(c->ppwsbuf, channel, streamtype, frametype, b, l, datatype,
                                 node->type == WS_NODE_CLIENT);
        if (r != 0) {
            LUMV_LOGE("ws_buffer_indata err ret = %d\n", r);
            ret = 2;
        } else {
            ws_wake_writer();
        }
    }
    release_tree_node_copy(node);
    return ret;
}

// Only the pointer is stored, so what it points to must live as long as it may be read. A value
// bound to a server is what ws_conn_events returns for its peers.
int ws_socket_bind_extdata(void *handle, void *value)
{
    tree_node *node = ws_find_node(handle);
    if (!node)
        return -1;
    if (ws_server_info_t *s = ws_server_of(node))
        __atomic_store_n(&s->puserdata, value, __ATOMIC_RELEASE);
    else if (ws_conn_t *c = ws_conn_of(node))
        __atomic_store_n(&c->puserdata, value, __ATOMIC_RELEASE);
    release_tree_node_copy(node);
    return 0;
}

int ws_close_client(void *handle)
{
    tree_node *node = ws_find_node(handle);
    if (!node)
        return -1;
    // The close frame is queued before the flag is set, and only if the connection is not closing
    // yet, so a second call adds no second frame. Once flagged, ws_sendframe refuses the handle
    // with -2.
    if (tree_node_get_errorflag(node) == 0 && !ws_conn_closing(node))
        ws_conn_queue_close(node, WS_CLOSE_NORMAL);
    tree_node_set_errorflag(node, WS_ERRFLAG_LOCAL);
    release_tree_node_copy(node);
    return 0;
}

int ws_socket_delete(void *handle)
{
    // Nothing is freed here: the node is only marked and stays in the tree when this returns.
    return ws_close_client(handle);
}

int ws_getaddress(void *handle, uint32_t *ip, uint16_t *port)
{
    tree_node *node = ws_find_node(handle);
    if (!node)
        return -1;
    int ret = -2;
    // Only accepted peers report an address; clients and servers give -2. The lookup does not
    // refuse closing nodes, so the address can still be asked for while a connection ends.
    if (node->type == WS_NODE_PEER) {
        ws_conn_t *c = ws_conn_of(node);
        if (ip)
            *ip = c->ip;
        if (port)
            *port = c->port;
        ret = 0;
    }
    release_tree_node_copy(node);
    return ret;
}

int ws_getbuffer_info(void *handle, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag)
{
    int err = 0;
    // Unlike the address, the buffer state is refused with -2 once the connection is closing.
    tree_node *node = find_live_conn(handle, &err);
    if (!node)
        return err;
    if (ws_conn_t *c = ws_conn_of(node))
        ws_buffer_get_buffer_info(c->ppwsbuf, budget, waitlen, jamflag);
    release_tree_node_copy(node);
    return 0;
}

int ws_getvideo_frameinfo(void *handle, streams_service_run_client_channelinfo *array, int capacity, int *count,
                          uint8_t clearflag)
{
    tree_node *node = ws_find_node(handle);
    if (!node)
        return -1;
    int ret = -2;
    if (node->type == WS_NODE_PEER) {
        // ws_conn_of cannot return null here: the type was just tested and ws_find_node refuses
        // nodes without data.
        ws_buffer_get_videoframerare_info(ws_conn_of(node)->ppwsbuf, array, capacity, count, clearflag);
        ret = 0;
    }
    release_tree_node_copy(node);
    return ret;
}

int ws_socket_get_funtion(streams_wrap_function *t)
{
    if (!t)
        return 0;
    t->getclientinfo = ws_getaddress;
    t->getvideo_frameinfo = ws_getvideo_frameinfo;
    t->getbuffer_info = ws_getbuffer_info;
    t->sendframe = ws_sendframe;
    t->bind_extdata = ws_socket_bind_extdata;
    // The only entry set to null, so users of the table must test it before calling.
    t->set_security_ssession = nullptr; // no transport sessions over TCP
    t->close_client = ws_close_client;
    t->init = ws_socket_init;
    t->create = ws_socket_create;
    t->del = ws_socket_delete;
    t->destroy = ws_socket_destroy;
    return 0;
}

} // extern "C"
