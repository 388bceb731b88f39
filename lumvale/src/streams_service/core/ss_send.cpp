// Writing command and media frames on a client connection.
#include <string.h>

#include "lumv_log.h"
#include "ss_frame.h"
#include "ss_service_internal.h"
#include "ss_wrap.h"
#include "sservice.h"
#include "ssystem.h"
#include "ssystem_mem.h"

namespace {

// Builds outgoing frames and hands them to the transport as a list of buffers with the header
// first. Media enters through sservice_stream_senddata, which resolves the handle to a referenced
// node and continues in sservice_stream_senddata_data, or passes an unknown handle to the server
// hooks. Commands take a node directly. Both paths encrypt under the connection's aesmutex and
// release it before the transport is called, so a slow send does not hold up the receiving side's
// use of the key.
bool is_ws(int servertype)
{
    return servertype == SS_SERVERTYPE_WS_SERVICE || servertype == SS_SERVERTYPE_WS_CLIENT;
}

// Skips the first `offset` payload bytes across the two buffers.
void skip_offset(uint8_t *b[2], int l[2], int offset)
{
    // With lengths 10 and 20 and an offset of 15, the first buffer gives up all 10 bytes and the
    // second the remaining 5, leaving 0 and 15. An offset larger than both together leaves two
    // empty buffers, and a null or empty buffer uses up none of it.
    for (int i = 0; i < 2 && offset > 0; ++i) {
        if (!b[i] || l[i] <= 0)
            continue;
        int drop = offset < l[i] ? offset : l[i];
        b[i] += drop;
        l[i] -= drop;
        offset -= drop;
    }
}

} // namespace

