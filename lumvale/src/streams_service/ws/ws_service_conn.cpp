// Connections of the WebSocket transport: creating client connections and
// servers, accepting peers, the opening handshake, frame delivery and the
// last close of a socket.
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "lumv_log.h"
#include "ssystem.h"
#include "ssystem_mem.h"
#include "ws_service_internal.h"

namespace {

// Accepted per readable server socket in one round.
constexpr int kAcceptPerRound = 64;
// Unread input drained before a socket closes (unread input turns the close into a reset).
constexpr int kCloseDrainBytes = 256 * 1024;

// Buffers, non-blocking mode and no send delay for small frames; 0 or errno.
int set_socket_options(int sock)
{
    int size = WS_SOCKET_BUF_SIZE;
    int one = 1;
    // The chain stops at the first call that fails, so errno still belongs to that call when it is
    // returned. The socket stays open on failure and the caller has to close it.
    if (setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0 ||
        setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0 ||
        setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) != 0)
        return errno;
    return 0;
}

int deal_onewsframe(wsframe_wrapinfo *info, void *puserdata, uint8_t *payload, uint32_t len, int opcode);

// A connection record with its parser and queue; false when memory runs out.
bool make_conn(ws_conn_t *rec, int sock, uint32_t ip, uint16_t port, bool client)
{
    // Zeroing first leaves parts that are not created yet as null pointers, so free_conn_parts can
    // run on a record that make_conn gave up on halfway. It also gives peers empty events of their
    // own.
    memset(rec, 0, sizeof *rec);
    rec->client_sock = sock;
    rec->ip = ip;
    rec->port = port;
    // 0: the frame extractor's maximum.
    rec->pwsframe_deal = wsframe_wrap_create(0, deal_onewsframe, nullptr);
    if (!rec->pwsframe_deal)
        LUMV_LOGE("wsframe_wrap_create err\n");
    // A server reads masked frames only, a client unmasked ones only.
    wsframe_wrap_set_mask_rule(rec->pwsframe_deal, client ? WS_MASK_FORBIDDEN : WS_MASK_REQUIRED);
    // The queue is created only when the parser exists, so a non-null queue proves both and the
    // return value needs to test just that one pointer.
    rec->ppwsbuf = rec->pwsframe_deal ? ws_buffer_create() : nullptr;
    if (rec->pwsframe_deal && !rec->ppwsbuf)
        LUMV_LOGE("ws_buffer_create err\n");
    return rec->ppwsbuf != nullptr;
}

// Releases what the connection record owns: parser, queue and collected handshake bytes. The
// socket is not touched, so callers close it themselves.
void free_conn_parts(ws_conn_t *c)
{
    wsframe_wrap_delete(c->pwsframe_deal);
    c->pwsframe_deal = nullptr;
    ws_buffer_delete(c->ppwsbuf);
    c->ppwsbuf = nullptr;
    ssystem_free(c->hsbuf);
    c->hsbuf = nullptr;
}

// Queues the client's request and starts the handshake clock; false when it
// cannot be built.
bool queue_request(ws_conn_t *c)
{
    char req[WS_HANDSHAKE_TEXT_SIZE];
    // The call also fills c->key, which handshake_in later needs to check the server's answer. The
    // request therefore has to be built before the receive thread can treat the connection as
    // opening.
    int len = wpparser_client_get_requestkeystr(c->ip, c->port, req, sizeof req, c->key);
    if (len < 0 || ws_buffer_indata_easy(c->ppwsbuf, reinterpret_cast<uint8_t *>(req), (uint32_t)len) != 0)
        return false;
    // check_handshake_time measures from this tick. ws_connected stores the opening state only
    // after it, so a thread that sees that state also sees a valid start time.
    __atomic_store_n(&c->hsstart, system_get_cur_msec_timestamp(), __ATOMIC_RELEASE);
    return true;
}

