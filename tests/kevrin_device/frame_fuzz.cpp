// Arbitrary bytes as a camera's version text and as the contents of a frame
// buffer: every answer must come without a crash or an out-of-bounds copy.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "frame_record.h"
#include "software_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size < 4096 ? size : 4096));
    formatSoftwareVersion(text);
    gateVersionText(text.toUpper());

    // The same bytes as a buffer's contents, read as frames until it is empty.
    const uint32_t capacity = 4096;
    ring_buffer *rb = ring_buffer_create(capacity);
    ring_buffer_put(rb, data, uint32_t(size < capacity ? size : capacity));
    std::vector<uint64_t> record(capacity / 8);
    KFrameHeader *frame = reinterpret_cast<KFrameHeader *>(record.data());
    while (ring_buffer_len(rb) > 0) {
        uint32_t got = 0;
        const KFrameTake r = kframe_take(rb, frame, &got);
        if (r == KFRAME_BAD_MAGIC)
            ring_buffer_skip(rb, 1);
    }
    ring_buffer_free(rb);
    return 0;
}
