/*
 * Starts and stops the library and opens, closes and tunes camera sessions for the application.
 * vukc_init copies the caller's record, starts the transport client with the forwarders below and
 * raises the initialised flag last. The forwarders look up the application's callbacks in that
 * record at each call. Two locks divide the work: init_lock serialises start and stop, while
 * param_lock is held just long enough to copy the record.
 */
#include "vukc_lifecycle.h"

#include <string.h>

#include <atomic>
#include <mutex>

#include "utl_log.h"
#include "vukc_connect_param.h"
#include "vukc_dispatch.h"
#include "vukc_request_engine.h"
#include "vukc_session.h"

namespace {

const char kModule[] = "VUKC";
constexpr uint32_t kMaxRole = VUK_ROLE_MOBILE;

struct Library {
    std::mutex init_lock; // one vukc_init or vukc_release at a time
    std::atomic<bool> inited{false};
    std::mutex param_lock; // the record, read by the transport threads
    vukc_param_s param{};
};

Library &library()
{
    // Allocated once and not deleted, so a transport thread still running at process exit does not
    // meet destroyed locks.
    static Library *l = new Library;
    return *l;
}

void forwardConnect(void *session, int status, void *private_data)
{
    // Works on a copy, so param_lock is free again before the application's callback runs; the
    // callback may itself call something that reads the record.
    vukc_param_s p;
    vukc_param_get(&p);
    if (p.connect_cb)
        p.connect_cb(session, status, private_data);
}

void forwardLog(uint8_t level, const char *text)
{
    vukc_param_s p;
    vukc_param_get(&p);
    if (p.log_cb)
        p.log_cb(level, text);
}

} // namespace

extern "C" {

int vukc_sdk_is_inited(void)
{
    // Pairs with the release store in vukc_init: a thread that reads 1 here also sees what was set
    // up before the flag was raised.
    return library().inited.load(std::memory_order_acquire) ? 1 : 0;
}

void vukc_param_get(vukc_param_s *out)
{
    if (!out)
        return;
    Library &l = library();
    std::lock_guard<std::mutex> g(l.param_lock);
    *out = l.param;
}

VUKC_EXPORT int vukc_init(vukc_param_s *param)
{
    if (!param) {
        UTL_LOGE(kModule, "param is null");
        return VUK_ERR_INVALID_PARAM;
    }
    // Installed before the remaining checks: a refused second init still
    // replaces it.
    utl_log_set_callback(param->log_cb);
    Library &l = library();
    std::lock_guard<std::mutex> once(l.init_lock);
    if (l.inited.load()) {
        UTL_LOGE(kModule, "sdk is running already");
        return VUK_ERR_SDK_ALREADY_INITED;
    }
    if (param->role == VUK_ROLE_UNKNOWN || param->role > kMaxRole) {
        UTL_LOGE(kModule, "invalid role %d", int(param->role));
        return VUK_ERR_INVALID_PARAM;
    }
    {
        // Stored before the client starts, so a callback that arrives during the start already
        // finds the application's functions.
        std::lock_guard<std::mutex> g(l.param_lock);
        l.param = *param;
    }
    // vuk_common_init takes an int. A larger count could turn negative in the cast, and its loop
    // would then make no records in advance.
    vuk_common_init(int(param->conn_max_num > 0x7fffffffu ? 0x7fffffffu : param->conn_max_num));
    const int rc = vuk_client_start(param->role, param->conn_max_num, param->max_mem_size, forwardConnect,
                                    _func_recv_data_callback, forwardLog);
    // Raised only after a successful start; after a failure the flag stays false and vukc_init can
    // be called again.
    if (rc == VUK_OK)
        l.inited.store(true, std::memory_order_release);
    return rc;
}

VUKC_EXPORT void vukc_release(void)
{
    Library &l = library();
    std::lock_guard<std::mutex> once(l.init_lock);
    if (!l.inited.load())
        return;
    // Lowered before the client stops, so that new requests are refused with
    // VUK_ERR_SDK_NOT_INITED while it shuts down.
    l.inited.store(false, std::memory_order_release);
    vuk_client_stop();
}

VUKC_EXPORT int vukc_connect(vukc_connect_param_s *param, void **session)
{
    // Cleared first, so a call refused by the checks below leaves null in the caller's handle and
    // not an old session.
    if (session)
        *session = nullptr;
    if (param && !session) {
        UTL_LOGE(kModule, "session is null");
        return VUK_ERR_INVALID_PARAM;
    }
    const int rc = vuk_connect_param_check(param);
    if (rc != VUK_OK)
        return rc;
    return vuk_client_connect(param->version, param->server_ip, uint32_t(param->server_port), param->username,
                              param->password, param->heartbeat_interval, param->heartbeat_timeout,
                              param->extend_data, param->extend_data_len, param->timeout, param->userdata,
                              session);
}

VUKC_EXPORT void vukc_disconnect(void *session)
{
    if (_check_sdk_init_and_handle(session) != VUK_OK)
        return;
    vuk_client_disconnect(session);
}

VUKC_EXPORT int vukc_set_heartbeat_param(void *session, uint32_t interval, uint32_t timeout_cnt)
{
    int rc = _check_sdk_init_and_handle(session);
    if (rc != VUK_OK)
        return rc;
    if (interval == 0) {
        UTL_LOGE(kModule, "invalid interval %u", interval);
        return VUK_ERR_INVALID_PARAM;
    }
    if (timeout_cnt == 0) {
        UTL_LOGE(kModule, "invalid timeout %u", timeout_cnt);
        return VUK_ERR_INVALID_PARAM;
    }
    return vuk_client_set_heartbeat_param(session, interval, timeout_cnt);
}

} // extern "C"