void log_handshake_failure(int ret, const char *data, int len)
{
    // Room for four output characters per logged byte and a terminator: 256 * 4 + 1 = 1025.
    char text[WS_LOG_BYTES_MAX * 4 + 1];
    int n = ws_log_text(data, len, WS_LOG_BYTES_MAX, text, sizeof text);
    LUMV_LOGW("wpparser_client_checkhandshake_response onclose ret = %d pdatabuf= %.*s\n", ret, n, text);
}

// Runs after the state became WS_STATE_NORMAL, so the handler may already send frames on the
// handle it receives. For a peer the events and the first argument come from its server.
void raise_open(tree_node *node)
{
    void *servervalue = nullptr;
    const ss_events *evs = ws_conn_events(node, &servervalue);
    if (evs && evs->onopen)
        evs->onopen(servervalue, ws_handle_of(node->nodeid),
                    __atomic_load_n(&ws_conn_of(node)->puserdata, __ATOMIC_ACQUIRE));
}

// Hands bytes of an open connection to its frame parser.
void feed(tree_node *node, uint8_t *data, uint32_t len)
{
    ws_conn_t *c = ws_conn_of(node);
    // The closing test matters after a handshake too: the onopen handler may have closed the
    // connection before the left-over bytes get here.
    if (len == 0 || ws_conn_closing(node))
        return;
    // The parser was created before the node existed, with a null user value, so the node is set
    // before parsing; deal_onewsframe reads it back.
    c->pwsframe_deal->puserdata = node; // the parser is the receive thread's
    int r = wsframe_wrap_in_stream(c->pwsframe_deal, data, len);
    if (r == WSFRAME_REFUSED) {
        // The close frame is queued before the connection is marked broken. Once marked, the
        // writer no longer picks it and the close thread may take it at any moment, so a later
        // frame could miss the last send in ws_real_close.
        ws_conn_queue_close(node, c->pwsframe_deal->closecode);
        ws_conn_set_broken(node, "frame refused", c->pwsframe_deal->closecode);
    } else if (r == WSFRAME_NO_MEMORY) {
        ws_conn_set_broken(node, "no memory", 0);
    }
}

// Handshake bytes of a client connection or peer, collected across reads.
void handshake_in(tree_node *node, uint8_t *data, int n)
{
    ws_conn_t *c = ws_conn_of(node);
    if (!c->hsbuf) {
        c->hsbuf = static_cast<char *>(ssystem_malloc(WS_HANDSHAKE_MAX));
        if (!c->hsbuf) {
            ws_conn_set_broken(node, "no memory", 0);
            return;
        }
    }
    const int room = WS_HANDSHAKE_MAX - c->hslen;
    // Bytes that do not fit stay in data and are used at the end. With 100 bytes of room and 300
    // read, 100 are copied here; if the handshake ends within them, the other 200 are fed to the
    // parser as frames.
    const int take = n < room ? n : room;
    memcpy(c->hsbuf + c->hslen, data, (size_t)take);
    c->hslen += take;

    int ret = -1;
    int offset = 0;
    char answer[WS_HANDSHAKE_TEXT_SIZE];
    int answerlen = 0;
    if (node->type == WS_NODE_CLIENT)
        ret = wpparser_client_checkhandshake_response(c->hsbuf, c->hslen, c->key, &offset);
    else
        ret = wpparser_checkhandshake_response(c->hsbuf, c->hslen, answer, sizeof answer, &answerlen, &offset);
    // Waiting makes sense only while there is room for more. With a full buffer the same -1 falls
    // through and counts as a failed handshake, so an endless header cannot keep the connection
    // waiting.
    if (ret == -1 && c->hslen < WS_HANDSHAKE_MAX)
        return; // the empty line has not come yet
    // The collected bytes stay in hsbuf on failure; free_conn_parts releases them when the
    // connection is really closed.
    if (ret != 0) {
        log_handshake_failure(ret, c->hsbuf, c->hslen);
        // A client that did not ask as RFC 6455 asks is told so; the answer
        // goes out when the socket closes.
        if (node->type == WS_NODE_PEER) {
            static const char kBadRequest[] = "HTTP/1.1 400 Bad Request\r\nSec-WebSocket-Version: 13\r\n"
                                               "Content-Length: 0\r\nConnection: close\r\n\r\n";
            // Queued before the connection is marked broken, since ws_real_close makes the last
            // send. The -1 leaves out the string's terminating zero.
            ws_buffer_indata_easy(c->ppwsbuf, reinterpret_cast<const uint8_t *>(kBadRequest),
                                  (uint32_t)(sizeof kBadRequest - 1));
        }
        ws_conn_set_broken(node, "handshake", ret);
        return;
    }
    // The answer goes before anything the owner sends from onopen.
    if (node->type == WS_NODE_PEER) {
        if (ws_buffer_indata_easy(c->ppwsbuf, reinterpret_cast<uint8_t *>(answer), (uint32_t)answerlen) != 0) {
            ws_conn_set_broken(node, "no memory", 0);
            return;
        }
        ws_wake_writer();
    }
    // Stored only after the answer is in the queue: other threads may send frames once they see
    // this state, and those must come behind the answer. It also has to precede onopen, because
    // sending is refused until the handshake has finished.
    __atomic_store_n(&c->state, (uint8_t)WS_STATE_NORMAL, __ATOMIC_RELEASE);
    raise_open(node);
    // Bytes after the empty line are frames already.
    char *hs = c->hsbuf;
    const int hslen = c->hslen;
    // The buffer is detached from the record, so this function alone frees it, after the parser
    // has read the rest of it.
    c->hsbuf = nullptr;
    c->hslen = 0;
    // The two calls keep stream order: first what follows the empty line in the collected bytes,
    // then what did not fit. With 500 bytes collected and an offset of 480, 20 bytes go in first;
    // the second call gets 0 bytes and returns at once if all input had fitted.
    feed(node, reinterpret_cast<uint8_t *>(hs) + offset, (uint32_t)(hslen - offset));
    feed(node, data + take, (uint32_t)(n - take));
    ssystem_free(hs);
}

