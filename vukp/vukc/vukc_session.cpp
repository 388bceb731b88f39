#include "vukc_session.h"

#include <stdio.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include "utl_log.h"
#include "utl_net.h"
#include "vukc_api.h"
#include "vukc_transport.h"

namespace {

const char kModule[] = "Client";
constexpr uint32_t kDefaultSessions = 64;
// Records made in advance at most; more are made when needed.
constexpr uint32_t kMaxPrefill = 1024;
constexpr uint32_t kMaxLoginVersion = 2;
constexpr int kConnectGraceMs = 500;
// How long a message that came right after the login waits for its caller
// to take the session (the caller was woken already).
constexpr int kTakeWaitMs = 5000;

enum class State { Idle, Connecting, Running };

// One camera connection. Records are pooled and never freed; every field is
// guarded by the layer's lock.
struct Session {
    uint64_t id = 0; // connection id while in use, 0 in the pool
    void *fd = nullptr;
    int status = 0;
    uint32_t version = 0;
    void *private_data = nullptr;
    State state = State::Idle;
    // The connect wait: the first status of the login, and a close that
    // came after a successful login before the waiter took it.
    bool wait_done = false;
    int wait_result = 0;
    int late_status = 0;
    bool transport_ended = false; // the transport reported the end itself
    bool close_asked = false;     // a close was requested already
    bool early_dropped = false;   // a message came before the caller had the handle
    bool lines_by_kind = false;   // its login a host may cause per made-up camera
    std::thread::id connecting;   // the thread of the connect call
    std::condition_variable cond;
};

// The layer's state; one lock guards the pool, the table and the records.
// Callbacks and transport calls are made only after it is released.
struct Layer {
    std::mutex lock;
    bool inited = false;
    std::atomic<bool> running{false}; // inited, for the checks that need no lock
    uint32_t role = 0;
    vuk_client_connect_callback connect_cb = nullptr;
    vuk_client_recv_data_callback recv_cb = nullptr;
    vuk_client_log_callback log_cb = nullptr;
    std::vector<Session *> idle;
    std::unordered_map<uint64_t, Session *> live; // connecting and connected
    uint64_t next_id = 0;
};

// Never destroyed: transport threads may still report while the process ends.
Layer &layer()
{
    static Layer *l = new Layer;
    return *l;
}

void *handleOf(uint64_t id)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(id));
}

uint64_t idOf(const void *handle)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
}

// Transport close status to result code.
int mapStatus(int status)
{
    switch (status) {
    case VUK_TRANSPORT_ST_LOGGED_IN: return VUK_OK;
    case VUK_TRANSPORT_ST_LOCAL_CLOSE: return VUK_ERR_CONN_ACTIVE_CLOSE;
    case VUK_TRANSPORT_ST_REFUSED: return VUK_ERR_CONN_PASSIVE_CLOSE;
    case VUK_TRANSPORT_ST_LOST: return VUK_ERR_CONN_ABNORMAL_CLOSE;
    case VUK_TRANSPORT_ST_TOO_MANY: return VUK_ERR_CONN_EXCEED_MAX;
    case VUK_TRANSPORT_ST_BAD_CREDENTIALS: return VUK_ERR_AUTHORIZE_FAIL;
    case VUK_TRANSPORT_ST_AUTH_FAILED: return VUK_ERR_DEVICE_UPGRADING;
    default: return VUK_ERR_TIMEOUT;
    }
}

// With the lock held: leaves the table and goes back to the pool. The one
// place a record enters the pool after use.
void retireLocked(Layer &l, Session *s)
{
    l.live.erase(s->id);
    s->id = 0;
    s->fd = nullptr;
    s->state = State::Idle;
    s->wait_done = false;
    s->late_status = 0;
    s->transport_ended = false;
    s->close_asked = false;
    s->early_dropped = false;
    l.idle.push_back(s);
}

// With the lock held: the connected session a handle names, or null.
Session *runningLocked(Layer &l, void *handle)
{
    auto it = l.live.find(idOf(handle));
    if (it == l.live.end() || it->second->state != State::Running)
        return nullptr;
    return it->second;
}

bool startedLocked(Layer &l)
{
    return l.inited;
}

// A snapshot, as a locked read would be once the lock is let go.
bool started()
{
    return layer().running.load(std::memory_order_acquire);
}

