#include "vukc_request_engine.h"

#include <string.h>

#include <chrono>
#include <condition_variable>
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

// One outstanding request. Records move between the pool and the pending
// table and are never freed.
struct Pending {
    uint64_t tag = 0;
    void *session = nullptr;
    bool arrived = false;
    vuk_msg_header_s msg_header{};
    vuk_msg_header_s *rsp_msg_header = nullptr;
    uint8_t *rsp_data = nullptr;
    uint32_t *rsp_data_len = nullptr;
    uint32_t capacity = 0;
    std::condition_variable cond;
    Pending *prev = nullptr; // links in the pending list, or next in the pool
    Pending *next = nullptr;
};

// Intrusive lists, so that a request in steady state allocates nothing.
// Few requests are outstanding at a time: the pending list is searched.
// Lock order: pending before idle.
struct Records {
    std::mutex pending_lock; // the list, every record in it, and the waits
    Pending *pending = nullptr;
    uint32_t pending_count = 0;
    uint64_t next_tag = 0;
    std::mutex idle_lock;
    Pending *idle = nullptr;
    uint32_t idle_count = 0;
};

Records &records()
{
    static Records *r = new Records;
    return *r;
}

void pushIdleLocked(Records &r, Pending *p)
{
    p->prev = nullptr;
    p->next = r.idle;
    r.idle = p;
    r.idle_count++;
}

void pushIdle(Records &r, Pending *p)
{
    std::lock_guard<std::mutex> g(r.idle_lock);
    pushIdleLocked(r, p);
}

Pending *popIdle(Records &r)
{
    {
        std::lock_guard<std::mutex> g(r.idle_lock);
        if (Pending *p = r.idle) {
            r.idle = p->next;
            r.idle_count--;
            p->next = nullptr;
            return p;
        }
    }
    return new (std::nothrow) Pending;
}

// With pending_lock held.
Pending *findLocked(Records &r, uint64_t tag)
{
    for (Pending *p = r.pending; p; p = p->next)
        if (p->tag == tag)
            return p;
    return nullptr;
}

// With pending_lock held: leaves the list and clears the caller's pointers.
void unlinkLocked(Records &r, Pending *p)
{
    if (p->prev)
        p->prev->next = p->next;
    else
        r.pending = p->next;
    if (p->next)
        p->next->prev = p->prev;
    p->prev = p->next = nullptr;
    r.pending_count--;
    p->tag = 0;
    p->session = nullptr;
    p->rsp_msg_header = nullptr;
    p->rsp_data = nullptr;
    p->rsp_data_len = nullptr;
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
        std::lock_guard<std::mutex> g(r.idle_lock);
        const int want = userdata_default_num < kMaxPrefill ? userdata_default_num : kMaxPrefill;
        for (int i = 0; i < want; ++i) {
            Pending *p = new (std::nothrow) Pending;
            if (!p)
                break;
            pushIdleLocked(r, p);
        }
    });
}

uint64_t vuk_msg_userdata_malloc(void *session, vuk_msg_header_s *rsp_msg_header, uint8_t *rsp_data,
                                 uint32_t *rsp_data_len)
{
    Records &r = records();
    Pending *p = popIdle(r);
    if (!p)
        return 0;
    if (rsp_data && rsp_data_len && *rsp_data_len)
        memset(rsp_data, 0, *rsp_data_len);
    std::lock_guard<std::mutex> g(r.pending_lock);
    p->tag = ++r.next_tag;
    p->session = session;
    p->arrived = false;
    memset(&p->msg_header, 0, sizeof p->msg_header);
    p->rsp_msg_header = rsp_msg_header;
    p->rsp_data = rsp_data;
    p->rsp_data_len = rsp_data_len;
    p->capacity = rsp_data_len ? *rsp_data_len : 0;
    p->prev = nullptr;
    p->next = r.pending;
    if (r.pending)
        r.pending->prev = p;
    r.pending = p;
    r.pending_count++;
    return p->tag;
}

void vuk_msg_userdata_signal(void *session, uint64_t tag, const vuk_msg_header_s *header, const uint8_t *data,
                             uint32_t len)
{
    if (!header)
        return;
    Records &r = records();
    void *owner = nullptr;
    bool found = false;
    {
        std::lock_guard<std::mutex> g(r.pending_lock);
        if (Pending *p = findLocked(r, tag)) {
            found = true;
            owner = p->session;
            if (owner == session && !p->arrived) {
                p->msg_header = *header;
                if (p->rsp_msg_header)
                    *p->rsp_msg_header = *header;
                if (p->rsp_data && p->rsp_data_len) {
                    const uint32_t n = data && len ? (len < p->capacity ? len : p->capacity) : 0;
                    if (n)
                        memcpy(p->rsp_data, data, n);
                    *p->rsp_data_len = n;
                }
                p->arrived = true;
                p->cond.notify_all();
                return;
            }
        }
    }
    if (!found)
        UTL_LOGW(kModule, "found no userdata %p", tagPtr(tag));
    else
        UTL_LOGW(kModule, "session %p reply for userdata %p of session %p dropped", session, tagPtr(tag), owner);
}

int vuk_msg_userdata_wait_and_free(uint64_t tag, int timeout_ms)
{
    Records &r = records();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms > 0 ? timeout_ms : 0);
    Pending *p = nullptr;
    int rc;
    {
        std::unique_lock<std::mutex> g(r.pending_lock);
        p = findLocked(r, tag);
        if (p) {
            p->cond.wait_until(g, deadline, [p] { return p->arrived; });
            rc = p->arrived ? int(p->msg_header.result) : VUK_ERR_TIMEOUT;
            unlinkLocked(r, p);
        }
    }
    if (!p) {
        UTL_LOGW(kModule, "found no userdata %p", tagPtr(tag));
        return VUK_ERR_INVALID_PARAM;
    }
    pushIdle(r, p);
    return rc;
}

void vuk_msg_userdata_free(uint64_t tag)
{
    Records &r = records();
    Pending *p = nullptr;
    {
        std::lock_guard<std::mutex> g(r.pending_lock);
        p = findLocked(r, tag);
        if (p)
            unlinkLocked(r, p);
    }
    if (p)
        pushIdle(r, p);
}

uint32_t vuk_msg_userdata_idle_count(void)
{
    Records &r = records();
    std::lock_guard<std::mutex> g(r.idle_lock);
    return r.idle_count;
}

uint32_t vuk_msg_userdata_pending_count(void)
{
    Records &r = records();
    std::lock_guard<std::mutex> g(r.pending_lock);
    return r.pending_count;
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
