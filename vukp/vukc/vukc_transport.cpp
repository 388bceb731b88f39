/*
 * Picks the table of transport functions that callers get. An installed table wins, then the
 * stream service binding, then a fallback whose calls fail, except start, which reports success.
 * The choice is made anew on each lookup, so a caller that keeps the pointer misses later changes.
 */
#include "vukc_transport.h"

#include <atomic>

#include "utl_log.h"
#include "vukc_transport_sservice.h"

namespace {

const char kModule[] = "Client";

// Used when the library was built without the stream service: every
// connection attempt fails cleanly.
int noStart(uint32_t)
{
    return 0;
}

void *noConnect(const vuk_transport_conf_s *)
{
    UTL_LOGE(kModule, "no stream transport is bound");
    return nullptr;
}

int noSend(void *, uint8_t, uint8_t, uint8_t, uint8_t **, int *)
{
    return -1;
}

int noClose(void *)
{
    return -1;
}

int noHeartbeat(void *, int, int)
{
    return -1;
}

const vuk_transport_ops_s kNone = {noStart, noConnect, noSend, noClose, noHeartbeat};

std::atomic<const vuk_transport_ops_s *> g_ops{nullptr};

} // namespace

extern "C" void vuk_transport_set_ops(const vuk_transport_ops_s *ops)
{
    g_ops.store(ops, std::memory_order_release);
}

extern "C" const vuk_transport_ops_s *vuk_transport_ops(void)
{
    // Pairs with the release store, so a table filled in before it was installed is seen complete.
    const vuk_transport_ops_s *ops = g_ops.load(std::memory_order_acquire);
    if (ops)
        return ops;
    static const vuk_transport_ops_s *const bound = vuk_transport_sservice_ops();
    return bound ? bound : &kNone;
}
