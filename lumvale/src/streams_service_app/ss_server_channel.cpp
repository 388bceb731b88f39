// Stream channels and their consumers: opening and closing, the key-frame
// and audio gates, and pushing each frame to the peers that opened it.
#include <stdio.h>
#include <string.h>

#include <vector>

#include <cjson/cJSON.h>

#include "lumv_log.h"
#include "ss_control_status.h"
#include "ss_frame.h"
#include "ss_server_internal.h"
#include "ss_server_pick.h"
#include "ss_wrap.h"
#include "ssystem.h"

namespace {

// Makes the search for an existing channel and the adding of a new one a single step; without it
// two threads opening the same pair could both find it free.
pthread_mutex_t g_openlock = PTHREAD_MUTEX_INITIALIZER;

bool is_ws(int st)
{
    return st == SS_SERVERTYPE_WS_SERVICE || st == SS_SERVERTYPE_WS_CLIENT;
}

streamchannel_info *channel_of(tree_node *n)
{
    return n && n->type == SS_SRV_NODE_CHANNEL ? static_cast<streamchannel_info *>(n->data) : nullptr;
}

streamchannel_consumerinfo *consumer_of(tree_node *n)
{
    return n && n->type == SS_SRV_NODE_CONSUMER ? static_cast<streamchannel_consumerinfo *>(n->data) : nullptr;
}

// A negative channel or streamtype and a clientnodeid of 0 act as wildcards. The result holds ids,
// not references, so each caller must look an id up again and cope with a node that has gone in
// the meantime.
std::vector<uint32_t> find_ids(int type, tree_node *parent, int channel, int streamtype, uint32_t clientnodeid)
{
    return ss_srv_pick([=](tree_node *n) {
        if (!ss_srv_live(n, type, parent))
            return false;
        if (streamchannel_info *c = channel_of(n))
            return (channel < 0 || c->channel == channel) && (streamtype < 0 || c->streamtype == streamtype);
        if (streamchannel_consumerinfo *c = consumer_of(n))
            return !clientnodeid || c->clientnodeid == clientnodeid;
        return true;
    });
}

// The open channel of the pair, referenced; NULL when none.
tree_node *find_channel(int channel, int streamtype)
{
    // A channel can vanish between the search and the lookup; then the next id is tried. The
    // caller has to release the node returned.
    for (uint32_t id : find_ids(SS_SRV_NODE_CHANNEL, nullptr, channel, streamtype, 0))
        if (tree_node *n = ss_srv_find(ss_srv_handle(id)))
            return n;
    return nullptr;
}

int servertype_of(tree_node *peer)
{
    streams_serverinfo *s = ss_srv_service_of(peer ? peer->parent : nullptr);
    return s ? s->serviceconf.servertype : 0;
}

// One media frame to one peer, with its key; a failed send closes the peer.
int send_media(tree_node *peer, uint8_t channel, uint8_t streamtype, uint8_t frametype, uint8_t **pdatabuf,
               int *datalen, int frameoffset, uint8_t unencryptionflag)
{
    server_clientinfo *p = ss_srv_peer_of(peer);
    if (!p)
        return -1;
    if (tree_node_get_errorflag(peer) != 0)
        return -2;
    const int st = servertype_of(peer);
    // Trimming works on copies because fan_out passes the same arrays for every consumer; changing
    // them in place would cut the frame again for each further peer.
    uint8_t *b[2] = {pdatabuf[0], pdatabuf[1]};
    int l[2] = {datalen[0], datalen[1]};
    // WebSocket peers get media without its first frameoffset bytes, and the cut may run across
    // both buffers. With an offset of 10 and lengths 4 and 100, the first buffer drops 4 bytes and
    // becomes empty, the second drops the other 6 and keeps 94. Command frames keep all their
    // bytes.
    if (is_ws(st) && frametype != SS_MEDIA_FRAMETYPE_CMD) {
        for (int i = 0; i < 2 && frameoffset > 0; ++i) {
            if (!b[i] || l[i] <= 0)
                continue;
            int drop = frameoffset < l[i] ? frameoffset : l[i];
            b[i] += drop;
            l[i] -= drop;
            frameoffset -= drop;
        }
    }
    ss_media_frame_out out;
    // The key may only be used under aesmutex. The lock ends before the send, so a slow connection
    // does not keep others waiting for the key.
    pthread_mutex_lock(&p->aesmutex);
    int r = ss_media_frame_prepare(p->packetaes, channel, streamtype, frametype, unencryptionflag, b, l, &out);
    pthread_mutex_unlock(&p->aesmutex);
    if (r != 0) {
        LUMV_LOGE("encrypt err needframelen = %d\n", (l[0] > 0 ? l[0] : 0) + (l[1] > 0 ? l[1] : 0));
        return -3;
    }
    uint8_t *bufs[SS_WRAP_BUFS] = {out.header, out.enc, out.rest[0], out.rest[1]};
    int lens[SS_WRAP_BUFS] = {SS_MEDIA_FRAME_HEADER_LEN, out.enclen, out.restlen[0], out.restlen[1]};
    int sent = ss_wrap_sendframe(__atomic_load_n(&p->pclient, __ATOMIC_ACQUIRE), st, channel, streamtype, frametype,
                                 bufs, lens, SS_MSG_TYPE_BINARY);
    // bufs points into out, so the release has to wait until the send has returned.
    ss_media_frame_release(&out);
    // The flag set here makes the next call for this peer stop early with -2. The return value is
    // the peer's flag, not the number of bytes sent.
    if (sent <= 0)
        tree_node_set_errorflag(peer, SS_ERRFLAG_SEND_FAILED);
    return tree_node_get_errorflag(peer);
}

// Frame to one consumer entry, through its gates (sservice_sendstream_node).
int sendstream_node(tree_node *consumer, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                    uint8_t **pdatabuf, int *datalen, int frameoffset, uint8_t unencryptionflag)
{
    streamchannel_consumerinfo *c = consumer_of(consumer);
    if (!c)
        return -1;
    // The gate comes before the peer lookup, so a frame held back here touches neither the peer
    // nor its key.
    int g = ss_srv_gate(c, frametype);
    if (g != 0)
        return g;
    // The entry stores the peer's node id instead of a pointer, so a peer that has gone shows up
    // as a failed lookup and gives -1.
    tree_node *peer = ss_srv_find(ss_srv_handle(c->clientnodeid));
    int r = peer ? send_media(peer, channel, streamtype, frametype, pdatabuf, datalen, frameoffset,
                              unencryptionflag)
                 : -1;
    ss_srv_release(peer);
    return r;
}

// Fans out over the consumers of a channel (only those of one peer when
// clientnodeid is set); the number of entries the frame was offered to.
int fan_out(tree_node *channel, uint32_t clientnodeid, uint8_t ch, uint8_t st, uint8_t ft, uint8_t **buf,
            int *len, int frameoffset, uint8_t unenc)
{
    int offered = 0;
    for (uint32_t id : find_ids(SS_SRV_NODE_CONSUMER, channel, -1, -1, clientnodeid)) {
        tree_node *n = ss_srv_find(ss_srv_handle(id));
        if (!n)
            continue;
        // The result is dropped on purpose of the count: one failing peer does not stop the
        // others, and a frame held back by a gate still counts as offered.
        // sservice_server_senddata relies on that.
        sendstream_node(n, ch, st, ft, buf, len, frameoffset, unenc);
        ++offered;
        ss_srv_release(n);
    }
    return offered;
}

// Falls back to def when "param" is absent or no object, or when the value is missing, not a
// number or outside lo..hi. The range is tested on the double because converting one that does not
// fit into int is undefined. Fractions are cut off, so 1.9 becomes 1.
int param_int(const ss_ctrl_msg *msg, const char *key, int lo, int hi, int def)
{
    const cJSON *param = msg->json ? cJSON_GetObjectItemCaseSensitive((const cJSON *)msg->json, "param") : nullptr;
    const cJSON *it = cJSON_IsObject(param) ? cJSON_GetObjectItemCaseSensitive(param, key) : nullptr;
    if (!cJSON_IsNumber(it) || it->valuedouble < lo || it->valuedouble > hi)
        return def;
    return (int)it->valuedouble;
}

} // namespace

