// Services and their peers: creation over a transport, accepting peers,
// reading their frames and answering their control messages.
#include <string.h>
#include <time.h>

#include "lumv_log.h"
#include "ss_control_client.h"
#include "ss_control_status.h"
#include "ss_frame.h"
#include "ss_server_internal.h"
#include "ss_server_pick.h"
#include "ss_wrap.h"
#include "ssystem.h"
#include "ssystem_mem.h"

namespace {

// A null service counts the peers of all services, because ss_srv_live then skips its parent test.
// With unauthonly set, peers whose loginflag is set are left out. Flagged peers do not count even
// while they still wait for removal.
int count_peers(tree_node *service, int unauthonly)
{
    return (int)ss_srv_pick([=](tree_node *n) {
               return ss_srv_live(n, SS_SRV_NODE_PEER, service) &&
                      !(unauthonly && __atomic_load_n(&ss_srv_peer_of(n)->loginflag, __ATOMIC_ACQUIRE));
           }).size();
}

// Swaps the key under aesmutex, the lock that sending and receiving hold while they use it. Once
// the swap is done no other thread can still be working with the old key, so it is closed outside
// the lock. The record owns the new key from here on; null just takes the old one away.
void install_key(server_clientinfo *p, packet_aes_info *key)
{
    pthread_mutex_lock(&p->aesmutex);
    packet_aes_info *old = p->packetaes;
    p->packetaes = key;
    pthread_mutex_unlock(&p->aesmutex);
    packet_aes_close(old);
}

// Lives on deal_login's stack, which is enough because the check is called and finished within
// ss_srv_answer_login.
struct AuthCtx {
    streams_serverinfo *service;
    tree_node *peer;
};

// Bridges the plain check function of the login answer to the owner's oncheckauth, adding the
// owner's own pointers and the peer's handle. It may only be passed on when the service exists and
// oncheckauth is set, as deal_login makes sure.
int call_checkauth(void *ctx, char *user, char *password, int roletype, uint8_t *adddata, int adddatalen)
{
    auto *a = static_cast<AuthCtx *>(ctx);
    server_clientinfo *p = ss_srv_peer_of(a->peer);
    return a->service->evs.oncheckauth(a->service->puserdata, ss_srv_handle(a->peer->nodeid),
                                       __atomic_load_n(&p->puserdata, __ATOMIC_ACQUIRE), user, password, roletype,
                                       adddata, adddatalen);
}

// Flags a peer that ended its own session (refused, left, misbehaved) and
// closes its transport connection at once: over UDP a new connection from the
// same address and port must not feed the old session while the timer has
// yet to remove this peer, and no transport delivers more of its frames.
void end_peer(tree_node *peer, int flag)
{
    // The flag goes first, so a frame that arrives while the connection is closing is dropped by
    // ss_srv_deal_frame. The node itself stays in the tree until the timer's sweep reports and
    // removes it.
    tree_node_set_errorflag(peer, (uint8_t)flag);
    streams_serverinfo *s = ss_srv_service_of(peer->parent);
    if (s)
        ss_wrap_close_client(__atomic_load_n(&ss_srv_peer_of(peer)->pclient, __ATOMIC_ACQUIRE),
                             s->serviceconf.servertype);
}

// Sends the answer, then installs its key and sets its flag.
void finish_answer(tree_node *peer, ss_srv_answer *ans)
{
    // The order matters. ss_srv_send_cmd encrypts with whatever key is installed, so the answer
    // must leave before the new key goes in: the client learns that key only from this answer.
    // end_peer comes last because it closes the connection the answer travels over.
    server_clientinfo *p = ss_srv_peer_of(peer);
    if (ans->len > 0)
        ss_srv_send_cmd(peer, ans->text, ans->len);
    if (ans->newkey) {
        install_key(p, ans->newkey);
        ans->newkey = nullptr;
    }
    if (ans->errflag)
        end_peer(peer, ans->errflag);
}

void deal_prelogin(tree_node *peer, const ss_ctrl_msg *msg)
{
    streams_serverinfo *s = ss_srv_service_of(peer->parent);
    ss_srv_answer ans;
    // This peer is already in the tree and so is part of the count. Without a service the check is
    // skipped, since the answer is an internal error anyway.
    const int over = s ? check_service_over_maxconnectcounts(peer->parent) : 0;
    ss_srv_answer_prelogin(msg, s == nullptr, over, s ? s->serviceconf.unencryptionflag : 1, &ans);
    // A refused prelogin leaves the version the peer had before, which is 1 for a new connection.
    if (ans.code == 0)
        __atomic_store_n(&ss_srv_peer_of(peer)->version, ans.version, __ATOMIC_RELEASE);
    finish_answer(peer, &ans);
}

void deal_login(tree_node *peer, const ss_ctrl_msg *msg)
{
    streams_serverinfo *s = ss_srv_service_of(peer->parent);
    server_clientinfo *p = ss_srv_peer_of(peer);
    ss_srv_answer ans;
    AuthCtx ctx{s, peer};
    const int over = s ? check_service_over_maxconnectcounts(peer->parent) : 0;
    ss_srv_answer_login(msg, s == nullptr, over, s ? s->serviceconf.unencryptionflag : 1,
                        s && s->evs.oncheckauth ? call_checkauth : nullptr, &ctx, &ans);
    // Codes -4 and -5 are given only after the heartbeat values and roletype were read from the
    // message, so they are recorded as on success. With the other refusals ans may hold mere
    // defaults, and the peer keeps its earlier values.
    if (ans.code == 0 || ans.code == -4 || ans.code == -5) {
        __atomic_store_n(&p->heartbeat_timeinterval, ans.heartbeat_timeinterval, __ATOMIC_RELEASE);
        __atomic_store_n(&p->heartbeat_timeoutcounts, ans.heartbeat_timeoutcounts, __ATOMIC_RELEASE);
        __atomic_store_n(&p->roletype, ans.roletype, __ATOMIC_RELEASE);
    }
    // Recorded before the answer goes out: the client, and the owner told
    // below, may ask for the peer's login time at once.
    if (ans.accepted && s)
        __atomic_store_n(&p->logintime, (uint32_t)time(nullptr), __ATOMIC_RELEASE);
    finish_answer(peer, &ans);
    // A refused peer stops here; finish_answer has already sent the reason and ended it.
    if (!ans.accepted || !s)
        return;
    ss_wrap_open_receive(__atomic_load_n(&p->pclient, __ATOMIC_ACQUIRE), s->serviceconf.servertype);
    void *client = ss_srv_handle(peer->nodeid);
    void *user = __atomic_load_n(&p->puserdata, __ATOMIC_ACQUIRE);
    if (s->evs.onopen)
        s->evs.onopen(s->puserdata, client, user);
    if (s->evs.onconnect)
        s->evs.onconnect(s->puserdata, client, user, SS_CONNECT_STATUS_OK, ans.roletype);
    // Set after onopen and onconnect have returned. From now on media frames and the other
    // commands are taken from this peer, and report_close will tell the owner when it goes;
    // without the flag it stays silent.
    __atomic_store_n(&p->loginflag, 1, __ATOMIC_RELEASE);
}

void deal_set_heartbeat(tree_node *peer, const ss_ctrl_msg *msg)
{
    server_clientinfo *p = ss_srv_peer_of(peer);
    int interval = 0, counts = 0;
    // A bad message is logged and dropped: the old interval and count stay valid and the peer is
    // not ended.
    if (ss_srv_read_heartbeat(msg, &interval, &counts) != 0) {
        LUMV_LOGE("deal_set_heartbeat_info err\n");
        return;
    }
    __atomic_store_n(&p->heartbeat_timeinterval, interval, __ATOMIC_RELEASE);
    __atomic_store_n(&p->heartbeat_timeoutcounts, counts, __ATOMIC_RELEASE);
    // Restarts the silence that check_heartbeat measures, so the new limit runs from this moment.
    __atomic_store_n(&p->lastrecvhandshaketime, system_get_cur_msec_timestamp(), __ATOMIC_RELEASE);
}

// Parses one control message and passes it to its handler. The handlers only borrow msg, so each
// way out after a successful parse has to free it here, and none of them may keep pointers into
// it.
void deal_command(tree_node *peer, const uint8_t *text, uint32_t len)
{
    ss_ctrl_msg msg;
    if (ss_ctrl_parse(reinterpret_cast<const char *>(text), len, &msg) != 0) {
        LUMV_LOGE("data err\n");
        return;
    }
    server_clientinfo *p = ss_srv_peer_of(peer);
    const bool loggedin = __atomic_load_n(&p->loginflag, __ATOMIC_ACQUIRE) != 0;
    if (!loggedin && msg.op != SS_CTRL_OP_PRELOGIN && msg.op != SS_CTRL_OP_LOGIN) {
        // Nothing but a login is taken from a peer that has not logged in.
        LUMV_LOGW("message before login refused nodeid = %d\n", (int)peer->nodeid);
        end_peer(peer, SS_ERRFLAG_INTERNAL);
        ss_ctrl_msg_free(&msg);
        return;
    }
    switch (msg.op) {
    case SS_CTRL_OP_PRELOGIN:
        deal_prelogin(peer, &msg);
        break;
    case SS_CTRL_OP_LOGIN:
        deal_login(peer, &msg);
        break;
    case SS_CTRL_OP_HANDSHAKE:
        // Answers a handshake with the same kind of message, closing zero byte included. The
        // peer's time of last life sign was already renewed in ss_srv_deal_frame.
        ss_srv_send_cmd(peer, SS_CTRL_HANDSHAKE, (int)strlen(SS_CTRL_HANDSHAKE) + 1);
        break;
    case SS_CTRL_OP_SET_HEARTBEAT_INFO:
        deal_set_heartbeat(peer, &msg);
        break;
    case SS_CTRL_OP_LOGOUT: // the peer leaves: flag 4
        end_peer(peer, SS_ERRFLAG_REFUSED);
        break;
    case SS_CTRL_OP_SETAUDIOMUTE:
        ss_srv_deal_setaudiomute(peer, &msg);
        break;
    case SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL:
        ss_srv_deal_openclose(peer, &msg);
        break;
    case SS_CTRL_OP_GET_DEBUGINFO_INFO:
        ss_srv_deal_debuginfo(peer, &msg);
        break;
    // Unknown operations from a logged-in peer are ignored and do not end its session.
    default:
        break;
    }
    ss_ctrl_msg_free(&msg);
}

// Offers one media frame to both message callbacks, if set. For a payload of 100 bytes onmessage
// gets 104 and onmessage_ext gets 100 with the header fields as separate arguments. The payload
// must therefore have its 4 header bytes right in front of it in memory.
void deliver_media(tree_node *peer, const ss_frame_header &hdr, uint8_t *payload, uint32_t len)
{
    streams_serverinfo *s = ss_srv_service_of(peer->parent);
    if (!s)
        return;
    server_clientinfo *p = ss_srv_peer_of(peer);
    void *client = ss_srv_handle(peer->nodeid);
    void *user = __atomic_load_n(&p->puserdata, __ATOMIC_ACQUIRE);
    // onmessage gets the frame from its channel byte on: 4 header bytes more.
    if (s->evs.onmessage)
        s->evs.onmessage(s->puserdata, client, user, 0, payload - 4, len + 4, SS_MSG_TYPE_BINARY);
    if (s->evs.onmessage_ext)
        s->evs.onmessage_ext(s->puserdata, client, user, hdr.channel, hdr.streamtype, hdr.frametype, payload, len,
                             SS_MSG_TYPE_BINARY);
}

int send_cmd_hook(tree_node *peer, uint8_t *pdatabuf, int datalen)
{
    return ss_srv_send_cmd(peer, reinterpret_cast<const char *>(pdatabuf), datalen);
}

} // namespace