// The checks every call on a handle starts with.
int checkHandle(void *session)
{
    if (!started()) {
        UTL_LOGE(kModule, "sdk was not inited");
        return VUK_ERR_SDK_NOT_INITED;
    }
    if (!session) {
        UTL_LOGE(kModule, "session is null");
        return VUK_ERR_INVALID_SESSION;
    }
    return VUK_OK;
}

// The transport connection of a connected session; null (logged) when the
// handle names none.
void *runningConn(void *session)
{
    Layer &l = layer();
    void *fd = nullptr;
    {
        std::lock_guard<std::mutex> g(l.lock);
        if (Session *s = runningLocked(l, session))
            fd = s->fd;
    }
    if (!fd)
        UTL_LOGE(kModule, "session %p is not running", session);
    return fd;
}

void copyText(char *dst, size_t cap, const char *src)
{
    const size_t n = src ? strnlen(src, cap - 1) : 0;
    if (n)
        memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

extern "C" {

int vuk_client_get_version(void)
{
    return kMaxLoginVersion;
}

int vuk_client_start(uint32_t role, uint32_t conn_max_num, uint32_t max_mem_size,
                     vuk_client_connect_callback connect_cb, vuk_client_recv_data_callback recv_cb,
                     vuk_client_log_callback log_cb)
{
    Layer &l = layer();
    bool already = false;
    {
        std::lock_guard<std::mutex> g(l.lock);
        already = l.inited;
        if (!already) {
            uint32_t want = conn_max_num ? conn_max_num : kDefaultSessions;
            if (want > kMaxPrefill)
                want = kMaxPrefill;
            while (l.idle.size() < want) {
                Session *s = new (std::nothrow) Session;
                if (!s)
                    break;
                l.idle.push_back(s);
            }
            l.role = role;
            l.connect_cb = connect_cb;
            l.recv_cb = recv_cb;
            l.log_cb = log_cb;
            l.inited = true;
            l.running.store(true, std::memory_order_release);
        }
    }
    if (already) {
        UTL_LOGE(kModule, "vukc had inited");
        return VUK_ERR_SDK_ALREADY_INITED;
    }
    UTL_LOGI(kModule, "role=%u, conn_max_num=%u, max_mem_size=%u", role, conn_max_num, max_mem_size);
    // A transport started by an earlier start is reused.
    const vuk_transport_ops_s *ops = vuk_transport_ops();
    if (ops->start)
        ops->start(max_mem_size);
    UTL_LOGI(kModule, "vukc build version %s, %s", __DATE__, __TIME__);
    return VUK_OK;
}

int vuk_client_stop(void)
{
    Layer &l = layer();
    std::vector<void *> closing;
    {
        std::lock_guard<std::mutex> g(l.lock);
        if (!l.inited)
            return VUK_ERR_SDK_NOT_INITED;
        l.inited = false;
        l.running.store(false, std::memory_order_release);
        std::vector<Session *> running;
        for (auto &kv : l.live) {
            Session *s = kv.second;
            if (s->fd) {
                closing.push_back(s->fd);
                s->close_asked = true;
            }
            if (s->state == State::Running) {
                running.push_back(s);
            } else if (!s->wait_done) {
                // The waiting connect takes its record back itself.
                s->wait_done = true;
                s->wait_result = VUK_ERR_CONN_ACTIVE_CLOSE;
                s->cond.notify_all();
            } else if (s->wait_result == VUK_OK && s->late_status == 0) {
                // Logged in, but its caller has not taken it yet.
                s->late_status = VUK_ERR_CONN_ACTIVE_CLOSE;
            }
        }
        for (Session *s : running)
            retireLocked(l, s);
    }
    const vuk_transport_ops_s *ops = vuk_transport_ops();
    for (void *fd : closing)
        if (ops->close)
            ops->close(fd);
    UTL_LOGI(kModule, "vukc stop");
    return VUK_OK;
}

int vuk_client_connect(uint32_t version, const char *server_ip, uint32_t server_port, const char *username,
                       const char *password, uint32_t heartbeat_interval, uint32_t heartbeat_timeout,
                       const uint8_t *userdata, uint32_t userdata_len, uint32_t timeout, void *private_data,
                       void **session)
{
    if (session)
        *session = nullptr;
    if (!started()) {
        UTL_LOGE(kModule, "sdk is not inited");
        return VUK_ERR_SDK_NOT_INITED;
    }
    if (!session) {
        UTL_LOGE(kModule, "session is null");
        return VUK_ERR_INVALID_PARAM;
    }
    if ((version >> 16) > kMaxLoginVersion) {
        UTL_LOGE(kModule, "version %x is invalid", version);
        return VUK_ERR_INVALID_PARAM;
    }
    // Marked by the caller: the lines of this login go by their kind, also
    // those written on the transport's threads.
    const bool byKind = zd_log_latch_login_by_kind() != 0;
    if (!server_ip || strnlen(server_ip, 32) < 7 || !utl_net_check_ipv4_valid(server_ip)) {
        UTL_LOG_LOGIN(VUK_LOG_LEVEL_ERROR, kModule, byKind, "ip is invalid", "ip is invalid");
        return VUK_ERR_INVALID_PARAM;
    }
    if (userdata_len > sizeof(vuk_transport_conf_s::login_data) || server_port > 0xffff) {
        UTL_LOG_LOGIN(VUK_LOG_LEVEL_ERROR, kModule, byKind, "invalid login data or port",
                      "invalid login data %u or port %u", userdata_len, server_port);
        return VUK_ERR_INVALID_PARAM;
    }

    Layer &l = layer();
    Session *s = nullptr;
    bool reused = false;
    uint64_t id = 0;
    int role = 0;
    {
        std::lock_guard<std::mutex> g(l.lock);
        if (!l.idle.empty()) {
            s = l.idle.back();
            l.idle.pop_back();
            reused = true;
        } else {
            s = new (std::nothrow) Session;
        }
        if (s) {
            id = ++l.next_id;
            s->id = id;
            s->fd = nullptr;
            s->status = 0;
            s->version = version;
            s->private_data = private_data;
            s->state = State::Connecting;
            s->wait_done = false;
            s->wait_result = 0;
            s->late_status = 0;
            s->transport_ended = false;
            s->close_asked = false;
            s->early_dropped = false;
            s->lines_by_kind = byKind;
            s->connecting = std::this_thread::get_id();
            l.live[id] = s;
            role = int(l.role);
        }
    }
    if (!s)
        return VUK_ERR_CONN_EXCEED_MAX;
    void *handle = handleOf(id);
    UTL_LOGI(kModule, reused ? "get a idle session %p" : "get a new session %p", handle);

    vuk_transport_conf_s conf;
    memset(&conf, 0, sizeof conf);
    conf.servertype = VUK_TRANSPORT_SERVER_UDP_CLIENT;
    conf.role = role;
    conf.ip = utl_inet_pton(server_ip);
    conf.port = uint16_t(server_port);
    copyText(conf.username, sizeof conf.username, username);
    copyText(conf.password, sizeof conf.password, password);
    if (userdata && userdata_len) {
        memcpy(conf.login_data, userdata, userdata_len);
        conf.login_data_len = int(userdata_len);
    }
    conf.conn_user = handle;
    conf.connect_timeout_s = timeout > INT_MAX ? INT_MAX : int(timeout);
    conf.heartbeat_interval_s = heartbeat_interval > INT_MAX ? INT_MAX : int(heartbeat_interval);
    conf.heartbeat_count = heartbeat_timeout > INT_MAX ? INT_MAX : int(heartbeat_timeout);
    conf.login_version = int(version >> 16);
    conf.lines_by_kind = byKind ? 1 : 0;

    const vuk_transport_ops_s *ops = vuk_transport_ops();
    void *fd = ops->connect ? ops->connect(&conf) : nullptr;
    memset(conf.password, 0, sizeof conf.password);
    if (!fd) {
        {
            std::lock_guard<std::mutex> g(l.lock);
            retireLocked(l, s);
        }
        UTL_LOG_LOGIN(VUK_LOG_LEVEL_ERROR, kModule, byKind, "create connection failed",
                      "session %p create connection (%d) failed", handle, conf.servertype);
        return VUK_ERR_NO_MEMORY;
    }
    UTL_LOGI(kModule, "session %p create connection %p (%d) ok", handle, fd, conf.servertype);

    // The record stays in the table under this id until this function
    // decides its fate; nobody else retires a connecting record.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(uint64_t(timeout) * 1000 + kConnectGraceMs);
    int rc;
    bool timedOut = false;
    bool needClose = false;
    {
        std::unique_lock<std::mutex> g(l.lock);
        s->fd = fd;
        s->cond.wait_until(g, deadline, [s] { return s->wait_done; });
        if (s->wait_done && s->wait_result == VUK_OK && s->late_status == 0) {
            s->state = State::Running;
            s->status = VUK_OK;
            rc = VUK_OK;
        } else {
            timedOut = !s->wait_done;
            rc = timedOut ? VUK_ERR_TIMEOUT : (s->wait_result == VUK_OK ? s->late_status : s->wait_result);
            needClose = !s->transport_ended && !s->close_asked;
            retireLocked(l, s);
        }
        s->cond.notify_all(); // messages that waited for this decision
    }
    if (timedOut)
        UTL_LOG_LOGIN(VUK_LOG_LEVEL_ERROR, kModule, byKind, "recv no connect response",
                      "session %p recv no connect response", handle);
    // Nobody will hold this connection: end it so a late login cannot revive it.
    if (needClose && ops->close)
        ops->close(fd);
    if (rc == VUK_OK)
        *session = handle;
    return rc;
}

int vuk_client_disconnect(void *session)
{
    const int rc = checkHandle(session);
    if (rc != VUK_OK)
        return rc;
    void *fd = runningConn(session);
    if (!fd)
        return VUK_ERR_INVALID_SESSION;
    UTL_LOGI(kModule, "ready to disconnect %p", session);
    const vuk_transport_ops_s *ops = vuk_transport_ops();
    if (ops->close)
        ops->close(fd);
    return VUK_OK;
}

int vuk_client_send_data(void *session, uint8_t channel, uint8_t stream, uint8_t **data, uint32_t *len,
                         uint8_t type)
{
    const int rc = checkHandle(session);
    if (rc != VUK_OK)
        return rc;
    if (!data || !len || !data[0]) {
        UTL_LOGE(kModule, "data is null");
        return VUK_ERR_INVALID_DATA;
    }
    if (len[0] == 0) {
        UTL_LOGE(kModule, "data len is 0");
        return VUK_ERR_INVALID_DATA_LEN;
    }
    const uint32_t second = data[1] ? len[1] : 0;
    if (len[0] > INT_MAX || second > INT_MAX - len[0]) {
        UTL_LOGE(kModule, "data len %u+%u is too long", len[0], second);
        return VUK_ERR_INVALID_DATA_LEN;
    }
    // A connected session is always online: a close takes it off the table.
    void *fd = runningConn(session);
    if (!fd)
        return VUK_ERR_INVALID_SESSION;
    if (type != 0)
        return VUK_ERR_INVALID_PARAM;
    uint8_t *bufs[2] = {data[0], second ? data[1] : nullptr};
    int lens[2] = {int(len[0]), int(second)};
    const vuk_transport_ops_s *ops = vuk_transport_ops();
    const int ret = ops->send ? ops->send(fd, channel, stream, VUK_TRANSPORT_FRAME_CMD, bufs, lens) : -1;
    if (ret < 0) {
        UTL_LOGE(kModule, "session %p (%p) channel %u stream %u send %u data failed with %d", session, fd,
                 unsigned(channel), unsigned(stream), len[0] + second, ret);
        return VUK_ERR_SEND_FAIL;
    }
    return VUK_OK;
}

int vuk_client_set_heartbeat_param(void *session, uint32_t interval, uint32_t timeout_cnt)
{
    const int rc = checkHandle(session);
    if (rc != VUK_OK)
        return rc;
    void *fd = runningConn(session);
    if (!fd)
        return VUK_ERR_INVALID_SESSION;
    const vuk_transport_ops_s *ops = vuk_transport_ops();
    if (ops->set_heartbeat)
        ops->set_heartbeat(fd, interval > INT_MAX ? INT_MAX : int(interval),
                           timeout_cnt > INT_MAX ? INT_MAX : int(timeout_cnt));
    return VUK_OK;
}

uint32_t vuk_client_get_connect_version(void *session)
{
    Layer &l = layer();
    bool up;
    uint32_t version = 0;
    {
        std::lock_guard<std::mutex> g(l.lock);
        up = startedLocked(l);
        if (up && session)
            if (Session *s = runningLocked(l, session))
                version = s->version;
    }
    if (!up)
        UTL_LOGE(kModule, "sdk was not inited");
    else if (!session)
        UTL_LOGE(kModule, "session is null");
    return version;
}

uint32_t vuk_client_idle_count(void)
{
    Layer &l = layer();
    std::lock_guard<std::mutex> g(l.lock);
    return uint32_t(l.idle.size());
}

void vuk_session_on_connect(void *conn, void *conn_user, int status, int role)
{
    Layer &l = layer();
    // A login its caller marked, not yet logged in: its line goes by its kind.
    bool byKind = false;
    if (conn_user) {
        std::lock_guard<std::mutex> g(l.lock);
        auto it = l.live.find(idOf(conn_user));
        byKind = it != l.live.end() && it->second->state == State::Connecting && it->second->lines_by_kind;
    }
    if (status == VUK_TRANSPORT_ST_LOGGED_IN)
        UTL_LOGI(kModule, "service=%p, client=%p, userdata=%p, status=%d, role=%d", nullptr, conn, conn_user,
                 status, role);
    else
        UTL_LOG_LOGIN(VUK_LOG_LEVEL_ERROR, kModule, byKind, "connection status",
                      "service=%p, client=%p, userdata=%p, status=%d, role=%d", nullptr, conn, conn_user, status,
                      role);
    if (!conn_user) {
        UTL_LOGE(kModule, "userdata is null");
        return;
    }
    const int mapped = mapStatus(status);
    vuk_client_connect_callback report = nullptr;
    void *private_data = nullptr;
    bool stale = false;
    {
        std::lock_guard<std::mutex> g(l.lock);
        auto it = l.live.find(idOf(conn_user));
        Session *s = it == l.live.end() ? nullptr : it->second;
        if (!s) {
            stale = true;
        } else if (s->state == State::Connecting) {
            if (mapped != VUK_OK)
                s->transport_ended = true;
            if (!s->wait_done) {
                s->wait_done = true;
                s->wait_result = mapped;
                s->cond.notify_all();
            } else if (s->wait_result == VUK_OK && mapped != VUK_OK && s->late_status == 0) {
                s->late_status = mapped;
            }
        } else if (mapped != VUK_OK) {
            s->status = mapped;
            private_data = s->private_data;
            report = l.connect_cb;
            retireLocked(l, s);
        }
    }
    if (stale)
        UTL_LOGW(kModule, "connection %p of session %p is gone, status %d dropped", conn, conn_user, status);
    if (report)
        report(conn_user, mapped, private_data);
}

void vuk_session_on_message(void *conn, void *conn_user, uint8_t channel, uint8_t streamtype, uint8_t frametype,
                            const uint8_t *msg, uint32_t size, int type)
{
    (void)conn;
    (void)frametype;
    if (!conn_user) {
        UTL_LOGE(kModule, "userdata is null");
        return;
    }
    if (type != VUK_TRANSPORT_MSG_MEDIA)
        return;
    Layer &l = layer();
    const uint64_t id = idOf(conn_user);
    vuk_client_recv_data_callback recv = nullptr;
    void *private_data = nullptr;
    bool early = false;
    {
        std::unique_lock<std::mutex> g(l.lock);
        auto it = l.live.find(id);
        Session *s = it == l.live.end() ? nullptr : it->second;
        // No callback may name a handle its caller does not hold yet. A
        // camera may send as soon as it accepted the login: such a message
        // waits until the woken caller took the session, or the connect
        // failed. A message handed over inside the connect call itself
        // cannot wait for it.
        if (s && s->state == State::Connecting && s->wait_done && s->wait_result == VUK_OK &&
            s->connecting != std::this_thread::get_id()) {
            s->cond.wait_for(g, std::chrono::milliseconds(kTakeWaitMs),
                             [s, id] { return s->id != id || s->state != State::Connecting; });
            if (s->id != id)
                s = nullptr;
        }
        if (s && s->state == State::Connecting) {
            early = !s->early_dropped;
            s->early_dropped = true;
        } else if (s && l.inited) {
            recv = l.recv_cb;
            private_data = s->private_data;
        }
    }
    if (early)
        UTL_LOGW(kModule, "session %p is still connecting, its messages are dropped", conn_user);
    if (recv)
        recv(conn_user, channel, streamtype, const_cast<uint8_t *>(msg), size, private_data);
}

void vuk_session_on_log(int level, const char *text)
{
    uint8_t mapped;
    switch (level) {
    case 1:
    case 2:
    case 3: mapped = uint8_t(level); break;
    case 4: mapped = VUK_LOG_LEVEL_VERBOSE; break;
    default: mapped = VUK_LOG_LEVEL_DEBUG; break;
    }
    Layer &l = layer();
    vuk_client_log_callback cb;
    {
        std::lock_guard<std::mutex> g(l.lock);
        cb = l.log_cb;
    }
    if (cb && text)
        cb(mapped, text);
}

} // extern "C"
