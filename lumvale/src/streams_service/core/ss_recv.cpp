// Reading one service frame of a client connection: command frames go to
// the control layer, media frames to the owner.
#include <string.h>

#include "lumv_log.h"
#include "ss_frame.h"
#include "ss_service_internal.h"
#include "ss_wrap.h"
#include "ssystem.h"

extern "C" {

// Takes one received frame of a client connection, opens it with the connection's key and passes
// the payload on. A command goes to the oncommand hook and ends there, while other kinds go to the
// owner's onmessage and then onmessage_ext. A connection that already carries an error flag gets
// nothing delivered. The two setters supply the decrypt context, which is swapped under the same
// aesmutex that guards opening a frame, and the session id, which goes straight down to the
// transport.
void sservice_deal_frame(tree_node *node, uint8_t *frame, uint32_t size)
{
    streams_clientinfo *c = sservice_client_of(node);
    if (!c || !frame)
        return;
    int flag = tree_node_get_errorflag(node);
    if (flag != 0) {
        LUMV_LOG_LATCHED(LUMV_LOG_LEVEL_ERROR, c, "onmessage err", "onmessage err clientnode = %p errtype = %d\n",
                         static_cast<void *>(node), flag);
        return;
    }
    // Stamped before the frame is opened, so a frame that then fails to decrypt still refreshes
    // the time.
    __atomic_store_n(&c->lastrecvhandshaketime, system_get_cur_msec_timestamp(), __ATOMIC_RELEASE);

    ss_frame_header hdr;
    uint8_t *payload = nullptr;
    uint32_t len = 0;
    // Guards packetaes against sservice_client_set_packetkey, which may swap and close the context
    // on another thread. The lock is dropped before any callback runs, so a handler can set a key
    // or send a command, both of which take aesmutex.
    pthread_mutex_lock(&c->aesmutex);
    int r = ss_frame_open(c->packetaes, frame, size, &hdr, &payload, &len);
    pthread_mutex_unlock(&c->aesmutex);
    if (r == -1) {
        LUMV_LOG_LATCHED(LUMV_LOG_LEVEL_ERROR, c, "data err", "data err size = %d\n", (int)size);
        return;
    }
    if (r == -2) {
        LUMV_LOG_LATCHED(LUMV_LOG_LEVEL_ERROR, c, "decrypt err", "decrypt err size = %d\n", (int)size);
        if (hdr.kind == SS_FRAME_KIND_MEDIA)
            LUMV_LOG_LATCHED(LUMV_LOG_LEVEL_ERROR, c, "avframe_deal_decrypt err",
                             "avframe_deal_decrypt err pusrdata = %p ret = %d\n",
                             __atomic_load_n(&c->puserdata, __ATOMIC_ACQUIRE), r);
        return;
    }
    if (r != 0) {
        LUMV_LOG_LATCHED(LUMV_LOG_LEVEL_ERROR, c, "frame length err", "frame length err size = %d length = %u\n",
                         (int)size, hdr.length);
        return;
    }

    if (hdr.kind == SS_FRAME_KIND_CMD) {
        ss_client_hooks h = ss_get_client_hooks();
        if (h.oncommand)
            h.oncommand(node, reinterpret_cast<const char *>(payload), len);
        return;
    }
    void *client = ss_handle_of(node->nodeid);
    void *user = __atomic_load_n(&c->puserdata, __ATOMIC_ACQUIRE);
    // onmessage gets the frame from its channel byte on: 4 header bytes more.
    if (c->evs.onmessage)
        c->evs.onmessage(nullptr, client, user, 0, payload - 4, len + 4, SS_MSG_TYPE_BINARY);
    if (c->evs.onmessage_ext)
        c->evs.onmessage_ext(nullptr, client, user, hdr.channel, hdr.streamtype, hdr.frametype, payload, len,
                             SS_MSG_TYPE_BINARY);
}

int sservice_client_set_packetkey(tree_node *clientnode, const char *keytext)
{
    streams_clientinfo *c = sservice_client_of(clientnode);
    if (!c || !keytext)
        return -1;
    packet_aes_info *ctx = packet_aes_getdecrypt_key(keytext);
    if (!ctx)
        return -1;
    // Only the pointer exchange needs the lock. A frame being opened or encrypted holds it too, so
    // once it is released no user of the old context is left and closing it cannot pull it from
    // under them.
    pthread_mutex_lock(&c->aesmutex);
    packet_aes_info *old = c->packetaes;
    c->packetaes = ctx;
    pthread_mutex_unlock(&c->aesmutex);
    packet_aes_close(old);
    return 0;
}

int sservice_client_set_ssessionid(tree_node *clientnode, uint32_t sessionid)
{
    streams_clientinfo *c = sservice_client_of(clientnode);
    if (!c)
        return -1;
    // The transport gets the address of this parameter, which is valid only until the call
    // returns.
    return ss_wrap_set_security_ssession(__atomic_load_n(&c->pclient, __ATOMIC_ACQUIRE),
                                         c->serviceconf.servertype, &sessionid);
}

} // extern "C"
