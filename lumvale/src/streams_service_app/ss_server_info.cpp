// Run-time report of a service, the requests a connection sends about server
// streams, and the entry for frames handed in by an outside worker pool.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "lumv_log.h"
#include "ss_frame.h"
#include "ss_node.h"
#include "ss_server_internal.h"
#include "ss_server_pick.h"
#include "ss_wrap.h"

namespace {

// The node must be a peer and the caller must hold a reference to it: the record is used here
// without a check, so callers test with ss_srv_peer_of first.
void fill_peer(tree_node *peer, int st, streams_service_run_clientinfo *ci)
{
    server_clientinfo *p = ss_srv_peer_of(peer);
    memset(ci, 0, sizeof *ci);
    void *pclient = __atomic_load_n(&p->pclient, __ATOMIC_ACQUIRE);
    ci->roletype = __atomic_load_n(&p->roletype, __ATOMIC_ACQUIRE);
    ci->servertype = st;
    ci->logintimestamp = __atomic_load_n(&p->logintime, __ATOMIC_ACQUIRE);
    ci->ip = p->ip;
    ci->port = p->port;
    memcpy(ci->deviceid, p->deviceid, sizeof ci->deviceid);
    // The copy may fill the whole field, so the last byte is forced to zero for readers that treat
    // it as a string, such as peer_json.
    ci->deviceid[sizeof ci->deviceid - 1] = 0;
    ss_wrap_getbuffer_info(pclient, st, &ci->streambufflen, &ci->waitsnddatalen, &ci->trafficjamflag);
    int count = 0;
    // The count stays 0 from the memset unless the query succeeds, so readers do not walk a list
    // that was not filled.
    if (ss_wrap_getvideo_frameinfo(pclient, st, ci->channelinfo, SS_RUN_CHANNELINFO_MAX, &count, 0) == 0)
        ci->channelcounts = count;
}

// A request goes on a client connection of the stream service, or to a peer.
int send_request(void *client, const char *text, int len)
{
    // Trying one tree after the other is unambiguous because node ids are unique in the process. A
    // node found here that is no client connection gives -1 without a search on the server side.
    if (tree_node *c = sservice_find_node(client)) {
        int r = sservice_client_of(c) ? 0 : -1;
        if (r == 0)
            sservice_send_cmd_bynode(c, (uint8_t *)text, len, 0);
        sservice_release_node(c);
        return r;
    }
    tree_node *peer = ss_srv_find(client);
    if (!ss_srv_peer_of(peer)) {
        ss_srv_release(peer);
        return -1;
    }
    // The outcome of the send is not looked at; 0 only tells the caller that the handle led to a
    // usable connection.
    ss_srv_send_cmd(peer, text, len);
    ss_srv_release(peer);
    return 0;
}

} // namespace

