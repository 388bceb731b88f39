#include "vukc_request_engine.h"

#include <linux/futex.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <new>

#include "utl_log.h"
#include "vukc_api.h"
#include "vukc_lifecycle.h"
#include "vukc_session.h"

namespace {

const char kModule[] = "VUKC";
// Records made in advance at most; more are made when needed.
constexpr int kMaxPrefill = 1024;
// The pending table is split by tag so that requests of different callers
// rarely meet on a lock.
constexpr uint32_t kShards = 32;
// The caller's wait word: no reply yet, the reply is in place, the caller
// sleeps on the word.
constexpr uint32_t kWaiting = 0, kArrived = 1, kAsleep = 2;

// One outstanding request. Records move between the pools and the pending
// lists and are never freed.
//
// A reply first claims its record under the shard's lock; from then on only
// the replying thread touches the caller's buffers, and the record stays in
// the table until the caller has seen the reply arrive. The caller sleeps on
// the record's own word, which the replying thread sets and wakes with no
// lock held, and only when the caller is asleep.
struct Pending {
    // Under the shard's lock.
    uint64_t tag = 0;
    void *session = nullptr;
    bool claimed = false;
    vuk_msg_header_s *rsp_msg_header = nullptr;
    uint8_t *rsp_data = nullptr;
    uint32_t *rsp_data_len = nullptr;
    uint32_t capacity = 0;
    Pending *prev = nullptr; // links in the pending list, or next in the pool
    Pending *next = nullptr;
    // Written by the claiming thread before `wait` becomes kArrived.
    vuk_msg_header_s msg_header{};
    std::atomic<uint32_t> wait{kWaiting};
};

// Intrusive lists, so that a request in steady state allocates nothing.
// Few requests of one shard are outstanding at a time: the list is searched.
struct Shard {
    std::mutex lock; // the lists and the table fields of their records
    Pending *pending = nullptr;
    uint32_t pending_count = 0;
    Pending *idle = nullptr;
    uint32_t idle_count = 0;
};

struct Records {
    std::atomic<uint64_t> next_tag{0};
    Shard shards[kShards];
    std::atomic<uint32_t> cached{0}; // idle records kept by threads
};

Records &records()
{
    static Records *r = new Records;
    return *r;
}

void pushIdleLocked(Shard &s, Pending *p);

// Idle records a thread keeps for its next requests, so that a caller's
// steady requests take no pool lock; they go back to the pools when the
// thread ends.
class ThreadCache {
public:
    ~ThreadCache()
    {
        Records &r = records();
        for (size_t i = 0; i < n_; ++i) {
            Shard &s = r.shards[i % kShards];
            std::lock_guard<std::mutex> g(s.lock);
            pushIdleLocked(s, items_[i]);
            r.cached.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    bool push(Pending *p)
    {
        if (n_ == kSize)
            return false;
        items_[n_++] = p;
        records().cached.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    Pending *pop()
    {
        if (n_ == 0)
            return nullptr;
        records().cached.fetch_sub(1, std::memory_order_relaxed);
        return items_[--n_];
    }

private:
    static constexpr size_t kSize = 4;
    Pending *items_[kSize];
    size_t n_ = 0;
};

thread_local ThreadCache t_cache;

Shard &shardOf(Records &r, uint64_t tag)
{
    return r.shards[tag % kShards];
}

void pushIdleLocked(Shard &s, Pending *p)
{
    p->prev = nullptr;
    p->next = s.idle;
    s.idle = p;
    s.idle_count++;
}

Pending *popIdleLocked(Shard &s)
{
    Pending *p = s.idle;
    if (p) {
        s.idle = p->next;
        s.idle_count--;
        p->next = nullptr;
    }
    return p;
}

// A pooled record from another shard, else a new one. Shards busy at the
// moment are passed over first.
Pending *takeRecord(Records &r, uint32_t first)
{
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < kShards; ++i) {
            Shard &s = r.shards[(first + i) % kShards];
            std::unique_lock<std::mutex> g(s.lock, std::defer_lock);
            if (pass == 0) {
                if (!g.try_lock())
                    continue;
            } else {
                g.lock();
            }
            if (Pending *p = popIdleLocked(s))
                return p;
        }
    }
    return new (std::nothrow) Pending;
}

// With the shard's lock held.
Pending *findLocked(Shard &s, uint64_t tag)
{
    for (Pending *p = s.pending; p; p = p->next)
        if (p->tag == tag)
            return p;
    return nullptr;
}

// With the shard's lock held, on the thread that made the request: leaves
// the list, forgets the caller's pointers and goes back to the thread's
// cache or the pool.
void retireLocked(Shard &s, Pending *p)
{
    if (p->prev)
        p->prev->next = p->next;
    else
        s.pending = p->next;
    if (p->next)
        p->next->prev = p->prev;
    s.pending_count--;
    p->tag = 0;
    p->session = nullptr;
    p->claimed = false;
    p->rsp_msg_header = nullptr;
    p->rsp_data = nullptr;
    p->rsp_data_len = nullptr;
    if (!t_cache.push(p))
        pushIdleLocked(s, p);
}

// Sleeps while the word holds kAsleep, at most until deadline (CLOCK_MONOTONIC,
// as steady_clock) unless null.
void sleepOn(std::atomic<uint32_t> &word, const struct timespec *deadline)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, kAsleep,
            deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

void wakeUp(std::atomic<uint32_t> &word)
{
    syscall(SYS_futex, reinterpret_cast<uint32_t *>(&word), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1, nullptr, nullptr,
            0);
}

// Waits until the claimed reply is in place (at most until deadline unless
// that is null); true when it is.
bool waitArrived(Pending *p, const std::chrono::steady_clock::time_point *deadline)
{
    struct timespec ts;
    if (deadline) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline->time_since_epoch()).count();
        ts.tv_sec = time_t(ns / 1000000000);
        ts.tv_nsec = long(ns % 1000000000);
    }
    for (;;) {
        uint32_t w = p->wait.load(std::memory_order_acquire);
        if (w == kArrived)
            return true;
        if (deadline && std::chrono::steady_clock::now() >= *deadline)
            return false;
        if (w == kWaiting && !p->wait.compare_exchange_strong(w, kAsleep, std::memory_order_acq_rel))
            continue; // arrived meanwhile
        // Woken by the reply, by a late wake-up meant for an earlier use of
        // the record, or by the deadline: the loop looks again.
        sleepOn(p->wait, deadline ? &ts : nullptr);
    }
}

