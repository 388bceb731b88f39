/*
 * Runs the UDP transport as one process-wide service: it starts and stops the worker threads,
 * opens client and server sockets, and offers calls on open connections through a function table.
 * Each connection is a node in the service's tree, and callers hold a handle made from the node's
 * id, not a pointer. A call looks its node up, which takes a reference, works on the record in the
 * node's data and releases the reference before returning. Closing only flags a node; the close
 * thread tears it down later. Init must succeed before create can return a handle, and destroy
 * joins the threads before it frees the service.
 */
#include "udp_service.h"

#include <netinet/in.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lumv_log.h"
#include "ss_wrap.h"
#include "ssystem.h"
#include "ssystem_mem.h"
#include "udp_service_internal.h"

namespace {

// Held for the whole of init and destroy, thread joins included, so a concurrent init waits until
// a teardown has finished.
pthread_mutex_t lifecycle = PTHREAD_MUTEX_INITIALIZER;

// Wakes every lane, so that it sees the exit flag at once.
void wake_all(udp_serviceinfo *svc)
{
    for (udp_recv_lane &lane : svc->lanes)
        udp_lane_wake(&lane);
}

// Stops and joins the threads that were started: lanes first, then the
// update thread, then the close thread, which closes every connection.
void stop_threads(udp_serviceinfo *svc, int lanes, bool update, bool close)
{
    // Raised before the wake-up, so that a lane woken by it finds the flag already set. The
    // arguments say what was really started: if the third lane fails to start, lanes is 2 and only
    // lanes 0 and 1 are joined.
    __atomic_store_n(&svc->exitflag, 1, __ATOMIC_RELEASE);
    wake_all(svc);
    for (int i = 0; i < lanes; ++i)
        pthread_join(svc->lanes[i].thread, nullptr);
    if (update)
        pthread_join(svc->kcpsendthreadhandle, nullptr);
    // A second flag, raised only after the joins above, keeps the close thread from its final pass
    // while a lane or the update thread may still be using a connection.
    __atomic_store_n(&svc->exitcloseflag, 1, __ATOMIC_RELEASE);
    if (close)
        pthread_join(svc->checkclosethreadhandle, nullptr);
}

void free_service(udp_serviceinfo *svc)
{
    // No service thread may be running any more. A wakefd of -1 marks a lane whose eventfd was
    // never opened.
    tree_destroy(svc->pservicenode);
    for (udp_recv_lane &lane : svc->lanes)
        if (lane.wakefd >= 0)
            close(lane.wakefd);
    ssystem_free(svc);
}

// Starts the lanes, the update thread and the close thread; 0, or the
// failure's result with what was started stopped again.
int start_service(udp_serviceinfo *svc)
{
    // All eventfds exist before the first thread starts, so a later failure can wake any lane.
    // Those opened before a failure here are closed by free_service, not by this function.
    for (uint32_t i = 0; i < UDP_RECV_LANES; ++i) {
        svc->lanes[i].wakefd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (svc->lanes[i].wakefd < 0) {
            LUMV_LOGE("eventfd err\n");
            stop_threads(svc, 0, false, false);
            return -5;
        }
    }
    // Declared outside the loop because it doubles as the count of running lanes: a failure at
    // index n hands n to stop_threads, and after a full loop it equals UDP_RECV_LANES.
    int lanes = 0;
    for (; lanes < UDP_RECV_LANES; ++lanes) {
        if (pthread_create(&svc->lanes[lanes].thread, nullptr, udp_recvdata_thread, &svc->lanes[lanes]) != 0) {
            LUMV_LOGE("pthread_create err\n");
            stop_threads(svc, lanes, false, false);
            return -4;
        }
        // Named, so that a list of the process's threads shows the transport's.
        pthread_setname_np(svc->lanes[lanes].thread, "ss-udp-recv");
    }
    if (pthread_create(&svc->kcpsendthreadhandle, nullptr, streamkcp_send_thread, svc) != 0) {
        LUMV_LOGE("pthread_create err\n");
        stop_threads(svc, lanes, false, false);
        return -6;
    }
    // Linux accepts at most 15 characters for a thread name. A longer one makes the call fail,
    // which would go unnoticed because the result is ignored.
    pthread_setname_np(svc->kcpsendthreadhandle, "ss-kcp-send");
    if (pthread_create(&svc->checkclosethreadhandle, nullptr, udp_service_checkclose_thread, svc) != 0) {
        LUMV_LOGE("pthread_create err\n");
        stop_threads(svc, lanes, true, false);
        return -6;
    }
    pthread_setname_np(svc->checkclosethreadhandle, "ss-udp-close");
    return 0;
}

// Returns the handle, or null on failure. Until the node is added, each error path has to close
// the socket itself; afterwards socket and session belong to the node.
void *create_client(udp_serviceinfo *svc, const streams_serverconf *conf, const ss_events *evs)
{
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        LUMV_LOGE("ws_socket_connectserver err\n");
        return nullptr;
    }
    if (udp_socket_set_recv_send_buf(sock) != 0) {
        system_close_socket(sock);
        LUMV_LOGE("udp_socket_set_recv_send_buf failed \n");
        LUMV_LOGE("ws_socket_connectserver err\n");
        return nullptr;
    }
    // The socket only takes datagrams from the camera's address and port.
    struct sockaddr_in sa;
    udp_make_sockaddr(&sa, conf->ip, conf->port);
    // Connecting a UDP socket sends nothing, so success does not show that the camera is
    // reachable.
    if (connect(sock, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
        system_close_socket(sock);
        LUMV_LOGE("ws_socket_connectserver err\n");
        return nullptr;
    }

    // Login version 2 speaks KCP from its first message, so its session
    // exists before the node can be seen: nothing can open the connection
    // without it. Version 1 talks in plain datagrams until it is given a
    // session id.
    streams_kcp_sessioninfo *session = nullptr;
    if (conf->version >= 2) {
        session = streams_kcp_create(0);
        if (!session) {
            system_close_socket(sock);
            LUMV_LOGE("udp_service_create_streams_kcp err\n");
            return nullptr;
        }
    }
    udp_cli_conn_t rec;
    memset(&rec, 0, sizeof rec);
    if (evs)
        rec.evs = *evs;
    rec.client_sock = sock;
    rec.ip = conf->ip;
    rec.port = conf->port;
    // Version 1 has no session and is ready from the start. Version 2 enters the tree with ready
    // at 0 and is opened further down, once its output is bound.
    rec.ready = session == nullptr;
    rec.pstreamsession = session;
    rec.puserdata = conf->puserdata;
    uint32_t id = 0;
    // The record is a local variable, so later changes must go through the node's data and not
    // through rec.
    if (!tree_add_son(svc->pservicenode, &rec, sizeof rec, UDP_NODE_CLIENT, &id, 0)) {
        streams_kcp_delete(session);
        system_close_socket(sock);
        LUMV_LOGE("tree_add_son err\n");
        return nullptr;
    }
    // The optional hook runs when the node can already be found by its id, but for version 2 still
    // before ready is set.
    if (udp_service_client_added_hook)
        udp_service_client_added_hook(id);
    if (!session) {
        udp_service_wake_lane(svc, id);
        return udp_handle_of(id);
    }
    // The session's output names the node, whose id is known only now; the
    // connection opens once it is bound.
    tree_node *node = udp_service_find_node(udp_handle_of(id));
    if (!node)
        return nullptr;
    // Must come before the store to ready: the release order ensures that a thread which reads
    // ready as 1 with acquire also sees the bound output.
    streams_kcp_setparam(session, send_data_out, udp_handle_of(id));
    __atomic_store_n(&static_cast<udp_cli_conn_t *>(node->data)->ready, 1, __ATOMIC_RELEASE);
    release_tree_node_copy(node);
    udp_service_wake_lane(svc, id);
    return udp_handle_of(id);
}

// Adds the node first and opens the socket afterwards, the reverse of the client path. The
// reference taken below keeps the record valid while the socket is being set up.
void *create_server(udp_serviceinfo *svc, const streams_serviceconf *conf, const ss_events *evs)
{
    udp_server_info_t rec;
    memset(&rec, 0, sizeof rec);
    if (evs)
        rec.evs = *evs;
    // The node is visible before it has a socket, and 0 would be a valid descriptor after the
    // memset, so -1 stands for none yet.
    rec.sockethandle = -1;
    rec.puserdata = conf->puserdata;
    uint32_t id = 0;
    if (!tree_add_son(svc->pservicenode, &rec, sizeof rec, UDP_NODE_SERVER, &id, 0)) {
        LUMV_LOGE("tree_add_son err\n");
        return nullptr;
    }
    tree_node *node = udp_service_find_node(udp_handle_of(id));
    if (!node)
        return nullptr;
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // Each later step runs only while ok holds, so all failures meet in the single cleanup block
    // below.
    bool ok = sock >= 0;
    if (!ok)
        LUMV_LOGE("create socket failed\n");
    if (ok && udp_socket_set_recv_send_buf(sock) != 0) {
        LUMV_LOGE("udp_socket_set_recv_send_buf failed \n");
        ok = false;
    }
    if (ok) {
        struct sockaddr_in sa;
        memset(&sa, 0, sizeof sa);
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        sa.sin_port = htons(conf->port);
        if (bind(sock, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
            LUMV_LOGE("bind failed\n");
            ok = false;
        }
    }
    if (!ok) {
        if (sock >= 0)
            system_close_socket(sock);
        // The node is already in the tree, so it is flagged for the close pass instead of being
        // removed here. Its record still holds -1, which is why the socket had to be closed by
        // hand.
        tree_node_set_errorflag(node, 1);
        release_tree_node_copy(node);
        LUMV_LOGE("ws_socket_openserver err\n");
        return nullptr;
    }
    // Published only after bind succeeded, so a thread that sees a descriptor here never gets an
    // unbound socket. The lane is woken after that.
    __atomic_store_n(&static_cast<udp_server_info_t *>(node->data)->sockethandle, sock, __ATOMIC_RELEASE);
    release_tree_node_copy(node);
    udp_service_wake_lane(svc, id);
    return udp_handle_of(id);
}

// A referenced connection that is not flagged; else *err is -1 (unknown) or -2 (flagged).
tree_node *find_live_node(void *cli, int *err)
{
    // On success err is left at -1 as well, so callers may read it only when the result is null.
    // The caller owes a release only for a non-null result.
    tree_node *node = udp_service_find_node(cli);
    *err = -1;
    if (node && tree_node_get_errorflag(node) != 0) {
        release_tree_node_copy(node);
        *err = -2;
        return nullptr;
    }
    return node;
}

} // namespace

extern "C" {

// Returns 0 on success, -1 if the service already runs, -2 without memory, -3 without a tree, or
// the negative result of start_service.
int udp_service_init(void)
{
    pthread_mutex_lock(&lifecycle);
    if (pudpservice) {
        pthread_mutex_unlock(&lifecycle);
        return -1;
    }
    auto *svc = static_cast<udp_serviceinfo *>(ssystem_malloc(sizeof(udp_serviceinfo)));
    if (!svc) {
        pthread_mutex_unlock(&lifecycle);
        LUMV_LOGE("ssystem_malloc err\n");
        return -2;
    }
    memset(svc, 0, sizeof *svc);
    svc->pservicenode = tree_create();
    if (!svc->pservicenode) {
        ssystem_free(svc);
        pthread_mutex_unlock(&lifecycle);
        LUMV_LOGE("tree_create err\n");
        return -3;
    }
    // Has to cover all lanes before start_service: after the memset each wakefd is 0, and a failed
    // start would make free_service close descriptor 0.
    for (uint32_t i = 0; i < UDP_RECV_LANES; ++i) {
        svc->lanes[i].svc = svc;
        svc->lanes[i].index = i;
        svc->lanes[i].wakefd = -1;
    }
    // Published before the threads start, because their work can look the service up through this
    // pointer. A failed start withdraws it before the memory is freed.
    __atomic_store_n(&pudpservice, svc, __ATOMIC_RELEASE);
    const int ret = start_service(svc);
    if (ret != 0) {
        __atomic_store_n(&pudpservice, nullptr, __ATOMIC_RELEASE);
        free_service(svc);
    }
    pthread_mutex_unlock(&lifecycle);
    return ret;
}

// Without a running service this does nothing and also returns 0. Afterwards init can start a
// fresh service.
int udp_service_destroy(void)
{
    pthread_mutex_lock(&lifecycle);
    udp_serviceinfo *svc = pudpservice;
    if (svc) {
        // Threads end first; the close thread then closes every connection
        // (its last flush still finds the service).
        stop_threads(svc, UDP_RECV_LANES, true, true);
        __atomic_store_n(&pudpservice, nullptr, __ATOMIC_RELEASE);
        free_service(svc);
    }
    pthread_mutex_unlock(&lifecycle);
    return 0;
}

// The flag decides how conf is read: nonzero means streams_serviceconf, zero means
// streams_serverconf. The two names are easily confused, and the void pointer hides a mismatch
// from the compiler. A null evs leaves the events zeroed.
void *udp_service_create(int serverflag, void *conf, ss_events *evs)
{
    udp_serviceinfo *svc = __atomic_load_n(&pudpservice, __ATOMIC_ACQUIRE);
    if (!svc || !svc->pservicenode || !conf)
        return nullptr;
    if (serverflag)
        return create_server(svc, static_cast<const streams_serviceconf *>(conf), evs);
    return create_client(svc, static_cast<const streams_serverconf *>(conf), evs);
}

// Returns -1 for an unknown handle and -2 for a flagged one. Otherwise it returns 1, which does
// not confirm delivery, since the results of the send calls are not passed on. The last argument
// is ignored.
int udp_service_sendframe(void *cli, uint8_t channel, uint8_t streamtype, uint8_t frametype, uint8_t **bufs,
                          int *lens, int)
{
    int err = 0;
    tree_node *node = find_live_node(cli, &err);
    if (!node)
        return err;
    uint8_t *b[4] = {nullptr, nullptr, nullptr, nullptr};
    int l[4] = {0, 0, 0, 0};
    if (bufs && lens) {
        // Copies four entries from each array whatever the caller filled in, so both must have
        // room for four. If either array is null, all four parts count as empty.
        memcpy(b, bufs, sizeof b);
        memcpy(l, lens, sizeof l);
    }
    // With a session the frame goes out through KCP along with its channel and types. Without one,
    // the parts are joined into one plain datagram and those three values are not passed on.
    if (streams_kcp_sessioninfo *s = udp_node_session(node)) {
        streams_kcp_outdata(s, channel, streamtype, frametype, reinterpret_cast<char *>(b[0]),
                            reinterpret_cast<char *>(b[1]), reinterpret_cast<char *>(b[2]),
                            reinterpret_cast<char *>(b[3]), l[0], l[1], l[2], l[3]);
    } else if (node->type == UDP_NODE_CLIENT || node->type == UDP_NODE_PEER) {
        uint8_t *joined = nullptr;
        int len = udp_service_addpacket(b, l, &joined);
        if (joined) {
            // A peer always has a session; only a client gets here.
            auto *c = static_cast<udp_cli_conn_t *>(node->data);
            if (node->type == UDP_NODE_CLIENT)
                udp_service_senddata(c->client_sock, reinterpret_cast<char *>(joined), len, c->ip, c->port);
            ssystem_free(joined);
        }
    }
    release_tree_node_copy(node);
    return 1;
}

// Returns -1 only when a session could not be created. An unknown handle, a null sessionid and a
// node that keeps its present session all give 0.
int udp_service_set_security_ssession(void *cli, uint32_t *sessionid)
{
    tree_node *node = udp_service_find_node(cli);
    if (!node)
        return 0;
    int ret = 0;
    if (sessionid) {
        // Only the low 16 bits count: 0x12345 attaches session 0x2345.
        int r = udp_node_attach_session(node, (uint16_t)(*sessionid & 0xFFFFu));
        if (r == -1) {
            LUMV_LOGE("streams_kcp_create err\n");
            ret = -1;
        } else if (r == 1) {
            LUMV_LOGW("udp_service_set_security_ssession nodeid = %d keeps its session\n", (int)node->nodeid);
        }
    }
    release_tree_node_copy(node);
    return ret;
}

// Applies to peers only: -1 for an unknown handle, -2 for another node type. The session is passed
// on unchecked because a peer always has one.
int udp_service_open_receive(void *cli)
{
    tree_node *node = udp_service_find_node(cli);
    if (!node)
        return -1;
    int ret = -2;
    if (node->type == UDP_NODE_PEER) {
        streams_kcp_set_receive_limits(udp_node_session(node), STREAMS_KCP_WND, STREAM_EXFRAME_DEFAULT_MAXLEN);
        ret = 0;
    }
    release_tree_node_copy(node);
    return ret;
}

// Returns 0 once the node is flagged, not once it is gone. From then on sendframe answers -2 for
// this handle, and a repeated close still returns 0 while the node can be found.
int udp_service_close_client(void *cli)
{
    tree_node *node = udp_service_find_node(cli);
    if (!node)
        return -1;
    tree_node_set_errorflag(node, 1);
    // Its lane lets go of the socket at once, so the close pass can take it.
    udp_serviceinfo *svc = __atomic_load_n(&pudpservice, __ATOMIC_ACQUIRE);
    if (svc && node->type != UDP_NODE_PEER)
        udp_service_wake_lane(svc, node->nodeid);
    release_tree_node_copy(node);
    return 0;
}

// Works for server handles too, since closing accepts any node type.
int udp_service_delete(void *handle)
{
    return udp_service_close_client(handle);
}

int udp_service_bind_extdata(void *cli, void *value)
{
    tree_node *node = udp_service_find_node(cli);
    if (!node)
        return 0;
    // The user pointer sits in a different record for each node type, so the type must be checked
    // before the cast. The value replaces the one given in the configuration at creation.
    void **slot = nullptr;
    if (node->type == UDP_NODE_SERVER)
        slot = &static_cast<udp_server_info_t *>(node->data)->puserdata;
    else if (node->type == UDP_NODE_CLIENT)
        slot = &static_cast<udp_cli_conn_t *>(node->data)->puserdata;
    else if (node->type == UDP_NODE_PEER)
        slot = &static_cast<udp_server_cli_conn_t *>(node->data)->puserdata;
    if (slot)
        __atomic_store_n(slot, value, __ATOMIC_RELEASE);
    release_tree_node_copy(node);
    return 0;
}

// A server node also gives 0 but leaves ip and port untouched, so callers should set them
// beforehand. Either pointer may be null.
int udp_service_getaddress(void *cli, uint32_t *ip, uint16_t *port)
{
    tree_node *node = udp_service_find_node(cli);
    if (!node)
        return -1;
    uint32_t a = 0;
    uint16_t p = 0;
    bool known = true;
    if (node->type == UDP_NODE_CLIENT) {
        a = static_cast<udp_cli_conn_t *>(node->data)->ip;
        p = static_cast<udp_cli_conn_t *>(node->data)->port;
    } else if (node->type == UDP_NODE_PEER) {
        a = static_cast<udp_server_cli_conn_t *>(node->data)->ip;
        p = static_cast<udp_server_cli_conn_t *>(node->data)->port;
    } else {
        known = false;
    }
    if (known && ip)
        *ip = a;
    if (known && port)
        *port = p;
    release_tree_node_copy(node);
    return 0;
}

// A live node without a session returns 0 and writes none of the outputs, so 0 alone does not mean
// that they were filled.
int udp_service_getbuffer_info(void *cli, uint32_t *budget, uint32_t *waitlen, uint8_t *jamflag)
{
    int err = 0;
    tree_node *node = find_live_node(cli, &err);
    if (!node)
        return err;
    if (streams_kcp_sessioninfo *s = udp_node_session(node)) {
        int jam = 0;
        streams_kcp_getbuffer_info(s, budget, waitlen, &jam);
        // Compared with 0 before narrowing, because a bare cast to eight bits would turn a value
        // such as 256 into 0.
        if (jamflag)
            *jamflag = (uint8_t)(jam != 0);
    }
    release_tree_node_copy(node);
    return 0;
}

// Returns -1 for an unknown handle and -2 for anything but a peer. It uses the plain lookup, so a
// flagged peer can still be queried until it is removed.
int udp_service_getvideo_frameinfo(void *cli, streams_service_run_client_channelinfo *array, int capacity,
                                   int *count, uint8_t clearflag)
{
    tree_node *node = udp_service_find_node(cli);
    if (!node)
        return -1;
    int ret = 0;
    if (node->type != UDP_NODE_PEER)
        ret = -2;
    else if (streams_kcp_sessioninfo *s = udp_node_session(node))
        streams_kcp_get_videoframerare_info(s, array, capacity, count, clearflag);
    release_tree_node_copy(node);
    return ret;
}

// Fills in the transport's entries and leaves any other field of the table as it was. A null table
// is ignored, and the result is 0 either way.
int udp_service_socket_get_funtion(streams_wrap_function *t)
{
    if (!t)
        return 0;
    t->getclientinfo = udp_service_getaddress;
    t->getvideo_frameinfo = udp_service_getvideo_frameinfo;
    t->getbuffer_info = udp_service_getbuffer_info;
    t->sendframe = udp_service_sendframe;
    t->bind_extdata = udp_service_bind_extdata;
    t->set_security_ssession = udp_service_set_security_ssession;
    t->close_client = udp_service_close_client;
    t->open_receive = udp_service_open_receive;
    t->init = udp_service_init;
    t->create = udp_service_create;
    t->del = udp_service_delete;
    t->destroy = udp_service_destroy;
    return 0;
}

} // extern "C"
