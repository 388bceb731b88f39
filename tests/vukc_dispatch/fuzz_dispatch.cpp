// Arbitrary bytes as received messages on every transport stream. The first
// byte picks the stream; the rest is the message. Callbacks read every byte
// of what they are handed, so that a frame naming bytes outside the message
// is caught by the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "utl_log.h"
#include "vukc_dispatch.h"

namespace {

volatile uint32_t g_sink;

void touch(const uint8_t *d, uint32_t n)
{
    uint32_t s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s += d[i];
    g_sink = g_sink + s;
}

void touchFrame(vuk_frame_s *f)
{
    if (f && f->data)
        touch(f->data, f->length);
}

vukc_param_s makeParam()
{
    vukc_param_s p{};
    p.live_data_cb = [](void *, uint8_t, uint8_t, vuk_frame_s *f, void *) { touchFrame(f); };
    p.vod_data_cb = [](void *, uint8_t, uint32_t, vuk_frame_s *f, void *) { touchFrame(f); };
    p.vod_query_cb = [](void *, uint8_t, uint32_t, uint8_t *d, uint32_t n, void *) { touch(d, n); };
    p.download_data_cb = [](void *, uint8_t, uint8_t *d, uint32_t n, void *) { touch(d, n); };
    p.alarm_cb = [](void *, uint8_t, uint8_t *d, uint32_t n, void *) { touch(d, n); };
    p.disk_format_cb = [](void *, int v, void *) { g_sink = g_sink + uint32_t(v); };
    p.reset_key_cb = [](void *, int v, void *) { g_sink = g_sink + uint32_t(v); };
    return p;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const vukc_param_s param = makeParam();
    static bool bound = [] {
        utl_log_set_callback([](uint8_t, const char *) {});
        vukc_dispatch_bind(&param, [](void *, uint64_t, const vuk_msg_header_s *, const uint8_t *d,
                                      uint32_t n) { touch(d, n); });
        return true;
    }();
    (void)bound;
    if (size < 1)
        return 0;
    static const uint8_t kStreams[] = {0, 1, 7, 8, 9, 16, 12, 255};
    const uint8_t stream = kStreams[data[0] % sizeof kStreams];
    // An exact copy so that reads past the message are caught.
    std::vector<uint8_t> msg(data + 1, data + size);
    _func_recv_data_callback(nullptr, 0, stream, msg.empty() ? nullptr : msg.data(), uint32_t(msg.size()), nullptr);
    return 0;
}