// The parser's callback for one frame, run on the receive thread. It returns 0 to go on and -1
// when the connection is closing, so frames parsed after a close frame raise no onmessage.
int deal_onewsframe(wsframe_wrapinfo *, void *puserdata, uint8_t *payload, uint32_t len, int opcode)
{
    auto *node = static_cast<tree_node *>(puserdata);
    ws_conn_t *c = ws_conn_of(node);
    if (!c || ws_conn_closing(node))
        return -1;
    // Matches the rule set in make_conn: a client masks what it sends, a server does not, and each
    // end refuses frames that break this.
    const int mask = node->type == WS_NODE_CLIENT;
    switch (opcode) {
    case WS_TEXT_FRAME:
    case WS_BINARY_FRAME: {
        void *servervalue = nullptr;
        const ss_events *evs = ws_conn_events(node, &servervalue);
        // The handler runs on the receive thread, which serves the connections one after another,
        // so a slow handler delays input and accepts for the others too.
        if (evs && evs->onmessage)
            evs->onmessage(servervalue, ws_handle_of(node->nodeid), __atomic_load_n(&c->puserdata, __ATOMIC_ACQUIRE),
                           0, payload, len, opcode);
        return 0;
    }
    case WS_CLOSING_FRAME: {
        LUMV_LOGI("frameType onclose\n");
        // The answer echoes a valid status code, as RFC 6455 asks; a code
        // that may not be sent, a one-byte body or a reason that is not
        // UTF-8 is a protocol error of the peer.
        uint16_t code = len >= 2 ? (uint16_t)(payload[0] << 8 | payload[1]) : 0;
        if (len == 1 || (len >= 2 && !ws_close_code_valid(code)))
            code = WS_CLOSE_PROTOCOL_ERROR;
        else if (len > 2 && !ws_utf8_valid(payload + 2, len - 2))
            code = WS_CLOSE_INVALID_DATA;
        ws_conn_queue_close(node, code);
        ws_conn_set_broken(node, "close frame", code);
        return -1;
    }
    case WS_PING_FRAME:
        // Only -2 ends the connection. Other results keep it open and just wake the writer.
        if (ws_buffer_indata_control(c->ppwsbuf, WS_PONG_FRAME, payload, len, mask) == -2) {
            // A peer that sends pings faster than it reads their answers:
            // what is queued goes first, then the close.
            ws_conn_queue_close(node, WS_CLOSE_POLICY);
            ws_conn_set_broken(node, "pongs over the send budget", WS_CLOSE_POLICY);
            return -1;
        }
        ws_wake_writer();
        return 0;
    default: // pong
        return 0;
    }
}

} // namespace