// Takes the record out of the table; a reply that claimed it in the
// meantime is waited for, since it writes to the caller's buffers. The
// reply's result, or VUK_ERR_TIMEOUT without one.
int retire(Shard &s, Pending *p)
{
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!p->claimed) {
            retireLocked(s, p);
            return VUK_ERR_TIMEOUT;
        }
    }
    waitArrived(p, nullptr);
    const int rc = int(p->msg_header.result);
    std::lock_guard<std::mutex> g(s.lock);
    retireLocked(s, p);
    return rc;
}

void *tagPtr(uint64_t tag)
{
    return reinterpret_cast<void *>(static_cast<uintptr_t>(tag));
}

} // namespace

extern "C" {

int vuk_req_timeout_ms(uint32_t cmd)
{
    switch (cmd) {
    case VUK_MSG_CMD(VUK_MSG_UPGRADE_REQ, 0x1000):
    case VUK_MSG_CMD(VUK_MSG_UPGRADE_REQ, 0x1001):
    case VUK_MSG_CMD(VUK_MSG_IMPORT_FILE_REQ, 0x1003):
    case VUK_MSG_CMD(VUK_MSG_GET_PARAM_REQ, 0x101F):
        return VUK_REQ_TIMEOUT_LONG_MS;
    case VUK_MSG_CMD(VUK_MSG_TALK_REQ, 0x1002):
        return VUK_REQ_TIMEOUT_NONE;
    default:
        return VUK_REQ_TIMEOUT_MS;
    }
}

int _check_sdk_init_and_handle(void *session)
{
    if (!vukc_sdk_is_inited()) {
        UTL_LOGE(kModule, "sdk is not running");
        return VUK_ERR_SDK_NOT_INITED;
    }
    if (!session) {
        UTL_LOGE(kModule, "session is null");
        return VUK_ERR_INVALID_SESSION;
    }
    return VUK_OK;
}

void vuk_common_init(int userdata_default_num)
{
    static std::once_flag once;
    std::call_once(once, [userdata_default_num] {
        Records &r = records();
        const int want = userdata_default_num < kMaxPrefill ? userdata_default_num : kMaxPrefill;
        for (int i = 0; i < want; ++i) {
            Pending *p = new (std::nothrow) Pending;
            if (!p)
                break;
            Shard &s = r.shards[uint32_t(i) % kShards];
            std::lock_guard<std::mutex> g(s.lock);
            pushIdleLocked(s, p);
        }
    });
}

uint64_t vuk_msg_userdata_malloc(void *session, vuk_msg_header_s *rsp_msg_header, uint8_t *rsp_data,
                                 uint32_t *rsp_data_len)
{
    Records &r = records();
    const uint64_t tag = r.next_tag.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint32_t home = uint32_t(tag % kShards);
    Shard &s = r.shards[home];
    if (rsp_data && rsp_data_len && *rsp_data_len)
        memset(rsp_data, 0, *rsp_data_len);
    Pending *p = t_cache.pop();
    std::unique_lock<std::mutex> g(s.lock);
    if (!p)
        p = popIdleLocked(s);
    if (!p) {
        g.unlock();
        p = takeRecord(r, home + 1);
        if (!p)
            return 0;
        g.lock();
    }
    p->wait.store(kWaiting, std::memory_order_relaxed);
    p->tag = tag;
    p->session = session;
    p->claimed = false;
    memset(&p->msg_header, 0, sizeof p->msg_header);
    p->rsp_msg_header = rsp_msg_header;
    p->rsp_data = rsp_data;
    p->rsp_data_len = rsp_data_len;
    p->capacity = rsp_data_len ? *rsp_data_len : 0;
    p->prev = nullptr;
    p->next = s.pending;
    if (s.pending)
        s.pending->prev = p;
    s.pending = p;
    s.pending_count++;
    return tag;
}

void vuk_msg_userdata_signal(void *session, uint64_t tag, const vuk_msg_header_s *header, const uint8_t *data,
                             uint32_t len)
{
    if (!header)
        return;
    Records &r = records();
    Shard &s = shardOf(r, tag);
    Pending *p = nullptr;
    void *owner = nullptr;
    bool found = false;
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (Pending *q = findLocked(s, tag)) {
            found = true;
            owner = q->session;
            if (owner == session && !q->claimed) {
                q->claimed = true;
                p = q;
            }
        }
    }
    if (!p) {
        if (!found)
            UTL_LOG_LATCHED(VUK_LOG_LEVEL_WARN, kModule, session, "found no userdata", "found no userdata %p",
                            tagPtr(tag));
        else
            UTL_LOG_LATCHED(VUK_LOG_LEVEL_WARN, kModule, session, "reply for userdata of another session",
                            "session %p reply for userdata %p of session %p dropped", session, tagPtr(tag), owner);
        return;
    }
    // Claimed: the caller's pointers stay valid and unchanged until arrived.
    p->msg_header = *header;
    if (p->rsp_msg_header)
        *p->rsp_msg_header = *header;
    if (p->rsp_data && p->rsp_data_len) {
        const uint32_t n = data && len ? (len < p->capacity ? len : p->capacity) : 0;
        if (n)
            memcpy(p->rsp_data, data, n);
        *p->rsp_data_len = n;
    }
    // A record reused after this exchange only sees a spurious wake-up.
    if (p->wait.exchange(kArrived, std::memory_order_acq_rel) == kAsleep)
        wakeUp(p->wait);
}

