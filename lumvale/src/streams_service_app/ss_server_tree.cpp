// The server side's node tree and its timer: heartbeat time-outs of peers,
// frame-rate counters, and the report and removal of flagged nodes.
#include <string.h>
#include <time.h>

#include <vector>

#include "lumv_log.h"
#include "ss_control_status.h"
#include "ss_server_internal.h"
#include "ss_server_pick.h"
#include "ss_wrap.h"
#include "ssystem.h"

namespace {

constexpr int kTimerPeriodMs = 100;
// Every tenth pass of about 100 ms: the counters are cleared roughly once a second.
constexpr int kClearCountersEvery = 10;
// Together with the wait below this bounds the pauses of a shutdown: the first sweep does not
// wait, so 49 x 10 = 490 ms at most, plus the work itself.
constexpr int kShutdownSweeps = 50;
constexpr int kShutdownSweepWaitMs = 10;

// Guards g_root, g_running and g_thread. g_exit is atomic as well because the timer reads it
// without the lock.
pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
tree_node *g_root = nullptr;
pthread_t g_thread;
bool g_running = false;
uint8_t g_exit = 0;

template <typename Fn>
void for_each_picked(bool (*want)(tree_node *), Fn fn)
{
    for (uint32_t id : ss_srv_pick(want)) {
        tree_node *n = ss_srv_find(ss_srv_handle(id));
        // The node may have been removed since its id was picked, so each one is looked up again
        // and skipped if gone.
        if (!n)
            continue;
        fn(n);
        ss_srv_release(n);
    }
}

bool live_peer(tree_node *n)
{
    return ss_srv_live(n, SS_SRV_NODE_PEER);
}

// Reads node->data without a null test, which holds because pick_visit calls the test only for
// nodes with data, and the type is checked first.
bool closing_peer(tree_node *n)
{
    return n->type == SS_SRV_NODE_PEER && tree_node_get_errorflag(n) != 0 &&
           !__atomic_load_n(&static_cast<server_clientinfo *>(n->data)->closereported, __ATOMIC_ACQUIRE);
}

int servertype_of_peer(tree_node *peer)
{
    streams_serverinfo *s = ss_srv_service_of(peer->parent);
    return s ? s->serviceconf.servertype : 0;
}

void check_heartbeat(tree_node *peer, uint64_t now)
{
    server_clientinfo *p = ss_srv_peer_of(peer);
    uint64_t last = __atomic_load_n(&p->lastrecvhandshaketime, __ATOMIC_ACQUIRE);
    // Widened to 64 bits before multiplying. An interval of 30 s and a count of 3 give 90,000 ms
    // of allowed silence.
    uint64_t limit = (uint64_t)__atomic_load_n(&p->heartbeat_timeinterval, __ATOMIC_ACQUIRE) *
                     (uint64_t)__atomic_load_n(&p->heartbeat_timeoutcounts, __ATOMIC_ACQUIRE) * 1000u;
    // now is taken once per pass, so a frame received since can make last the later one. Without
    // the first test the unsigned difference would wrap to a huge number and time out a live peer.
    if (now >= last && now - last >= limit) {
        LUMV_LOGW("handshake time out nodeid = %d\n", (int)peer->nodeid);
        tree_node_set_errorflag(peer, SS_ERRFLAG_LOST);
    }
}

void clear_counters(tree_node *peer)
{
    server_clientinfo *p = ss_srv_peer_of(peer);
    streams_service_run_client_channelinfo info[SS_RUN_CHANNELINFO_MAX];
    int count = 0;
    ss_wrap_getvideo_frameinfo(__atomic_load_n(&p->pclient, __ATOMIC_ACQUIRE), servertype_of_peer(peer), info,
                               SS_RUN_CHANNELINFO_MAX, &count, 1);
}

// Folds internal and send failures into status 5 and authentication errors into 8; other flags
// reach the owner unchanged.
int close_status(int flag)
{
    if (flag == SS_ERRFLAG_INTERNAL || flag == SS_ERRFLAG_SEND_FAILED)
        return 5;
    if (flag == SS_ERRFLAG_AUTH_ERROR)
        return 8;
    return flag;
}

void report_close(tree_node *peer)
{
    server_clientinfo *p = ss_srv_peer_of(peer);
    uint8_t expected = 0;
    // Only the caller that changes the mark from 0 to 1 goes on, so a close is reported once. The
    // mark also lets keep_unreported release the node.
    if (!__atomic_compare_exchange_n(&p->closereported, &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return;
    const int flag = tree_node_get_errorflag(peer);
    // Done before the login test, so it applies to peers that never logged in too.
    ss_srv_drop_consumers_of(peer->nodeid);
    if (!__atomic_load_n(&p->loginflag, __ATOMIC_ACQUIRE))
        return; // the owner never heard of a peer that did not log in
    LUMV_LOGW("sservice_check_prev_close nodeid = %d node->type = %d errtype = %d\n", (int)peer->nodeid,
              peer->type, flag);
    // Sent now because remove_node, later in the same sweep, closes the connection.
    if (flag == SS_ERRFLAG_LOCAL_CLOSE)
        ss_srv_send_cmd(peer, SS_CTRL_LOGOUT, (int)strlen(SS_CTRL_LOGOUT) + 1);
    streams_serverinfo *s = ss_srv_service_of(peer->parent);
    if (!s)
        return;
    void *user = __atomic_load_n(&p->puserdata, __ATOMIC_ACQUIRE);
    if (s->evs.onclose)
        s->evs.onclose(s->puserdata, ss_srv_handle(peer->nodeid), user);
    if (s->evs.onconnect)
        s->evs.onconnect(s->puserdata, ss_srv_handle(peer->nodeid), user, close_status(flag), p->roletype);
}

// Runs after the node is unlinked: what it owns goes with it.
int remove_node(tree_node *node, void **)
{
    // The connection is closed before the key and mutex are released. For a service it is the
    // transport that is deleted.
    if (server_clientinfo *p = ss_srv_peer_of(node)) {
        int st = 0;
        if (streams_serverinfo *s = ss_srv_service_of(node->parent))
            st = s->serviceconf.servertype;
        ss_wrap_close_client(__atomic_load_n(&p->pclient, __ATOMIC_ACQUIRE), st);
        ss_srv_peer_release(p);
    } else if (streams_serverinfo *s = ss_srv_service_of(node)) {
        ss_wrap_delete(__atomic_load_n(&s->pservice, __ATOMIC_ACQUIRE), s->serviceconf.servertype);
    }
    return 0;
}

// A peer flagged after this sweep's reports stays until a later sweep has
// dropped its consumers, said goodbye and told the owner.
int keep_unreported(tree_node *node, void **)
{
    // Nodes other than peers have no close report to wait for and are not held back.
    server_clientinfo *p = ss_srv_peer_of(node);
    return p && !__atomic_load_n(&p->closereported, __ATOMIC_ACQUIRE);
}

void sweep()
{
    // Reports come before the deletion, since keep_unreported holds back peers that are not yet
    // reported.
    for_each_picked(closing_peer, report_close);
    if (tree_node *root = ss_srv_root())
        tree_node_check_delete(root, keep_unreported, remove_node);
}

void *timer_thread(void *)
{
    LUMV_LOGI("server timer in\n");
    unsigned pass = 0;
    while (!__atomic_load_n(&g_exit, __ATOMIC_ACQUIRE)) {
        if (++pass % kClearCountersEvery == 0)
            for_each_picked(live_peer, clear_counters);
        const uint64_t now = system_get_cur_msec_timestamp();
        // Runs before the sweep so that a peer found silent is reported in this same pass.
        for_each_picked(live_peer, [now](tree_node *n) { check_heartbeat(n, now); });
        sweep();
        system_select_sleep(0, kTimerPeriodMs);
    }
    LUMV_LOGI("server timer exit\n");
    return nullptr;
}

bool top_level(tree_node *n)
{
    return n->parent && n->parent->type == TREE_ROOT_TYPE;
}

// Only collects ids; the caller acts on them after the walk has ended.
int pick_visit(tree_node *node, void **usr)
{
    auto *p = static_cast<std::pair<std::vector<uint32_t>, const std::function<bool(tree_node *)> *> *>(usr[0]);
    if (node->type != TREE_ROOT_TYPE && node->data && (*p->second)(node))
        p->first.push_back(node->nodeid);
    return 0;
}

} // namespace

std::vector<uint32_t> ss_srv_pick(const std::function<bool(tree_node *)> &keep)
{
    std::pair<std::vector<uint32_t>, const std::function<bool(tree_node *)> *> p({}, &keep);
    void *usr[4] = {&p, nullptr, nullptr, nullptr};
    if (tree_node *root = ss_srv_root())
        find_do_tree_node(root, pick_visit, usr);
    return p.first;
}

bool ss_srv_live(tree_node *n, int type, tree_node *parent)
{
    return n->type == type && tree_node_get_errorflag(n) == 0 && (!parent || n->parent == parent);
}

extern "C" {

// Creates the tree on first use, under the lock so that two threads cannot make two. If creation
// fails, null is returned and the next call tries again.
tree_node *ss_srv_root(void)
{
    pthread_mutex_lock(&g_lock);
    if (!g_root)
        g_root = tree_create();
    tree_node *r = g_root;
    pthread_mutex_unlock(&g_lock);
    return r;
}

// Turns a handle back into a node; the caller must give a non-null result to ss_srv_release. A
// null handle is id 0 and finds nothing. The root and nodes without data are released here and
// treated as not found.
tree_node *ss_srv_find(void *handle)
{
    uint32_t id = (uint32_t)(uintptr_t)handle;
    tree_node *root = ss_srv_root();
    if (!root || id == 0)
        return nullptr;
    tree_node *n = find_tree_node_copy(root, id);
    if (n && (n->type == TREE_ROOT_TYPE || !n->data)) {
        release_tree_node_copy(n);
        return nullptr;
    }
    return n;
}

void ss_srv_release(tree_node *node)
{
    release_tree_node_copy(node);
}

// Null for a null node or one of another type, so callers can use it as the type test.
server_clientinfo *ss_srv_peer_of(tree_node *node)
{
    return node && node->type == SS_SRV_NODE_PEER ? static_cast<server_clientinfo *>(node->data) : nullptr;
}

streams_serverinfo *ss_srv_service_of(tree_node *node)
{
    return node && node->type == SS_SRV_NODE_SERVICE ? static_cast<streams_serverinfo *>(node->data) : nullptr;
}

int ss_srv_start_timer(void)
{
    pthread_mutex_lock(&g_lock);
    int r = 0;
    if (!g_running) {
        // Reset before the thread starts; after an earlier shutdown the flag is still 1 and the
        // new thread would leave at once.
        __atomic_store_n(&g_exit, 0, __ATOMIC_RELEASE);
        if (pthread_create(&g_thread, nullptr, timer_thread, nullptr) == 0)
            g_running = true;
        else
            r = -1;
    }
    pthread_mutex_unlock(&g_lock);
    if (r != 0)
        LUMV_LOGE("pthread_create err\n");
    return r;
}

// Only flags the node and returns; the owner's close callbacks and the removal come from a later
// sweep.
int sservice_server_delete(void *handle)
{
    tree_node *n = ss_srv_find(handle);
    if (!n)
        return -1;
    tree_node_set_errorflag(n, SS_ERRFLAG_LOCAL_CLOSE);
    ss_srv_release(n);
    return 0;
}

int sservice_server_shutdown(void)
{
    pthread_mutex_lock(&g_lock);
    bool running = g_running;
    // Cleared under the lock, so of several callers only one sees running as true and joins the
    // thread.
    g_running = false;
    __atomic_store_n(&g_exit, 1, __ATOMIC_RELEASE);
    pthread_mutex_unlock(&g_lock);
    // Joined without g_lock: the timer's pass takes that lock in ss_srv_root, so waiting with it
    // held could deadlock.
    if (running)
        pthread_join(g_thread, nullptr);
    // Every service, channel and peer ends with a local close. Owners may
    // close or open more from their callbacks meanwhile; a caller still
    // holding a node keeps it a moment longer.
    tree_node *root = ss_srv_root();
    for (int i = 0; i < kShutdownSweeps && root && tree_node_get_soncounts(root) > 0; ++i) {
        if (i > 0)
            system_select_sleep(0, kShutdownSweepWaitMs);
        // Flagged anew in each round to catch services opened meanwhile. With the timer gone, the
        // sweep and the owners' callbacks run on the caller's thread.
        for_each_picked(top_level, [](tree_node *n) { tree_node_set_errorflag(n, SS_ERRFLAG_LOCAL_CLOSE); });
        sweep();
    }
    return 0;
}

} // extern "C"
