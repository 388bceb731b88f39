// Client connections: creation over a transport, close, user pointer,
// run-time report, and the transport's events.
#include <string.h>
#include <time.h>

#include "lumv_log.h"
#include "ss_service_internal.h"
#include "ss_wrap.h"
#include "sservice.h"
#include "ssystem.h"
#include "ssystem_mem.h"

namespace {

// The handle is swapped in only while the field is still null, so the first store wins. Both
// ss_transport_onopen and sservice_connect call this, in either order, and the later call changes
// nothing.
void store_pclient(streams_clientinfo *c, void *pclient)
{
    void *expected = nullptr;
    __atomic_compare_exchange_n(&c->pclient, &expected, pclient, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

// Tests one tree node for find_by_user; usr[0] holds the owner's pointer to look for. A match
// gains a node reference before 1 is returned, so whoever receives the node has to release it.
int match_user(tree_node *node, void **usr)
{
    if (node->type != SS_NODE_CLIENT || !node->data)
        return 0;
    auto *c = static_cast<streams_clientinfo *>(node->data);
    if (__atomic_load_n(&c->puserdata, __ATOMIC_ACQUIRE) != usr[0])
        return 0;
    get_tree_node_copy(node); // the caller's reference
    return 1;
}

tree_node *find_by_user(void *user)
{
    streams_serviceinfo *svc = __atomic_load_n(&pstreamsservice, __ATOMIC_ACQUIRE);
    if (!svc)
        return nullptr;
    void *usr[4] = {user, nullptr, nullptr, nullptr};
    return find_do_tree_node(svc->pservicenode, match_user, usr);
}

} // namespace

// Closes the cipher and destroys its mutex, but does not free the record itself. No other thread
// may still use aesmutex by now, since it is destroyed right after the unlock.
void ss_client_release(streams_clientinfo *c)
{
    pthread_mutex_lock(&c->aesmutex);
    packet_aes_close(c->packetaes);
    c->packetaes = nullptr;
    pthread_mutex_unlock(&c->aesmutex);
    pthread_mutex_destroy(&c->aesmutex);
}

// pusrdata is the node id that sservice_connect put into the transport's config, so an event for a
// node that is gone finds nothing instead of following a stale pointer. The reference is held
// until the hook has returned.
void ss_transport_onopen(void *, void *client, void *pusrdata)
{
    tree_node *node = sservice_find_node(pusrdata);
    streams_clientinfo *c = sservice_client_of(node);
    if (c) {
        // The open may come before the creating call has stored the handle.
        store_pclient(c, client);
        ss_client_hooks h = ss_get_client_hooks();
        // A node that already carries an error flag is not announced as open.
        if (h.onopen && tree_node_get_errorflag(node) == 0)
            h.onopen(node);
    }
    sservice_release_node(node);
}

void ss_transport_onclose(void *, void *, void *pusrdata)
{
    tree_node *node = sservice_find_node(pusrdata);
    // The first reason stays: a refusal that the peer sent before it closed
    // the connection is what the owner hears. A client node has no children.
    uint8_t none = 0;
    if (node)
        __atomic_compare_exchange_n(&node->errorflag, &none, (uint8_t)SS_ERRFLAG_TRANSPORT, false, __ATOMIC_ACQ_REL,
                                    __ATOMIC_ACQUIRE);
    sservice_release_node(node);
}

// The node reference taken here spans the whole of sservice_deal_frame. A frame whose id no longer
// resolves is logged and dropped.
void ss_transport_onmessage(void *, void *, void *pusrdata, uint8_t, const uint8_t *msg, uint32_t size, int type)
{
    tree_node *node = sservice_find_node(pusrdata);
    if (!node) {
        LUMV_LOGE("onmessage err size = %d type = %d\n", (int)size, type);
        return;
    }
    // The transport hands over a frame buffer of its own that it frees or
    // reuses after this call: decrypting in place is allowed.
    sservice_deal_frame(node, const_cast<uint8_t *>(msg), size);
    sservice_release_node(node);
}

extern "C" {

// The handle is not a pointer but a 32-bit node id in pointer form: handle 7 means node 7, and 0
// is no node. The node returned carries a reference that goes back through sservice_release_node.
tree_node *sservice_find_node(void *handle)
{
    streams_serviceinfo *svc = __atomic_load_n(&pstreamsservice, __ATOMIC_ACQUIRE);
    uint32_t id = (uint32_t)(uintptr_t)handle;
    if (!svc || id == 0)
        return nullptr;
    tree_node *node = find_tree_node_copy(svc->pservicenode, id);
    // The root and nodes without data are hidden from callers. The reference just taken has to go
    // back here, because the caller gets null and cannot release it.
    if (node && (node->type == TREE_ROOT_TYPE || !node->data)) {
        release_tree_node_copy(node);
        return nullptr;
    }
    return node;
}

void sservice_release_node(tree_node *node)
{
    release_tree_node_copy(node);
}

// The type is tested before the cast because other node types keep something else in data. Null is
// accepted, so the result of sservice_find_node can be passed on unchecked.
streams_clientinfo *sservice_client_of(tree_node *node)
{
    if (!node || node->type != SS_NODE_CLIENT)
        return nullptr;
    return static_cast<streams_clientinfo *>(node->data);
}

int sservice_set_errorflag(tree_node *node, uint8_t flag)
{
    return tree_node_set_errorflag(node, flag);
}

// Builds the record on the stack, adds it to the tree, and only then creates the transport: the
// events may arrive during ss_wrap_create and need a node id that resolves. The owner gets that id
// as its handle.
void *sservice_connect(streams_serverconf *pconfig, ss_events *pevs)
{
    streams_serviceinfo *svc = __atomic_load_n(&pstreamsservice, __ATOMIC_ACQUIRE);
    if (!pconfig || !pevs) {
        LUMV_LOGE("param null\n");
        return nullptr;
    }
    if (pconfig->version >= 3) {
        LUMV_LOGE("param err\n");
        return nullptr;
    }
    if (!svc) {
        LUMV_LOGE("service not started\n");
        return nullptr;
    }
    streams_clientinfo rec;
    memset(&rec, 0, sizeof rec);
    rec.evs = *pevs;
    rec.serviceconf = *pconfig;
    rec.puserdata = pconfig->puserdata;
    rec.lcreatetimestamp = (uint32_t)time(nullptr);
    rec.createtimestamp = system_get_cur_msec_timestamp();
    rec.lastrecvhandshaketime = rec.createtimestamp;
    // Zero or negative heartbeat settings become 5 and 3. Only the record's copy changes, and the
    // transport's config is taken from that copy later, so both sides use the same values.
    if (rec.serviceconf.heartbeat_timeinterval < 1)
        rec.serviceconf.heartbeat_timeinterval = 5;
    if (rec.serviceconf.heartbeat_timeoutcounts < 1)
        rec.serviceconf.heartbeat_timeoutcounts = 3;
    rec.aesmutex = PTHREAD_MUTEX_INITIALIZER; // never locked before the copy

    uint32_t id = 0;
    if (!tree_add_son(svc->pservicenode, &rec, sizeof rec, SS_NODE_CLIENT, &id, 0)) {
        LUMV_LOGE("tree_add_son err\n");
        return nullptr;
    }
    // The transport's events carry our node id, not the owner's pointer.
    streams_serverconf tconf = rec.serviceconf;
    tconf.puserdata = ss_handle_of(id);
    ss_events tevs;
    memset(&tevs, 0, sizeof tevs);
    tevs.onopen = ss_transport_onopen;
    tevs.onclose = ss_transport_onclose;
    tevs.onmessage = ss_transport_onmessage;
    void *pclient = ss_wrap_create(0, &tconf, &tevs);
    // Looked up again by id because no reference was held while the transport was being created;
    // the node may be gone by now.
    tree_node *node = sservice_find_node(ss_handle_of(id));
    if (!pclient || !node) {
        // The owner never gets this handle, so it hears nothing of it.
        if (node) {
            // Set ahead of the error flag, so that a thread reacting to the flag already finds the
            // close marked as reported.
            __atomic_store_n(&sservice_client_of(node)->closereported, 1, __ATOMIC_RELEASE);
            sservice_set_errorflag(node, SS_ERRFLAG_CREATE_FAILED);
        }
        sservice_release_node(node);
        LUMV_LOGE("ss_wrap_create err\n");
        return nullptr;
    }
    store_pclient(sservice_client_of(node), pclient);
    sservice_release_node(node);
    return ss_handle_of(id);
}

// Only flags the node and returns at once; nothing is freed here. A handle that is no node goes to
// the server hook, or gives -1 without one.
int sservice_delete(void *pservice)
{
    tree_node *node = sservice_find_node(pservice);
    if (!node) {
        ss_server_hooks sh = ss_get_server_hooks();
        return sh.del ? sh.del(pservice) : -1;
    }
    sservice_set_errorflag(node, SS_ERRFLAG_LOCAL);
    sservice_release_node(node);
    return 0;
}

int sservice_bind_usrdata(void *client, void *pusrdata)
{
    tree_node *node = sservice_find_node(client);
    if (!node) {
        ss_server_hooks sh = ss_get_server_hooks();
        return sh.bind_usrdata ? sh.bind_usrdata(client, pusrdata) : -1;
    }
    LUMV_LOGI("sservice_bind_usrdata client = %d pusrdata = %p\n", (int)node->nodeid, pusrdata);
    if (streams_clientinfo *c = sservice_client_of(node))
        __atomic_store_n(&c->puserdata, pusrdata, __ATOMIC_RELEASE);
    sservice_release_node(node);
    return 0;
}

// With type 1, pservice is the owner's user pointer and the tree is searched for it; otherwise it
// is a handle. Returns -1 for null arguments, -2 for an unknown node without a server hook, and -3
// for a node that is not a client.
int sservice_getclientinfo(void *pservice, uint8_t type, streams_service_run_clientinfo *pinfo)
{
    if (!pservice || !pinfo)
        return -1;
    tree_node *node = type == 1 ? find_by_user(pservice) : sservice_find_node(pservice);
    if (!node) {
        // A service's peer, or a server node that is no connection.
        ss_server_hooks sh = ss_get_server_hooks();
        return sh.getclientinfo ? sh.getclientinfo(pservice, type, pinfo) : -2;
    }
    streams_clientinfo *c = sservice_client_of(node);
    if (!c) {
        sservice_release_node(node);
        return -3;
    }
    memset(pinfo, 0, sizeof *pinfo);
    const int st = c->serviceconf.servertype;
    // Loaded once, so that the address, buffer and frame queries below all ask about the same
    // connection.
    void *pclient = __atomic_load_n(&c->pclient, __ATOMIC_ACQUIRE);
    pinfo->roletype = c->serviceconf.roletype;
    pinfo->servertype = st;
    pinfo->logintimestamp = __atomic_load_n(&c->logintime, __ATOMIC_ACQUIRE);
    memcpy(pinfo->deviceid, c->serviceconf.deviceid, sizeof pinfo->deviceid);
    pinfo->deviceid[sizeof pinfo->deviceid - 1] = 0;
    ss_wrap_getclientinfo(pclient, st, &pinfo->ip, &pinfo->port);
    ss_wrap_getbuffer_info(pclient, st, &pinfo->streambufflen, &pinfo->waitsnddatalen, &pinfo->trafficjamflag);
    int count = 0;
    // After a failed query channelcounts keeps the 0 from the memset.
    if (ss_wrap_getvideo_frameinfo(pclient, st, pinfo->channelinfo, SS_RUN_CHANNELINFO_MAX, &count, 0) == 0)
        pinfo->channelcounts = count;
    sservice_release_node(node);
    return 0;
}

} // extern "C"
