/*
 * Gives the vukc_* commands a few common request shapes that all end in one engine call. plain,
 * get, put and optional check or normalise their arguments and pass them to request(), which picks
 * the engine, adds the command's time-out and hands the result code back unchanged. The engine and
 * the version lookup sit in process-wide atomics set by vukc_cmd_set_engine; null there selects
 * the library's own function.
 */
#include "vukc_cmd_common.h"

#include <atomic>

#include "utl_log.h"
#include "vukc_request_engine.h"
#include "vukc_session.h"

namespace {

std::atomic<vukc_request_fn> g_request{nullptr};
std::atomic<vukc_version_fn> g_version{nullptr};

vukc_request_fn engine()
{
    vukc_request_fn fn = g_request.load(std::memory_order_acquire);
    return fn ? fn : _vukc_send_req_recv_rsp;
}

} // namespace

// The two pointers are stored one after the other, not as a pair, so swap them while no request is
// running.
extern "C" void vukc_cmd_set_engine(vukc_request_fn request, vukc_version_fn version)
{
    g_request.store(request, std::memory_order_release);
    g_version.store(version, std::memory_order_release);
}

namespace vukc_cmd {

int request(void *session, uint8_t channel, uint32_t cmd, uint8_t stream, uint32_t param, uint8_t *data,
            uint32_t len, uint8_t *rsp, uint32_t *rsp_len)
{
    return engine()(session, channel, cmd, stream, param, data, len, vuk_req_timeout_ms(cmd), rsp, rsp_len);
}

uint32_t protoVersion(void *session)
{
    vukc_version_fn fn = g_version.load(std::memory_order_acquire);
    // A version word of 0x00010002 gives 2; the upper half is masked off.
    return (fn ? fn : vuk_client_get_connect_version)(session) & 0xffffu;
}

int plain(void *session, uint8_t channel, uint32_t cmd, uint32_t param, uint8_t stream)
{
    return request(session, channel, cmd, stream, param, nullptr, 0, nullptr, nullptr);
}

int get(void *session, uint8_t channel, uint32_t cmd, uint8_t *rsp, uint32_t *rsp_len)
{
    if (!rsp) {
        UTL_LOGE(VUKC_LOG_MODULE, "data is null");
        return VUK_ERR_INVALID_DATA;
    }
    // *rsp_len goes in as the capacity of rsp, so the caller must set it before each call.
    if (!rsp_len || *rsp_len == 0) {
        UTL_LOGE(VUKC_LOG_MODULE, "data len is 0");
        return VUK_ERR_INVALID_DATA_LEN;
    }
    return request(session, channel, cmd, 0, 0, nullptr, 0, rsp, rsp_len);
}

int put(void *session, uint8_t channel, uint32_t cmd, uint8_t *data, uint32_t len)
{
    if (!data) {
        UTL_LOGE(VUKC_LOG_MODULE, "data is null");
        return VUK_ERR_INVALID_DATA;
    }
    if (len == 0) {
        UTL_LOGE(VUKC_LOG_MODULE, "data len is 0");
        return VUK_ERR_INVALID_DATA_LEN;
    }
    return request(session, channel, cmd, 0, 0, data, len, nullptr, nullptr);
}

int optional(void *session, uint8_t channel, uint32_t cmd, uint32_t id, uint8_t *data, uint32_t len)
{
    // Where put refuses, this degrades: a pointer with length 0, or a length without a pointer, is
    // sent as a bare header.
    if (!data || len == 0) {
        data = nullptr;
        len = 0;
    }
    return request(session, channel, cmd, 0, id, data, len, nullptr, nullptr);
}

} // namespace vukc_cmd
