// Fuzz target: any bytes, cut into chunks by the first byte, through the
// frame parser of a connection.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "ws_frame.h"

namespace {

int take(wsframe_wrapinfo *, void *user, uint8_t *p, uint32_t n, int opcode)
{
    // Touch every byte handed over, and stop on a close as a connection does.
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum = (uint8_t)(sum + p[i]);
    *static_cast<uint8_t *>(user) ^= sum;
    return opcode == WS_CLOSING_FRAME ? -1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t step = 1 + data[0] % 64 * 37;
    uint8_t sink = 0;
    wsframe_wrapinfo *p = wsframe_wrap_create(0, take, &sink);
    std::vector<uint8_t> copy(data + 1, data + size); // the parser unmasks in place
    for (size_t off = 0; off < copy.size(); off += step) {
        const size_t n = copy.size() - off < step ? copy.size() - off : step;
        int r = wsframe_wrap_in_stream(p, copy.data() + off, (uint32_t)n);
        while (r == WSFRAME_HELD)
            r = wsframe_wrap_continue(p);
        if (r < 0)
            break;
    }
    wsframe_wrap_delete(p);
    return 0;
}
