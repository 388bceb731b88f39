// Heartbeats, time-outs, logout and the debug query of client connections,
// and the hooks that put them into the stream service.
#include <pthread.h>
#include <string.h>

#include "lumv_log.h"
#include "ss_control_client.h"
#include "ss_control_debug.h"
#include "ss_control_internal.h"
#include "ss_control_login.h"
#include "ss_control_msg.h"
#include "ss_control_status.h"
#include "ss_control_timer.h"
#include "sservice.h"
#include "ssystem.h"

namespace {

using ss_ctrl_atomic::load;
using ss_ctrl_atomic::store;

// Guards g_debugCb and g_debugUser as a pair, so that a callback never runs with the user pointer
// of another query.
pthread_mutex_t g_debugMutex = PTHREAD_MUTEX_INITIALIZER;
get_service_debug_cb_t g_debugCb = nullptr;
void *g_debugUser = nullptr;
ss_ctrl_service_info_fn g_serviceInfo = nullptr;

// Runs fn on the client record of a handle with a reference; -1 unknown.
template <typename Fn> int withClient(void *client, Fn fn)
{
    tree_node *node = sservice_find_node(client);
    if (!node)
        return -1;
    // A handle that names a node of another kind skips fn and still gives 0, so 0 does not prove
    // that fn ran.
    if (streams_clientinfo *c = sservice_client_of(node))
        fn(node, c);
    // The reference is dropped only after fn returns, since fn works on the node and on the record
    // inside it.
    sservice_release_node(node);
    return 0;
}

} // namespace

char *ss_ctrl_debug_answer(long long timestamp)
{
    char ver[SSERVICE_VERSION_TEXT_SIZE];
    streams_service_memory_info mem;
    memset(&mem, 0, sizeof mem);
    sservice_get_smemoryinfo(&mem);
    // Loaded once into a local, so the null test and the call use the same pointer even if another
    // thread replaces the source in between.
    ss_ctrl_service_info_fn fn = __atomic_load_n(&g_serviceInfo, __ATOMIC_ACQUIRE);
    return ss_ctrl_build_set_debuginfo_info(timestamp, sservice_get_version(ver), &mem, fn ? fn() : nullptr);
}

void ss_ctrl_debug_deliver(void *json)
{
    // The pair is copied under the lock and called outside it. The callback may therefore start a
    // new debug query, which takes the same non-recursive mutex.
    pthread_mutex_lock(&g_debugMutex);
    get_service_debug_cb_t cb = g_debugCb;
    void *user = g_debugUser;
    pthread_mutex_unlock(&g_debugMutex);
    if (cb)
        cb(user, json);
}