extern "C" {

int ss_srv_gate(streamchannel_consumerinfo *c, uint8_t frametype)
{
    switch (frametype) {
    case SS_AV_FRAME_TYPE_P:
    case SS_AV_FRAME_TYPE_B:
        // P and B frames build on other pictures, so a consumer that joins in mid-stream cannot
        // decode them yet. For the sequence P, P, I, P a new entry yields -4, -4, 0, 0.
        return __atomic_load_n(&c->getkeyframeflag, __ATOMIC_ACQUIRE) ? 0 : -4;
    case SS_AV_FRAME_TYPE_I:
        // The gate does not clear this flag again, so one I-frame opens the way for all later P
        // and B frames of the entry.
        __atomic_store_n(&c->getkeyframeflag, 1, __ATOMIC_RELEASE);
        return 0;
    case SS_AV_FRAME_TYPE_A:
    case SS_AV_FRAME_TYPE_UA:
        return __atomic_load_n(&c->openaudioflag, __ATOMIC_ACQUIRE) ? 0 : -5;
    default:
        return 0;
    }
}

// A channel and streamtype pair can be open only once; a second open fails with NULL instead of
// returning the existing handle.
void *sservice_streamchannel_open(uint8_t channel, uint8_t streamtype)
{
    tree_node *root = ss_srv_root();
    if (!root)
        return nullptr;
    pthread_mutex_lock(&g_openlock);
    tree_node *old = find_channel(channel, streamtype);
    if (old) {
        pthread_mutex_unlock(&g_openlock);
        // find_channel returned a reference, which the refused open must give back.
        ss_srv_release(old);
        LUMV_LOGE("streamchannel haven open err\n");
        return nullptr;
    }
    streamchannel_info rec{channel, streamtype};
    uint32_t id = 0;
    tree_node *n = tree_add_son(root, &rec, sizeof rec, SS_SRV_NODE_CHANNEL, &id, 0);
    pthread_mutex_unlock(&g_openlock);
    if (!n) {
        LUMV_LOGE("tree_add_son err\n");
        return nullptr;
    }
    return ss_srv_handle(id);
}

// Only marks the channel with an error flag and frees nothing itself. An unknown handle gives -1,
// a handle of another node type -2.
int sservice_streamchannel_close(void *pservice)
{
    tree_node *n = ss_srv_find(pservice);
    if (!n)
        return -1;
    int r = 0;
    if (!channel_of(n))
        r = -2;
    else
        tree_node_set_errorflag(n, SS_ERRFLAG_LOCAL_CLOSE);
    ss_srv_release(n);
    return r;
}

// Accepts a channel handle, which reaches all consumers of that channel, or a peer handle, which
// reaches that peer alone. The result 0 means the handle was found, not that a peer received the
// frame: send and gate results are not passed on.
int sservice_server_senddata(void *handle, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                             uint8_t **pdatabuf, int *datalen, int frameoffset, uint8_t unencryptionflag)
{
    if (!handle || !pdatabuf || !datalen)
        return -1;
    tree_node *n = ss_srv_find(handle);
    if (!n)
        return -2;
    const uint64_t begin = system_get_cur_msec_timestamp();
    if (channel_of(n)) {
        fan_out(n, 0, channel, streamtype, frametype, pdatabuf, datalen, frameoffset, unencryptionflag);
    } else if (ss_srv_peer_of(n)) {
        // A frame for one peer still goes through that peer's consumer entries when it has opened
        // the channel, so the key-frame and audio gates apply here too.
        tree_node *ch = find_channel(channel, streamtype);
        int offered = ch ? fan_out(ch, n->nodeid, channel, streamtype, frametype, pdatabuf, datalen, frameoffset,
                                   unencryptionflag)
                         : 0;
        ss_srv_release(ch);
        // Sent directly, past the gates, only when the peer has no entry for this channel. A
        // P-frame held back with -4 was still offered, so it does not slip through here.
        if (offered == 0)
            send_media(n, channel, streamtype, frametype, pdatabuf, datalen, frameoffset, unencryptionflag);
    }
    // Measures the whole fan-out in milliseconds, so a single slow peer can trigger the warning.
    const uint64_t took = system_get_cur_msec_timestamp() - begin;
    if (took > 500)
        LUMV_LOGW("sservice_stream_senddata nodeid = %d lost time = %d begtimestamp = %d\n", (int)n->nodeid,
                  (int)took, (int)begin);
    ss_srv_release(n);
    return 0;
}

void ss_srv_drop_consumers_of(uint32_t clientnodeid)
{
    // 0 is the wildcard of find_ids; without this return the loop would flag the consumers of
    // every peer.
    if (clientnodeid == 0)
        return;
    // No parent is given because one peer can have entries under several channels.
    for (uint32_t id : find_ids(SS_SRV_NODE_CONSUMER, nullptr, -1, -1, clientnodeid)) {
        tree_node *n = ss_srv_find(ss_srv_handle(id));
        if (n)
            tree_node_set_errorflag(n, SS_ERRFLAG_LOCAL_CLOSE);
        ss_srv_release(n);
    }
}

void ss_srv_deal_setaudiomute(tree_node *peer, const ss_ctrl_msg *msg)
{
    if (!msg->haschannel)
        return;
    const int st = param_int(msg, "streamtype", 0, 255, 0);
    // Despite the operation's name, nonzero turns audio on. Any nonzero value is stored as 1, and
    // a missing one counts as 0, which is off.
    const uint8_t on = param_int(msg, "openaudioflag", -2147483647, 2147483647, 0) != 0;
    tree_node *ch = find_channel(msg->channel, st);
    if (!ch)
        return;
    // Only existing entries change, so the peer has to open the channel before this request has an
    // effect. ss_srv_gate sees the new value at the next audio frame.
    for (uint32_t id : find_ids(SS_SRV_NODE_CONSUMER, ch, -1, -1, peer->nodeid)) {
        tree_node *n = ss_srv_find(ss_srv_handle(id));
        if (streamchannel_consumerinfo *c = consumer_of(n))
            __atomic_store_n(&c->openaudioflag, on, __ATOMIC_RELEASE);
        ss_srv_release(n);
    }
    ss_srv_release(ch);
}

void ss_srv_deal_openclose(tree_node *peer, const ss_ctrl_msg *msg)
{
    const int channel = msg->haschannel ? msg->channel : -1;
    const int st = param_int(msg, "streamtype", 0, 255, 0);
    const int open = param_int(msg, "openflag", -2147483647, 2147483647, 0);
    // The test for a negative channel matters because find_channel would take -1 as a wildcard and
    // return any channel with this streamtype.
    tree_node *ch = channel >= 0 ? find_channel(channel, st) : nullptr;
    if (!ch) {
        LUMV_LOGE("streamchannel haven not open err channel = %d\n", channel);
        return;
    }
    // Stays 0 unless this request creates an entry, so that a refusal further down withdraws only
    // that entry and not one from an earlier open.
    uint32_t added = 0;
    if (open) {
        // One entry per peer and channel: a repeated open keeps the first.
        std::vector<uint32_t> have = find_ids(SS_SRV_NODE_CONSUMER, ch, -1, -1, peer->nodeid);
        if (have.empty()) {
            // Both flags start at 0: the peer gets no P or B frames before its first I-frame and
            // no audio until it asks with "setaudiomute".
            streamchannel_consumerinfo rec{peer->nodeid, 0, 0};
            if (!tree_add_son(ch, &rec, sizeof rec, SS_SRV_NODE_CONSUMER, &added, 0))
                LUMV_LOGE("tree_add_son err\n");
            else
                LUMV_LOGI("openclosestreamchannel_deal newnode->nodeid = %d\n", (int)added);
        }
    } else {
        for (uint32_t id : find_ids(SS_SRV_NODE_CONSUMER, ch, -1, -1, peer->nodeid)) {
            tree_node *n = ss_srv_find(ss_srv_handle(id));
            if (n)
                tree_node_set_errorflag(n, SS_ERRFLAG_LOCAL_CLOSE);
            ss_srv_release(n);
        }
        LUMV_LOGI("openclosestreamchannel_deal close clientnode->nodeid = %d\n", (int)peer->nodeid);
    }
    int code = 0;
    streams_serverinfo *s = ss_srv_service_of(peer->parent);
    server_clientinfo *p = ss_srv_peer_of(peer);
    // The owner hears of closes as well as opens. Without a callback the code stays 0, which
    // accepts the request.
    if (s && s->evs.onopenstream) {
        code = s->evs.onopenstream(s->puserdata, ss_srv_handle(peer->nodeid),
                                   __atomic_load_n(&p->puserdata, __ATOMIC_ACQUIRE), (uint8_t)channel, (uint8_t)st,
                                   open);
        // The entry was added before the owner was asked, so a refusal has to take it back. The
        // peer sees -1 whatever nonzero value the owner returned.
        if (open && code != 0) {
            code = -1;
            if (tree_node *n = added ? ss_srv_find(ss_srv_handle(added)) : nullptr) {
                tree_node_set_errorflag(n, SS_ERRFLAG_LOCAL_CLOSE);
                ss_srv_release(n);
            }
        }
    }
    ss_srv_release(ch);
    // Only an open is answered; a close ends here without a reply.
    if (!open)
        return;
    char text[SS_CTRL_BUF_SIZE];
    int n = snprintf(text, sizeof text,
                     "{\"operation\":\"openclose_streamchannel_res\", \"code\":%d, \"param\":{\"channel\":%d, "
                     "\"streamtype\":%d}}",
                     code, channel, st);
    // snprintf does not count the NUL, while ss_srv_send_cmd expects a length that includes it.
    ss_srv_send_cmd(peer, text, n + 1);
}

} // extern "C"