extern "C" {

int sservice_send_cmd_bynode(tree_node *clientnode, uint8_t *pdatabuf, int datalen, int printflag)
{
    if (clientnode && clientnode->type == SS_NODE_SERVER_CLIENT) {
        ss_server_hooks sh = ss_get_server_hooks();
        // Nodes of this type are handled by the server hook alone, and its result is returned.
        // Without a hook or usable data the answer is 0.
        return sh.send_cmd && pdatabuf && datalen >= 0 ? sh.send_cmd(clientnode, pdatabuf, datalen) : 0;
    }
    streams_clientinfo *c = sservice_client_of(clientnode);
    if (!c || !pdatabuf || datalen < 0)
        return 0;
    uint8_t header[SS_CMD_FRAME_HEADER_LEN];
    // The length written is that of the plain data, even when the encrypted buffer sent behind it
    // has a different one.
    ss_cmd_header_write(header, (uint32_t)datalen);
    uint8_t *enc = nullptr;
    int enclen = 0;
    pthread_mutex_lock(&c->aesmutex);
    // An empty command goes out as a bare header, and without a key the data is sent as given. A
    // failed encryption sends nothing, and that early return has to unlock by itself.
    if (c->packetaes && datalen > 0) {
        enc = packet_aes_encrypt(c->packetaes, pdatabuf, datalen, &enclen);
        if (!enc) {
            pthread_mutex_unlock(&c->aesmutex);
            LUMV_LOGI("encrypt data err\n");
            return -1;
        }
    }
    pthread_mutex_unlock(&c->aesmutex);
    if (printflag)
        LUMV_LOGV("sservice_send_cmd_bynode nodeid = %d datalen = %d\n", (int)clientnode->nodeid, datalen);
    uint8_t *bufs[SS_WRAP_BUFS] = {header, enc ? enc : pdatabuf, nullptr, nullptr};
    int lens[SS_WRAP_BUFS] = {SS_CMD_FRAME_HEADER_LEN, enc ? enclen : datalen, 0, 0};
    ss_wrap_sendframe(__atomic_load_n(&c->pclient, __ATOMIC_ACQUIRE), c->serviceconf.servertype, 0, 0,
                      SS_CMD_TYPE, bufs, lens, SS_MSG_TYPE_BINARY);
    // The buffer list points into enc, so it is freed only after the transport call has returned.
    ssystem_free(enc);
    return 0;
}

int sservice_stream_senddata_data(tree_node *clientnode, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                                  uint8_t **pdatabuf, int *datalen, int frameoffset, uint8_t unencryptionflag)
{
    if (!clientnode)
        return -1;
    if (tree_node_get_errorflag(clientnode) != 0)
        return -2;
    streams_clientinfo *c = sservice_client_of(clientnode);
    if (!c || !pdatabuf || !datalen)
        return tree_node_get_errorflag(clientnode);
    const int st = c->serviceconf.servertype;
    // Local copies, so that skipping the offset leaves the caller's pointers and lengths as they
    // were.
    uint8_t *b[2] = {pdatabuf[0], pdatabuf[1]};
    int l[2] = {datalen[0], datalen[1]};
    // The offset applies to WebSocket connections only. On UDP the payload goes to
    // ss_media_frame_prepare in full.
    if (is_ws(st) && frametype != SS_CMD_TYPE)
        skip_offset(b, l, frameoffset);

    ss_media_frame_out out;
    pthread_mutex_lock(&c->aesmutex);
    int r = ss_media_frame_prepare(c->packetaes, channel, streamtype, frametype, unencryptionflag, b, l, &out);
    pthread_mutex_unlock(&c->aesmutex);
    if (r != 0) {
        // Added as long long, so two large int lengths cannot overflow, and negative lengths count
        // as zero.
        long long need = (long long)(l[0] > 0 ? l[0] : 0) + (l[1] > 0 ? l[1] : 0);
        LUMV_LOGE("encrypt err needframelen = %lld\n", need);
        return -3;
    }
    uint8_t *bufs[SS_WRAP_BUFS] = {out.header, out.enc, out.rest[0], out.rest[1]};
    int lens[SS_WRAP_BUFS] = {SS_MEDIA_FRAME_HEADER_LEN, out.enclen, out.restlen[0], out.restlen[1]};
    int sent = ss_wrap_sendframe(__atomic_load_n(&c->pclient, __ATOMIC_ACQUIRE), st, channel, streamtype,
                                 frametype, bufs, lens, SS_MSG_TYPE_BINARY);
    ss_media_frame_release(&out);
    // Zero counts as a failure here, as does the -1 of a server type without a transport. The flag
    // makes the timer's sweep report the connection to its owner and remove it.
    if (sent <= 0)
        sservice_set_errorflag(clientnode, SS_ERRFLAG_SEND);
    return tree_node_get_errorflag(clientnode);
}

int sservice_stream_senddata(void *pservice, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                             uint8_t **pdatabuf, int *datalen, int frameoffset, uint8_t unencryptionflag)
{
    if (!pservice || !pdatabuf || !datalen)
        return -1;
    tree_node *node = sservice_find_node(pservice);
    if (!node) {
        // A service's channel or peer.
        ss_server_hooks sh = ss_get_server_hooks();
        return sh.senddata ? sh.senddata(pservice, channel, streamtype, frametype, pdatabuf, datalen, frameoffset,
                                         unencryptionflag)
                           : -2;
    }
    // The measured time includes waiting for aesmutex and encrypting, not just the transport call.
    const uint64_t begin = system_get_cur_msec_timestamp();
    if (node->type == SS_NODE_CLIENT)
        unencryptionflag = 0; // a client never sends a command in plain once it has a key
    sservice_stream_senddata_data(node, channel, streamtype, frametype, pdatabuf, datalen, frameoffset,
                                  unencryptionflag);
    const uint64_t took = system_get_cur_msec_timestamp() - begin;
    if (took > SS_SLOW_SEND_MS)
        LUMV_LOGW("sservice_stream_senddata nodeid = %d lost time = %d begtimestamp = %d\n", (int)node->nodeid,
                  (int)took, (int)begin);
    // Gives back the reference from sservice_find_node, after the last use of the node in the log
    // line above.
    sservice_release_node(node);
    return 0;
}

} // extern "C"
