// The session layer's transport table bound to the stream service and its
// control layer (login, heartbeats, logout).
#include "vukc_transport_sservice.h"

#include <string.h>

#include "ss_control_client.h"
#include "sservice.h"

namespace {

void onLog(ss_log_level_e level, const char *text)
{
    vuk_session_on_log(int(level), text);
}

// Here pusrdata is the conn_user that connect() stored in puserdata, which lets the session layer
// match the event to its record.
void onConnect(void *, void *client, void *pusrdata, int status, int roletype)
{
    vuk_session_on_connect(client, pusrdata, status, roletype);
}

void onMessage(void *, void *client, void *pusrdata, uint8_t channel, uint8_t streamtype, uint8_t frametype,
               const uint8_t *msg, uint32_t size, int type)
{
    vuk_session_on_message(client, pusrdata, channel, streamtype, frametype, msg, size, type);
}

// The log callback goes in before the init call, so lines logged during init can already reach the
// session layer. The result is 0 whatever the calls return.
int start(uint32_t max_mem_size)
{
    sservice_set_log_callback(onLog);
    // -1: started by an earlier init of this process, and reused.
    sservice_init();
    ss_control_install();
    ss_streams_system_param mem;
    memset(&mem, 0, sizeof mem);
    // A limit of 0 turns the pool off; any other value, say 1048576, turns it on and is passed
    // along as its limit.
    mem.openmempool = max_mem_size != 0;
    mem.max_mem_size = max_mem_size;
    sservice_set_sparam(&mem);
    return 0;
}

void *connect(const vuk_transport_conf_s *c)
{
    streams_serverconf conf;
    // Fields not assigned below reach the service as zero or null instead of stack garbage.
    memset(&conf, 0, sizeof conf);
    conf.servertype = c->servertype;
    conf.roletype = c->role;
    conf.ip = c->ip;
    conf.port = c->port;
    // The copies below take their size from the source arrays, so a destination that became
    // smaller must stop the build here.
    static_assert(sizeof conf.username >= sizeof c->username, "user name fits");
    static_assert(sizeof conf.password >= sizeof c->password, "password fits");
    static_assert(sizeof conf.loginadddata >= sizeof c->login_data, "login data fits");
    memcpy(conf.username, c->username, sizeof c->username);
    memcpy(conf.password, c->password, sizeof c->password);
    // With no login data, the buffer and its length keep the zeros from the memset.
    if (c->login_data_len > 0) {
        memcpy(conf.loginadddata, c->login_data, size_t(c->login_data_len));
        conf.loginadddatalen = c->login_data_len;
    }
    conf.puserdata = c->conn_user;
    conf.connect_timeoutsec = c->connect_timeout_s;
    conf.heartbeat_timeinterval = c->heartbeat_interval_s;
    conf.heartbeat_timeoutcounts = c->heartbeat_count;
    conf.version = c->login_version;
    conf.lines_by_kind = c->lines_by_kind;
    ss_events evs;
    // Events without a handler here stay null.
    memset(&evs, 0, sizeof evs);
    evs.onconnect = onConnect;
    evs.onmessage_ext = onMessage;
    void *conn = sservice_connect(&conf, &evs);
    memset(conf.password, 0, sizeof conf.password);
    return conn;
}

int send(void *conn, uint8_t channel, uint8_t stream, uint8_t frametype, uint8_t **bufs, int *lens)
{
    return sservice_stream_senddata(conn, channel, stream, frametype, bufs, lens, 0, 0);
}

int close(void *conn)
{
    return sservice_delete(conn);
}

int heartbeat(void *conn, int interval_s, int count)
{
    return sservice_set_heartbeat_info(conn, interval_s, count);
}

// The initialisers are positional and must follow the member order of vuk_transport_ops_s: start,
// connect, send, close, set_heartbeat.
const vuk_transport_ops_s kStreamService = {start, connect, send, close, heartbeat};

} // namespace

extern "C" const vuk_transport_ops_s *vuk_transport_sservice_ops(void)
{
    // The table has static storage, so callers may keep the pointer and never free it.
    return &kStreamService;
}