extern "C" {

// Runs at each sservice_create; repeating it only sets the same hooks again. Clearing the struct
// first leaves hooks not named here null.
void ss_srv_register(void)
{
    ss_server_hooks h;
    memset(&h, 0, sizeof h);
    h.senddata = sservice_server_senddata;
    h.del = sservice_server_delete;
    h.getclientinfo = ss_srv_getclientinfo;
    h.bind_usrdata = ss_srv_bind_usrdata;
    h.send_cmd = send_cmd_hook;
    h.shutdown = sservice_server_shutdown;
    sservice_set_server_hooks(&h);
    ss_control_set_service_info_source(ss_server_debug_service_info);
}

int ss_srv_count_peers(tree_node *service, int unauthonly)
{
    return count_peers(service, unauthonly);
}

// Returns 1 when the service or all services together have too many peers, 0 otherwise, also for a
// node that is no service. Peers that have not logged in count as well.
int check_service_over_maxconnectcounts(tree_node *service)
{
    streams_serverinfo *s = ss_srv_service_of(service);
    if (!s)
        return 0;
    int n = count_peers(service, 0);
    LUMV_LOGI("service connectcounts =%d max_connect_counts = %d\n", n, s->serviceconf.max_connect_counts);
    // The comparison is "greater than" because the asking peer is already counted: with a limit of
    // 2, the second peer sees n = 2 and passes, the third sees 3 and is refused. A limit of 0 or
    // less means none.
    if (s->serviceconf.max_connect_counts > 0 && n > s->serviceconf.max_connect_counts)
        return 1;
    int allmax = ssystem_get_max_connect_counts();
    if (allmax > 0) {
        int all = count_peers(nullptr, 0);
        LUMV_LOGI("allservice_connectcounts =%d allmax_connect_counts = %d\n", all, allmax);
        if (all > allmax)
            return 1;
    }
    return 0;
}

// Call it once, when nothing else can reach the record any more: the mutex is gone afterwards.
// remove_node does so after the node is unlinked.
void ss_srv_peer_release(server_clientinfo *p)
{
    install_key(p, nullptr);
    pthread_mutex_destroy(&p->aesmutex);
}

// Sends one control text, encrypted if the peer has a key. Returns -1 for a missing service, null
// text, negative length or failed encryption; 0 means the frame was handed to the transport, whose
// own result is not looked at.
int ss_srv_send_cmd(tree_node *peer, const char *text, int len)
{
    server_clientinfo *p = ss_srv_peer_of(peer);
    streams_serverinfo *s = p ? ss_srv_service_of(peer->parent) : nullptr;
    if (!s || !text || len < 0)
        return -1;
    uint8_t header[SS_CMD_FRAME_HEADER_LEN];
    // The header carries the length of the plain text, not that of the encrypted bytes, which goes
    // only into lens.
    ss_cmd_header_write(header, (uint32_t)len);
    uint8_t *enc = nullptr;
    int enclen = 0;
    // Held while the key is in use so install_key cannot close it midway. The encrypted copy is a
    // buffer of its own, so sending can happen after the unlock.
    pthread_mutex_lock(&p->aesmutex);
    if (p->packetaes && len > 0)
        enc = packet_aes_encrypt(p->packetaes, reinterpret_cast<const uint8_t *>(text), len, &enclen);
    // enc is also null when there is no key or no text, which is no failure; only a null result
    // with both present is. Such a message is dropped, not sent as plain text.
    const bool failed = p->packetaes && len > 0 && !enc;
    pthread_mutex_unlock(&p->aesmutex);
    if (failed) {
        LUMV_LOGI("encrypt data err\n");
        return -1;
    }
    uint8_t *bufs[SS_WRAP_BUFS] = {header, enc ? enc : (uint8_t *)text, nullptr, nullptr};
    int lens[SS_WRAP_BUFS] = {SS_CMD_FRAME_HEADER_LEN, enc ? enclen : len, 0, 0};
    ss_wrap_sendframe(__atomic_load_n(&p->pclient, __ATOMIC_ACQUIRE), s->serviceconf.servertype, 0, 0,
                      SS_MEDIA_FRAMETYPE_CMD, bufs, lens, SS_MSG_TYPE_BINARY);
    ssystem_free(enc);
    return 0;
}

void ss_srv_deal_frame(tree_node *peer, uint8_t *frame, uint32_t size)
{
    server_clientinfo *p = ss_srv_peer_of(peer);
    if (!p || !frame)
        return;
    int flag = tree_node_get_errorflag(peer);
    // A peer that is flagged but not yet removed gets no more service, and its frames do not renew
    // its heartbeat time either.
    if (flag != 0) {
        LUMV_LOGE("onmessage err clientnode = %p errtype = %d\n", static_cast<void *>(peer), flag);
        return;
    }
    // Any frame counts as a sign of life, even before it is decoded, so a peer that streams media
    // need not send handshakes as well.
    __atomic_store_n(&p->lastrecvhandshaketime, system_get_cur_msec_timestamp(), __ATOMIC_RELEASE);
    ss_frame_header hdr;
    uint8_t *payload = nullptr;
    uint32_t len = 0;
    // The lock is released before the frame is dealt with. A login answered further down locks
    // aesmutex again in ss_srv_send_cmd and install_key, and this mutex is not recursive, so
    // holding it would deadlock.
    pthread_mutex_lock(&p->aesmutex);
    int r = ss_frame_open(p->packetaes, frame, size, &hdr, &payload, &len);
    pthread_mutex_unlock(&p->aesmutex);
    // A frame that cannot be decrypted or parsed is dropped alone; the peer stays connected and
    // unflagged.
    if (r == -2) {
        LUMV_LOGE("decrypt err size = %d\n", (int)size);
        return;
    }
    if (r != 0) {
        LUMV_LOGE("data err size = %d\n", (int)size);
        return;
    }
    if (hdr.kind == SS_FRAME_KIND_CMD) {
        deal_command(peer, payload, len);
        return;
    }
    if (!__atomic_load_n(&p->loginflag, __ATOMIC_ACQUIRE)) {
        LUMV_LOGW("message before login refused nodeid = %d\n", (int)peer->nodeid);
        end_peer(peer, SS_ERRFLAG_INTERNAL);
        return;
    }
    deliver_media(peer, hdr, payload, len);
}

// pservice is the service's node id, put there by sservice_create, not a pointer. The reference
// taken by ss_srv_find has to be released on each way out.
void ss_srv_transport_onopen(void *pservice, void *client, void *)
{
    tree_node *service = ss_srv_find(pservice);
    streams_serverinfo *s = ss_srv_service_of(service);
    if (!s || tree_node_get_errorflag(service) != 0) {
        ss_srv_release(service);
        return;
    }
    const int st = s->serviceconf.servertype;
    // The new peer is not in the tree yet, hence "at least": when the allowed number is already
    // waiting for login, one more is refused. This differs from
    // check_service_over_maxconnectcounts, which counts the asking peer.
    if (count_peers(service, 1) >= SS_SERVER_MAX_UNAUTH_PEERS) {
        LUMV_LOGW("too many peers without login, refused\n");
        ss_wrap_close_client(client, st);
        ss_srv_release(service);
        return;
    }
    // Built on the stack and copied into the node by tree_add_son. The zeroed fields mean no key
    // yet, not logged in and close not reported.
    server_clientinfo rec;
    memset(&rec, 0, sizeof rec);
    rec.pclient = client;
    rec.version = 1;
    rec.heartbeat_timeinterval = SS_SERVER_HEARTBEAT_INTERVAL;
    rec.heartbeat_timeoutcounts = SS_SERVER_HEARTBEAT_COUNTS;
    rec.lastrecvhandshaketime = system_get_cur_msec_timestamp();
    rec.aesmutex = PTHREAD_MUTEX_INITIALIZER; // never locked before the copy
    if (ss_wrap_getclientinfo(client, st, &rec.ip, &rec.port) == 0)
        LUMV_LOGI("Connection opened, addr: 0x%x:%d_%d\n", rec.ip, rec.port, (int)(uintptr_t)client);
    uint32_t id = 0;
    // Until the node exists nobody else would close the connection, so a failure closes it here;
    // afterwards remove_node takes care of it.
    if (!tree_add_son(service, &rec, sizeof rec, SS_SRV_NODE_PEER, &id, 0)) {
        LUMV_LOGE("tree_add_son err\n");
        ss_wrap_close_client(client, st);
        ss_srv_release(service);
        return;
    }
    // Binds the node id to the connection. The transport hands it back as pusrdata, from which
    // onclose and onmessage find the peer.
    ss_wrap_bind_extdata(client, st, ss_srv_handle(id));
    LUMV_LOGI("service add new node  id: %d\n", (int)id);
    ss_srv_release(service);
}

// Only flags the peer. The owner's callbacks and the removal follow from a sweep, not from the
// transport's thread of control here.
void ss_srv_transport_onclose(void *, void *, void *pusrdata)
{
    tree_node *peer = ss_srv_find(pusrdata);
    if (ss_srv_peer_of(peer))
        tree_node_set_errorflag(peer, SS_ERRFLAG_LOST);
    ss_srv_release(peer);
}

void ss_srv_transport_onmessage(void *, void *, void *pusrdata, uint8_t, const uint8_t *msg, uint32_t size,
                                int type)
{
    // The reference is kept until the frame has been dealt with, so the peer's record stays usable
    // even if the peer gets flagged meanwhile.
    tree_node *peer = ss_srv_find(pusrdata);
    if (!ss_srv_peer_of(peer)) {
        LUMV_LOGE("onmessage err size = %d type = %d\n", (int)size, type);
        ss_srv_release(peer);
        return;
    }
    // The transport's frame buffer is ours for this call: decrypting in place is allowed.
    ss_srv_deal_frame(peer, const_cast<uint8_t *>(msg), size);
    ss_srv_release(peer);
}

// Creates the service's node first and its transport second, because a connection may arrive as
// soon as the transport runs and ss_srv_transport_onopen must then find the node. The returned
// handle is the node id in pointer form; null means failure.
void *sservice_create(streams_serviceconf *pconfig, ss_events *pevs)
{
    if (!pconfig || !pevs) {
        LUMV_LOGE("param null\n");
        return nullptr;
    }
    tree_node *root = ss_srv_root();
    if (!root) {
        LUMV_LOGE("tree_create err\n");
        return nullptr;
    }
    ss_srv_register();
    if (ss_srv_start_timer() != 0)
        return nullptr;
    streams_serverinfo rec;
    memset(&rec, 0, sizeof rec);
    rec.puserdata = pconfig->puserdata;
    rec.createtimestamp = (uint32_t)time(nullptr);
    // The callbacks and the configuration are copied by value, so the caller's structs may go
    // away; pointers inside them must stay valid.
    rec.evs = *pevs;
    rec.serviceconf = *pconfig;
    uint32_t id = 0;
    if (!tree_add_son(root, &rec, sizeof rec, SS_SRV_NODE_SERVICE, &id, 0)) {
        LUMV_LOGE("tree_add_son err\n");
        return nullptr;
    }
    // The transport's events carry our node ids, not the owner's pointers.
    streams_serviceconf tconf = *pconfig;
    tconf.puserdata = ss_srv_handle(id);
    ss_events tevs;
    memset(&tevs, 0, sizeof tevs);
    tevs.onopen = ss_srv_transport_onopen;
    tevs.onclose = ss_srv_transport_onclose;
    tevs.onmessage = ss_srv_transport_onmessage;
    void *transport = ss_wrap_create(1, &tconf, &tevs);
    tree_node *node = ss_srv_find(ss_srv_handle(id));
    if (!transport || !node) {
        // The failed service is only flagged; a later sweep of the timer takes it out of the tree.
        if (node)
            tree_node_set_errorflag(node, SS_ERRFLAG_LOCAL_CLOSE);
        ss_srv_release(node);
        LUMV_LOGE("ss_wrap_create err\n");
        return nullptr;
    }
    // Stored atomically because the node is already visible to the timer and to the transport's
    // events.
    __atomic_store_n(&ss_srv_service_of(node)->pservice, transport, __ATOMIC_RELEASE);
    ss_srv_release(node);
    return ss_srv_handle(id);
}

} // extern "C"