extern "C" {

// With type 1, pservice is the owner's own pointer given for the service; with other types it is
// the service handle.
int sservice_getserviceinfo(void *pservice, uint8_t type, streams_service_run_info *pinfo)
{
    if (!pservice || !pinfo)
        return -1;
    tree_node *n = nullptr;
    if (type == 1) {
        // If several services share the same owner pointer, the first one picked is reported.
        std::vector<uint32_t> ids = ss_srv_pick([pservice](tree_node *x) {
            return ss_srv_live(x, SS_SRV_NODE_SERVICE) && static_cast<streams_serverinfo *>(x->data)->puserdata == pservice;
        });
        n = ids.empty() ? nullptr : ss_srv_find(ss_srv_handle(ids.front()));
    } else {
        n = ss_srv_find(pservice);
    }
    if (!n)
        return -2;
    streams_serverinfo *s = ss_srv_service_of(n);
    if (!s) {
        ss_srv_release(n);
        return -3;
    }
    memset(pinfo, 0, sizeof *pinfo);
    pinfo->servertype = s->serviceconf.servertype;
    pinfo->createtimestamp = s->createtimestamp;
    for (uint32_t id : ss_srv_pick([n](tree_node *x) { return ss_srv_live(x, SS_SRV_NODE_PEER, n); })) {
        // Peers beyond the array's size are left out, so connectcounts is the number of entries
        // filled and can be lower than the number of peers connected.
        if (pinfo->connectcounts >= SS_SERVICE_RUN_CLIENTS_MAX)
            break;
        tree_node *peer = ss_srv_find(ss_srv_handle(id));
        // The index advances only for a peer that still exists, so one that vanished after the
        // pick leaves no gap in the list.
        if (ss_srv_peer_of(peer))
            fill_peer(peer, s->serviceconf.servertype, &pinfo->clientinfo[pinfo->connectcounts++]);
        ss_srv_release(peer);
    }
    // s points into the node's record, so the reference is kept until the last peer has been
    // filled.
    ss_srv_release(n);
    return 0;
}

// Builds the message that ss_srv_deal_setaudiomute reads on the receiving side, so the key names
// must stay the same in both.
int sservice_setaudiomute_request(void *client, uint8_t channel, uint8_t streamtype, int openaudioflag)
{
    char text[SS_CTRL_BUF_SIZE];
    int n = snprintf(text, sizeof text,
                     "{\"operation\":\"setaudiomute\", \"param\":{\"openaudioflag\":%d,\"channel\":%d,"
                     "\"streamtype\":%d}}",
                     openaudioflag, channel, streamtype);
    return send_request(client, text, n + 1);
}

// The counterpart is ss_srv_deal_openclose, where a nonzero openflag opens and 0 closes. The
// answer to an open arrives later as a separate message, so 0 here does not mean it was accepted.
int sservice_openclosestreamchannel_request(void *client, uint8_t channel, uint8_t streamtype, int openflag)
{
    char text[SS_CTRL_BUF_SIZE];
    int n = snprintf(text, sizeof text,
                     "{\"operation\":\"openclose_streamchannel\", \"param\":{\"channel\":%d, \"streamtype\":%d, "
                     "\"openflag\":%d}}",
                     channel, streamtype, openflag);
    return send_request(client, text, n + 1);
}

int ss_srv_getclientinfo(void *handle, uint8_t type, streams_service_run_clientinfo *pinfo)
{
    if (!handle || !pinfo)
        return -1;
    tree_node *n = nullptr;
    if (type == 1) {
        // The first service or peer with this owner's pointer.
        std::vector<uint32_t> ids = ss_srv_pick([handle](tree_node *x) {
            if (streams_serverinfo *s = ss_srv_service_of(x))
                return s->puserdata == handle;
            server_clientinfo *p = ss_srv_peer_of(x);
            return p && __atomic_load_n(&p->puserdata, __ATOMIC_ACQUIRE) == handle;
        });
        n = ids.empty() ? nullptr : ss_srv_find(ss_srv_handle(ids.front()));
    } else {
        n = ss_srv_find(handle);
    }
    if (!n)
        return -2;
    // The pointer search can also land on a service, and a handle can name another node type; both
    // end in -3, because only a peer has a record to fill.
    streams_serverinfo *s = ss_srv_peer_of(n) ? ss_srv_service_of(n->parent) : nullptr;
    const int r = s ? 0 : -3;
    if (s)
        fill_peer(n, s->serviceconf.servertype, pinfo);
    ss_srv_release(n);
    return r;
}

int ss_srv_bind_usrdata(void *handle, void *pusrdata)
{
    tree_node *n = ss_srv_find(handle);
    if (!n)
        return -1;
    LUMV_LOGI("sservice_bind_usrdata client = %d pusrdata = %p\n", (int)n->nodeid, pusrdata);
    // The release store pairs with the acquire loads in ss_srv_getclientinfo and
    // ss_srv_deal_openclose, so data prepared before binding is visible to whoever reads the
    // pointer there. Nodes other than peers store nothing, yet still give 0.
    if (server_clientinfo *p = ss_srv_peer_of(n))
        __atomic_store_n(&p->puserdata, pusrdata, __ATOMIC_RELEASE);
    ss_srv_release(n);
    return 0;
}

// Takes a node id because the peer may have gone by the time a worker delivers its frame. The
// buffer must be writable, since the frame is decrypted in place.
int threadpool_deal_message_cb(uint32_t clientnodeid, uint8_t *pdatabuf, int datalen, uint8_t type)
{
    tree_node *peer = ss_srv_find(ss_srv_handle(clientnodeid));
    int flag = peer ? tree_node_get_errorflag(peer) : -1;
    // Rejecting lengths of 0 or less also protects the cast below, where -1 would turn into
    // 4294967295. An unknown peer is logged with errtype -1.
    if (!ss_srv_peer_of(peer) || flag != 0 || !pdatabuf || datalen <= 0) {
        LUMV_LOGE("clientnodeid = %u errtype = %d\n", clientnodeid, flag);
        ss_srv_release(peer);
        return -1;
    }
    (void)type;
    ss_srv_deal_frame(peer, pdatabuf, (uint32_t)datalen);
    ss_srv_release(peer);
    return 0;
}

} // extern "C"