int vuk_msg_userdata_wait_and_free(uint64_t tag, int timeout_ms)
{
    Records &r = records();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    Shard &s = shardOf(r, tag);
    Pending *p = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        p = findLocked(s, tag);
    }
    if (!p) {
        UTL_LOGW(kModule, "found no userdata %p", tagPtr(tag));
        return VUK_ERR_INVALID_PARAM;
    }
    // Only this caller retires its record, so it stays put while waiting.
    if (waitArrived(p, &deadline)) {
        const int rc = int(p->msg_header.result);
        std::lock_guard<std::mutex> g(s.lock);
        retireLocked(s, p);
        return rc;
    }
    return retire(s, p);
}

void vuk_msg_userdata_free(uint64_t tag)
{
    Records &r = records();
    Shard &s = shardOf(r, tag);
    Pending *p = nullptr;
    {
        std::lock_guard<std::mutex> g(s.lock);
        p = findLocked(s, tag);
    }
    if (p)
        retire(s, p);
}

uint32_t vuk_msg_userdata_idle_count(void)
{
    Records &r = records();
    uint32_t n = r.cached.load(std::memory_order_relaxed);
    for (Shard &s : r.shards) {
        std::lock_guard<std::mutex> g(s.lock);
        n += s.idle_count;
    }
    return n;
}

uint32_t vuk_msg_userdata_pending_count(void)
{
    Records &r = records();
    uint32_t n = 0;
    for (Shard &s : r.shards) {
        std::lock_guard<std::mutex> g(s.lock);
        n += s.pending_count;
    }
    return n;
}

int _vukc_send_req_recv_rsp(void *session, uint8_t channel, uint32_t cmd, uint8_t stream, uint32_t param,
                            uint8_t *req_data, uint32_t req_data_len, int rsp_timeout_ms, uint8_t *rsp_data,
                            uint32_t *rsp_data_len)
{
    int rc = _check_sdk_init_and_handle(session);
    if (rc != VUK_OK)
        return rc;
    uint64_t tag = 0;
    if (rsp_timeout_ms > 0) {
        tag = vuk_msg_userdata_malloc(session, nullptr, rsp_data, rsp_data_len);
        if (!tag)
            return VUK_ERR_NO_MEMORY;
    }
    // Built on the stack and sent beside the caller's payload: no copy here.
    vuk_msg_header_s header;
    vuk_msg_header_init(&header, cmd, channel, stream, 0, param, tag, 0);
    uint8_t *bufs[2] = {reinterpret_cast<uint8_t *>(&header), nullptr};
    uint32_t lens[2] = {VUK_MSG_HEADER_LEN, 0};
    if (req_data && req_data_len) {
        bufs[1] = req_data;
        lens[1] = req_data_len;
    }
    rc = vuk_client_send_data(session, channel, VUK_STREAM_CMD, bufs, lens, 0);
    if (rc != VUK_OK) {
        if (tag)
            vuk_msg_userdata_free(tag);
        return rc;
    }
    if (!tag)
        return VUK_OK;
    rc = vuk_msg_userdata_wait_and_free(tag, rsp_timeout_ms);
    if (rc != VUK_OK)
        UTL_LOGE(kModule, "session %p req %x recv response %d", session, cmd, rc);
    return rc;
}

} // extern "C"
