// Datagrams from a camera reach the engine and the frame extractor unchecked:
// any bytes must be parsed, acknowledged, delivered or refused without a
// crash, leak or hang.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "stream_kcp.h"

static int discard(void *, const char *, int len)
{
    return len;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    streams_kcp_sessioninfo *s = streams_kcp_create(0);
    if (!s)
        return 0;
    streams_kcp_setparam(s, discard, nullptr);
    // Each datagram is preceded by its length byte; a zero length runs an update.
    size_t p = 0;
    while (p < size) {
        size_t n = data[p++];
        if (n > size - p)
            n = size - p;
        if (n == 0) {
            streams_kcp_update(s);
        } else {
            streams_kcp_indata(s, reinterpret_cast<const char *>(data + p), (int)n);
            p += n;
        }
        int len = 0;
        while (streams_kcp_get_onefragment_buffer(s, &len))
            streams_kcp_releasedata_buffer(s);
    }
    streams_kcp_outdata(s, 0, 0, SS_CMD_TYPE, "reply", nullptr, nullptr, nullptr, 5, 0, 0, 0);
    streams_kcp_delete(s);
    return 0;
}
