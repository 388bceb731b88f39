// The timer thread of the stream service: per-connection duties of the
// control layer, then every flagged connection is reported once to its owner
// and removed.
#include <string.h>

#include "lumv_log.h"
#include "ss_service_internal.h"
#include "ss_tree_collect.h"
#include "ss_wrap.h"
#include "ssystem.h"

namespace {

constexpr int kExitSweeps = 50;
constexpr int kExitSweepWaitMs = 10;

bool pick_flagged(tree_node *node)
{
    streams_clientinfo *c = sservice_client_of(node);
    return c && tree_node_get_errorflag(node) != 0 && !__atomic_load_n(&c->closereported, __ATOMIC_ACQUIRE);
}

bool pick_live(tree_node *node)
{
    return sservice_client_of(node) && tree_node_get_errorflag(node) == 0;
}

// Runs fn on each picked connection with a reference and without the tree
// lock, so owners' callbacks may create and close connections.
template <typename Fn>
void for_each_client(streams_serviceinfo *svc, ss_tree_pick_fn pick, Fn fn)
{
    for (tree_node *node : ss_tree_collect(svc->pservicenode, pick)) {
        fn(node);
        release_tree_node_copy(node);
    }
}

void report_close(tree_node *node)
{
    streams_clientinfo *c = sservice_client_of(node);
    uint8_t expected = 0;
    if (!__atomic_compare_exchange_n(&c->closereported, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return;
    const int flag = tree_node_get_errorflag(node);
    // Before its login, a connection its caller marked writes its lines by their kind.
    const bool byKind = !__atomic_load_n(&c->loginflag, __ATOMIC_ACQUIRE) && c->serviceconf.lines_by_kind;
    LUMV_LOG_LOGIN(LUMV_LOG_LEVEL_WARN, byKind, "sservice_check_prev_close",
                   "sservice_check_prev_close nodeid = %d node->type = %d errtype = %d\n", (int)node->nodeid,
                   node->type, flag);
    ss_client_hooks h = ss_get_client_hooks();
    const int status = h.onprevclose ? h.onprevclose(node, flag) : flag;
    void *client = ss_handle_of(node->nodeid);
    void *user = __atomic_load_n(&c->puserdata, __ATOMIC_ACQUIRE);
    if (c->evs.onclose)
        c->evs.onclose(nullptr, client, user);
    if (c->evs.onconnect)
        c->evs.onconnect(nullptr, client, user, status, c->serviceconf.roletype);
}

// A connection flagged after this sweep's reports (by an owner's onclose,
// the receive thread or another thread) stays until a later sweep has
// reported it: it is never removed unreported.
int keep_unreported(tree_node *node, void **)
{
    streams_clientinfo *c = sservice_client_of(node);
    return c && !__atomic_load_n(&c->closereported, __ATOMIC_ACQUIRE);
}

int remove_node(tree_node *node, void **)
{
    streams_clientinfo *c = sservice_client_of(node);
    if (!c)
        return 0;
    ss_wrap_close_client(__atomic_load_n(&c->pclient, __ATOMIC_ACQUIRE), c->serviceconf.servertype);
    ss_client_release(c);
    return 0;
}

} // namespace

void ss_sweep_closed(streams_serviceinfo *svc)
{
    for_each_client(svc, pick_flagged, report_close);
    tree_node_check_delete(svc->pservicenode, keep_unreported, remove_node);
}

void *handshake_thread(void *arg)
{
    auto *svc = static_cast<streams_serviceinfo *>(arg);
    LUMV_LOGI("handshake_thread in\n");
    while (!__atomic_load_n(&svc->exitflag, __ATOMIC_ACQUIRE)) {
        ss_client_hooks h = ss_get_client_hooks();
        if (h.onpass) {
            const uint64_t now = system_get_cur_msec_timestamp();
            for_each_client(svc, pick_live, [&](tree_node *node) { h.onpass(node, now); });
        }
        ss_sweep_closed(svc);
        system_select_sleep(0, SS_TIMER_PERIOD_MS);
    }
    LUMV_LOGI("handshake_thread a exit\n");
    // Owners may open or close connections from their callbacks meanwhile;
    // a caller still holding a node keeps it a moment longer.
    for (int i = 0; i < kExitSweeps && tree_node_get_soncounts(svc->pservicenode) > 0; ++i) {
        if (i > 0)
            system_select_sleep(0, kExitSweepWaitMs);
        tree_node_set_errorflag(svc->pservicenode, SS_ERRFLAG_LOCAL);
        ss_sweep_closed(svc);
    }
    LUMV_LOGI("handshake_thread b exit\n");
    return nullptr;
}