void *ws_create_client(ws_serviceinfo *svc, const streams_serverconf *conf, const ss_events *evs)
{
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        LUMV_LOGE("ws_socket_connectserver err\n");
        return nullptr;
    }
    int err = set_socket_options(sock);
    if (err != 0) {
        LUMV_LOGE("ws_socket_set_recv_send_buf_noblock err = %d\n", err);
        system_close_socket(sock);
        LUMV_LOGE("ws_socket_connectserver err\n");
        return nullptr;
    }
    struct sockaddr_in sa;
    system_make_sockaddr(&sa, conf->ip, conf->port);
    // A non-blocking connect normally ends in EINPROGRESS. The writer thread then waits for the
    // socket to become writable and ws_connected finishes the work; an immediate success skips
    // that step.
    const bool now = connect(sock, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) == 0;
    if (!now && errno != EINPROGRESS) {
        LUMV_LOGE("connect err = %d\n", errno);
        system_close_socket(sock);
        LUMV_LOGE("ws_socket_connectserver err\n");
        return nullptr;
    }
    ws_conn_t rec;
    bool ok = make_conn(&rec, sock, conf->ip, conf->port, true);
    if (ok) {
        if (evs)
            rec.evs = *evs;
        rec.puserdata = conf->puserdata;
        // The state decides who queues the request. WS_STATE_INIT leaves it to ws_connected, while
        // WS_STATE_OPENING means it is queued on the next line, as the writer calls ws_connected
        // for the first state only.
        rec.state = now ? WS_STATE_OPENING : WS_STATE_INIT;
        ok = !now || queue_request(&rec);
    }
    uint32_t id = 0;
    // Adding the node shows it to the service threads, so key, state and queued request must be
    // complete by now. From here on the node owns socket and parts, and ws_real_close releases
    // them; if adding fails, they are released below.
    if (ok && !tree_add_son(svc->pservicenode, &rec, sizeof rec, WS_NODE_CLIENT, &id, 0)) {
        LUMV_LOGE("tree_add_son err\n");
        ok = false;
    }
    if (!ok) {
        free_conn_parts(&rec);
        system_close_socket(sock);
        LUMV_LOGE("ws_socket_connectserver err\n");
        return nullptr;
    }
    // The writer may be polling a set without this socket; the wake makes it collect again at once
    // instead of after its wait of up to 10 ms.
    ws_wake_writer();
    return ws_handle_of(id);
}

