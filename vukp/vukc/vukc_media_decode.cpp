/*
 * Decodes three media header layouts into one vuk_frame_s. Each decoder checks that the fixed
 * header is there, zeroes the frame, reads fields at fixed offsets and lets place() set the data
 * pointer. No frame data is copied: the pointer leads into the caller's payload and is good only
 * as long as that buffer. A failed decode can leave the frame untouched, zeroed or partly filled,
 * so look at the result first.
 */
#include "vukc_media_decode.h"

#include <string.h>

namespace {

// Little-endian readers; the caller has checked that the bytes are there.
uint16_t u16(const uint8_t *p)
{
    // Built from single bytes, so p needs no alignment: 34 12 (hex) gives 0x1234.
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t u32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t u64(const uint8_t *p)
{
    return uint64_t(u32(p)) | uint64_t(u32(p + 4)) << 32;
}

// Points the frame at `size` bytes `offset` bytes into the payload, only
// when all of them lie inside its `len` bytes.
bool place(uint8_t *payload, uint32_t len, uint32_t offset, uint32_t size, vuk_frame_s *frame)
{
    // Subtracts instead of adding, because offset + size can wrap: with len 100, offset 40 and
    // size 0xFFFFFFF0 the 32-bit sum is 24 and would pass, while here the size is compared with
    // 60. The first test keeps len - offset from going below zero.
    if (offset > len || size > len - offset)
        return false;
    frame->length = size;
    frame->data = payload + offset;
    return true;
}

uint16_t channels(uint16_t n)
{
    // A channel count of 0 becomes 1, so audio frames carry at least one channel.
    return n ? n : 1;
}

} // namespace

extern "C" int vuk_decode_frame(uint8_t *payload, uint32_t len, vuk_frame_s *frame)
{
    if (!payload || len < VUK_FRAME_HEADER_LEN)
        return VUK_DECODE_BAD_LENGTH;
    memset(frame, 0, sizeof *frame);
    const uint8_t type = payload[1];
    const uint32_t length = u32(payload + 4);
    switch (type) {
    case VUK_FRAME_VIDEO_IDR:
    case VUK_FRAME_VIDEO_P:
    case VUK_FRAME_VIDEO_B:
        frame->video.pts = u64(payload + 8);
        frame->video.codec_id = u16(payload + 16);
        frame->video.width = u16(payload + 18);
        frame->video.height = u16(payload + 20);
        frame->video.bitrate = u16(payload + 22);
        frame->video.framerate = u16(payload + 24);
        frame->video.gop = u16(payload + 26);
        break;
    case VUK_FRAME_AUDIO:
        frame->audio.pts = u64(payload + 8);
        frame->audio.codec_id = u16(payload + 16);
        frame->audio.chn_cnt = channels(u16(payload + 18));
        frame->audio.sample_rate = u32(payload + 20);
        frame->audio.bit_width = u32(payload + 24);
        break;
    case VUK_FRAME_SDP:
        // Only an empty stream description is skipped; a video or audio frame of length 0 still
        // decodes as VUK_DECODE_OK.
        if (length == 0)
            return VUK_DECODE_SKIP;
        break;
    default:
        return VUK_DECODE_BAD_TYPE;
    }
    // A length of 100 needs a payload of at least 140 bytes; bytes beyond that are ignored.
    if (!place(payload, len, VUK_FRAME_HEADER_LEN, length, frame))
        return VUK_DECODE_BAD_LENGTH;
    frame->type = type;
    return VUK_DECODE_OK;
}

extern "C" int vuk_decode_v1_video(uint8_t *payload, uint32_t len, vuk_frame_s *frame)
{
    if (!payload || len < VUK_V1_FRAME_HEADER_LEN)
        return VUK_DECODE_BAD_LENGTH;
    memset(frame, 0, sizeof *frame);
    // The header states its own size, so the data start can move: a first field of 48 puts it at
    // byte 48.
    if (!place(payload, len, u32(payload), u32(payload + 16), frame))
        return VUK_DECODE_BAD_LENGTH;
    frame->type = u16(payload + 14);
    frame->video.codec_id = u16(payload + 4);
    frame->video.width = u16(payload + 6);
    frame->video.height = u16(payload + 8);
    frame->video.framerate = u16(payload + 10);
    frame->video.bitrate = u16(payload + 12);
    frame->video.gop = payload[20];
    frame->video.pts = u64(payload + 24);
    return VUK_DECODE_OK;
}

extern "C" int vuk_decode_v1_audio(uint8_t *payload, uint32_t len, vuk_frame_s *frame)
{
    if (!payload || len < VUK_V1_FRAME_HEADER_LEN)
        return VUK_DECODE_BAD_LENGTH;
    memset(frame, 0, sizeof *frame);
    // The offset has 16 bits here, against 32 in the video header, because byte 2 holds the
    // channel count.
    if (!place(payload, len, u16(payload), u32(payload + 16), frame))
        return VUK_DECODE_BAD_LENGTH;
    frame->type = VUK_FRAME_AUDIO;
    frame->audio.chn_cnt = channels(payload[2]);
    // Sent as 32 bits but kept as the low 16: 0x00010007 becomes 7.
    frame->audio.codec_id = uint16_t(u32(payload + 4));
    frame->audio.sample_rate = u32(payload + 8);
    frame->audio.bit_width = u32(payload + 12);
    frame->audio.pts = u64(payload + 24);
    return VUK_DECODE_OK;
}
