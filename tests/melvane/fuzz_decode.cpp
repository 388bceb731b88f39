// Arbitrary bytes as a camera's frames through one decoder: a sequence of
// records (flags byte: bit 0 key frame, bit 1 H.265, bits 2-3 scale mode;
// 16-bit little-endian length; bytes). Every frame must be decoded or
// dropped without a crash, a hang or an unbounded allocation.
#include <stdint.h>

#include "VideoDecoder.h"
#include "fuzz_quiet.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = (fuzzmem::quietStdout(), av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    melvane::VideoDecoder decoder(64 * 1024, 1);
    size_t at = 0;
    int frames = 0;
    while (at + 3 <= size && frames++ < 64) {
        const uint8_t flags = data[at];
        size_t length = size_t(data[at + 1]) | size_t(data[at + 2]) << 8;
        at += 3;
        if (length > size - at)
            length = size - at;
        melvane::EncodedFrame f;
        f.data = data + at;
        f.size = length;
        f.key = flags & 1;
        f.codec = (flags & 2) ? melvane::FrameCodecH265 : melvane::FrameCodecH264;
        QImage picture;
        melvane::DropReason why;
        decoder.decode(f, QSize(160, 120), (flags >> 2) & 3, 1, picture, why);
        melvane::dropReasonText(why);
        at += length;
    }
    return 0;
}