void *ws_create_server(ws_serviceinfo *svc, const streams_serviceconf *conf, const ss_events *evs)
{
    ws_server_info_t rec;
    memset(&rec, 0, sizeof rec);
    if (evs)
        rec.evs = *evs;
    // -1 means not listening yet. The receive thread can see the node as soon as it is added, and
    // poll ignores a negative descriptor.
    rec.sockethandle = -1;
    rec.puserdata = conf->puserdata;
    uint32_t id = 0;
    if (!tree_add_son(svc->pservicenode, &rec, sizeof rec, WS_NODE_SERVER, &id, 0)) {
        LUMV_LOGE("tree_add_son err\n");
        return nullptr;
    }
    // The find takes a reference, so each path below has to release it.
    tree_node *node = ws_find_node(ws_handle_of(id));
    if (!node)
        return nullptr;
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    bool ok = sock >= 0;
    if (!ok)
        LUMV_LOGE("create socket failed\n");
    int one = 1;
    // Lets the port be bound again while connections of an earlier server still linger in
    // TIME_WAIT.
    if (ok && setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) {
        LUMV_LOGE("setsockopt err\n");
        ok = false;
    }
    if (ok) {
        struct sockaddr_in sa;
        system_make_sockaddr(&sa, 0, conf->port); // any local address
        if (bind(sock, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0) {
            LUMV_LOGE("bind failed\n");
            ok = false;
        } else {
            char text[16];
            system_inet_ntop(0, text, sizeof text);
            LUMV_LOGI("server port: %s:%d\n", text, (int)conf->port);
        }
    }
    if (ok && listen(sock, WS_LISTEN_BACKLOG) != 0) {
        LUMV_LOGE("listen failed\n");
        ok = false;
    }
    if (!ok) {
        if (sock >= 0)
            system_close_socket(sock);
        // The node is in the tree already, so it is flagged for the close pass instead of being
        // freed here. Its sockethandle is still -1, so the socket closed above is not closed
        // twice.
        tree_node_set_errorflag(node, WS_ERRFLAG_LOCAL);
        release_tree_node_copy(node);
        LUMV_LOGE("ws_socket_openserver err\n");
        return nullptr;
    }
    // Published only once listen has succeeded, since from this store on the receive thread polls
    // and accepts on it.
    __atomic_store_n(&ws_server_of(node)->sockethandle, sock, __ATOMIC_RELEASE);
    release_tree_node_copy(node);
    return ws_handle_of(id);
}

void ws_accept_peers(ws_serviceinfo *, tree_node *server)
{
    ws_server_info_t *s = ws_server_of(server);
    const int lsock = s ? __atomic_load_n(&s->sockethandle, __ATOMIC_ACQUIRE) : -1;
    // The limit keeps a busy server from holding up the receive thread. Connections left in the
    // backlog make the socket readable again in the next round.
    for (int i = 0; lsock >= 0 && i < kAcceptPerRound; ++i) {
        struct sockaddr_in sa;
        socklen_t salen = sizeof sa;
        int sock = accept4(lsock, reinterpret_cast<struct sockaddr *>(&sa), &salen, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (sock < 0) {
            // EAGAIN just says that the backlog is empty, which is how the loop usually ends, so
            // it is not logged.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                LUMV_LOGE("accept failed\n");
            return;
        }
        int err = set_socket_options(sock);
        ws_conn_t rec;
        uint32_t ip = 0;
        uint16_t port = 0;
        system_read_sockaddr(&sa, &ip, &port);
        if (err != 0 || !make_conn(&rec, sock, ip, port, false)) {
            // When the socket options failed, make_conn never ran and rec is uninitialised, so its
            // parts may be freed only in the other case.
            if (err != 0)
                LUMV_LOGE("ws_socket_set_recv_send_buf_noblock err = %d\n", err);
            else
                free_conn_parts(&rec);
            system_close_socket(sock);
            continue;
        }
        // A peer is already connected, so its handshake clock starts now. Plain writes are enough
        // because no other thread sees the record before it is added.
        rec.state = WS_STATE_OPENING;
        rec.hsstart = system_get_cur_msec_timestamp();
        uint32_t id = 0;
        // The peer becomes a son of its server, which is where its events come from and why
        // closing the server takes it along.
        if (!tree_add_son(server, &rec, sizeof rec, WS_NODE_PEER, &id, 0)) {
            LUMV_LOGE("tree_add_son err\n");
            free_conn_parts(&rec);
            system_close_socket(sock);
            continue;
        }
        char text[16];
        system_inet_ntop(rec.ip, text, sizeof text);
        LUMV_LOGI("connect in client_sock %d %s:%d\n", sock, text, (int)rec.port);
    }
}

void ws_receive(tree_node *node, uint8_t *buf)
{
    ws_conn_t *c = ws_conn_of(node);
    if (!c || ws_conn_closing(node))
        return;
    // One read per round gives each connection its turn. The buffer is shared by all of them, so
    // its bytes must be dealt with before the next connection is read.
    ssize_t n = recv(c->client_sock, buf, WS_RECV_BUF_SIZE, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    // 0 is the other side's orderly end of stream. It is handled like an error, with err 0, so the
    // owner gets onclose either way.
    if (n <= 0) {
        const int err = n < 0 ? errno : 0;
        LUMV_LOGI("ws_socket_recvdata recvdatalen = %d err = %d\n", (int)n, err);
        ws_conn_set_broken(node, "receive", err);
        return;
    }
    if (__atomic_load_n(&c->state, __ATOMIC_ACQUIRE) != WS_STATE_NORMAL)
        handshake_in(node, buf, (int)n);
    else
        feed(node, buf, (uint32_t)n);
}

void ws_receive_pending(tree_node *node)
{
    ws_conn_t *c = ws_conn_of(node);
    if (!c || ws_conn_closing(node) || !wsframe_wrap_has_pending(c->pwsframe_deal))
        return;
    // Resumes input the parser kept from an earlier round, with the same results to handle as in
    // feed. No socket is read here, so later bytes cannot overtake the waiting ones.
    c->pwsframe_deal->puserdata = node;
    int r = wsframe_wrap_continue(c->pwsframe_deal);
    if (r == WSFRAME_REFUSED) {
        ws_conn_queue_close(node, c->pwsframe_deal->closecode);
        ws_conn_set_broken(node, "frame refused", c->pwsframe_deal->closecode);
    } else if (r == WSFRAME_NO_MEMORY) {
        ws_conn_set_broken(node, "no memory", 0);
    }
}

void ws_connected(tree_node *node)
{
    ws_conn_t *c = ws_conn_of(node);
    int err = 0;
    socklen_t len = sizeof err;
    // Writable only says that the connect has ended. SO_ERROR tells how: 0 for success, otherwise
    // the reason, such as ECONNREFUSED.
    if (getsockopt(c->client_sock, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        LUMV_LOGE("connect  errno = %d \n", err);
        ws_conn_set_broken(node, "connect", err);
        return;
    }
    if (!queue_request(c)) {
        ws_conn_set_broken(node, "request", 0);
        return;
    }
    // Set after the request and its key are in place, because the receive thread starts the
    // time-out check on seeing this state.
    __atomic_store_n(&c->state, (uint8_t)WS_STATE_OPENING, __ATOMIC_RELEASE);
    LUMV_LOGI("connect remote nodeid %d\n", (int)node->nodeid);
}

void ws_real_close(tree_node *node)
{
    if (ws_server_info_t *s = ws_server_of(node)) {
        // The exchange hands the descriptor to one caller and leaves -1, so it cannot be closed
        // twice or picked up again for accepting.
        int sock = __atomic_exchange_n(&s->sockethandle, -1, __ATOMIC_ACQ_REL);
        if (sock >= 0)
            system_close_socket(sock);
        return;
    }
    ws_conn_t *c = ws_conn_of(node);
    if (!c) {
        LUMV_LOGE("ws_real_closesocket err \n");
        return;
    }
    if (c->client_sock >= 0) {
        // What is queued (a last answer, the close frame) goes out if the
        // socket takes it now; then the write side ends in order.
        ws_buffer_send(c->ppwsbuf, c->client_sock, nullptr);
        shutdown(c->client_sock, SHUT_WR);
        uint8_t sink[4096];
        // At most 64 full reads (262144 / 4096). The loop also ends when nothing is waiting, so a
        // peer that keeps sending cannot hold the close thread.
        for (int got = 0; got < kCloseDrainBytes;) {
            ssize_t n = recv(c->client_sock, sink, sizeof sink, MSG_DONTWAIT);
            if (n <= 0)
                break;
            got += (int)n;
        }
        system_close_socket(c->client_sock);
        c->client_sock = -1;
    }
    // Freed only here, after the deletion pass took the node: the receive and writer threads hold
    // references while they use the parser and the queue.
    free_conn_parts(c);
}