extern "C" {

int handshake_request(tree_node *clientnode)
{
    ss_ctrl_send_text(clientnode, SS_CTRL_HANDSHAKE, int(strlen(SS_CTRL_HANDSHAKE)));
    return 0;
}

void ss_control_onpass(tree_node *clientnode, uint64_t now)
{
    streams_clientinfo *c = sservice_client_of(clientnode);
    if (!c || tree_node_get_errorflag(clientnode) != 0)
        return;
    // The decision is made on a snapshot. Values that other threads may change, such as the login
    // flag and the heartbeat limits, are loaded atomically, and the log line below uses the same
    // login state as the decision.
    ss_ctrl_clock clock;
    clock.loggedin = load(&c->loginflag) != 0;
    clock.createtimestamp = c->createtimestamp;
    clock.lastrecvhandshaketime = load(&c->lastrecvhandshaketime);
    clock.lastsendhandshaketime = load(&c->lastsendhandshaketime);
    clock.connect_timeoutsec = c->serviceconf.connect_timeoutsec;
    clock.heartbeat_timeinterval = load(&c->serviceconf.heartbeat_timeinterval);
    clock.heartbeat_timeoutcounts = load(&c->serviceconf.heartbeat_timeoutcounts);
    ss_ctrl_pass_result r = ss_ctrl_pass(&clock, now);
    if (r.sendhandshake) {
        handshake_request(clientnode);
        // Noted whether or not the frame went out, so the next heartbeat comes one interval later
        // and not on the next pass.
        store(&c->lastsendhandshaketime, now);
    }
    // Before its login, a connection its caller marked writes its lines by their kind.
    if (r.errflag == SS_ERRFLAG_LOST)
        LUMV_LOG_LOGIN(LUMV_LOG_LEVEL_WARN, !clock.loggedin && c->serviceconf.lines_by_kind, "handshake time out",
                       "handshake time out nodeid = %d\n", (int)clientnode->nodeid);
    // One pass can both send a heartbeat and flag the connection. The flag only marks the node; a
    // later pass returns early on it, and ss_control_onprevclose turns it into the owner's status.
    if (r.errflag != SS_ERRFLAG_NONE)
        sservice_set_errorflag(clientnode, uint8_t(r.errflag));
}

int ss_control_onprevclose(tree_node *clientnode, int errflag)
{
    streams_clientinfo *c = sservice_client_of(clientnode);
    // A logged-in connection closed here says goodbye before the transport goes.
    if (c && errflag == SS_ERRFLAG_LOCAL_CLOSE && load(&c->loginflag))
        ss_ctrl_send_text(clientnode, SS_CTRL_LOGOUT, int(strlen(SS_CTRL_LOGOUT)));
    return ss_ctrl_errflag_to_status(errflag);
}

int sservice_set_heartbeat_info(void *client, int heartbeat_timeinterval, int heartbeat_timeoutcounts)
{
    // 0 is not "close at once": it takes the default like at connect.
    const int interval = ss_ctrl_heartbeat_interval(heartbeat_timeinterval);
    // Both values are settled before the lookup, so the limits stored here and those told to the
    // peer are the same: 0 and 0 become 5 and 3 on both sides.
    const int counts = ss_ctrl_heartbeat_counts(heartbeat_timeoutcounts);
    return withClient(client, [&](tree_node *node, streams_clientinfo *c) {
        store(&c->serviceconf.heartbeat_timeinterval, interval);
        store(&c->serviceconf.heartbeat_timeoutcounts, counts);
        // Silence is counted anew from here. Otherwise a connection quiet for 10 s under 5 x 3 =
        // 15 s would be ended by the next pass after a change to 2 x 3 = 6 s.
        store(&c->lastrecvhandshaketime, system_get_cur_msec_timestamp());
        char buf[SS_CTRL_BUF_SIZE];
        int n = ss_ctrl_build_set_heartbeat_info(buf, sizeof buf, interval, counts);
        if (n > 0)
            ss_ctrl_send_text(node, buf, n);
    });
}

int sservice_get_service_debuginfo(void *client, void *puserdata, get_service_debug_cb_t service_debug_cb)
{
    // There is one callback slot for the whole process: a later query on any connection replaces
    // it, and answers to earlier queries then go to the new callback. It is filled before the
    // query is sent, so that a quick answer finds it. puserdata must stay valid until it is
    // replaced.
    return withClient(client, [&](tree_node *node, streams_clientinfo *) {
        pthread_mutex_lock(&g_debugMutex);
        g_debugCb = service_debug_cb;
        g_debugUser = puserdata;
        pthread_mutex_unlock(&g_debugMutex);
        char buf[SS_CTRL_BUF_SIZE];
        int n = ss_ctrl_build_get_debuginfo_info(buf, sizeof buf, (long long)system_get_cur_nsec_timestamp());
        if (n > 0)
            ss_ctrl_send_text(node, buf, n);
    });
}

void ss_control_set_service_info_source(ss_ctrl_service_info_fn fn)
{
    // The release store pairs with the acquire load in ss_ctrl_debug_answer, so data prepared
    // before this call is visible to the thread that runs fn. A null fn removes the source.
    __atomic_store_n(&g_serviceInfo, fn, __ATOMIC_RELEASE);
}

int ss_control_install(void)
{
    ss_client_hooks h;
    memset(&h, 0, sizeof h);
    h.onopen = ss_control_onopen;
    h.oncommand = ss_control_oncommand;
    h.onpass = ss_control_onpass;
    h.onprevclose = ss_control_onprevclose;
    return sservice_set_client_hooks(&h);
}

} // extern "C"
