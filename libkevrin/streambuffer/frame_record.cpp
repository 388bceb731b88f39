/*
 * Builds headers for video and audio frames and moves whole records through a byte ring. A writer
 * passes a header and its payload to kframe_put; a reader gets both back from kframe_take. Header
 * and put both use kframe_padding, so the length a reader computes matches the bytes stored.
 */
#include "frame_record.h"

#include <string.h>

namespace {

KFrameHeader emptyHeader(uint32_t type, uint32_t length, uint32_t codec, uint64_t pts)
{
    KFrameHeader h;
    memset(&h, 0, sizeof h);
    h.magic = KFRAME_MAGIC;
    h.type = type;
    h.length = length;
    h.codec = codec;
    h.pts = pts;
    h.paddingLength = kframe_padding(length);
    return h;
}

} // namespace

uint32_t kframe_bits_per_sample(uint32_t code)
{
    switch (code) {
    case 1:
        return 16;
    case 2:
        return 32;
    default:
        return 8;
    }
}

KFrameHeader kframe_video_header(const KVideoFrame &frame)
{
    KFrameHeader h = emptyHeader(frame.frameType, frame.length, frame.codec, frame.pts);
    h.width = frame.width;
    h.height = frame.height;
    h.frameRate = frame.framerate;
    h.bitrate = frame.bitrate;
    return h;
}

KFrameHeader kframe_audio_header(const KAudioFrame &frame)
{
    KFrameHeader h = emptyHeader(KFRAME_TYPE_AUDIO, frame.length, frame.codec, frame.pts);
    h.sampleRate = frame.sampleRate;
    h.bitWidth = kframe_bits_per_sample(frame.bitWidth);
    h.channels = frame.channels;
    // One channel at 8000 Hz with code 1 gives 1 * 8000 * 16 = 128000 bits per second.
    h.bitrate = frame.channels * frame.sampleRate * h.bitWidth;
    return h;
}

uint64_t kframe_record_size(uint32_t length)
{
    // A 13-byte payload takes 56 + 13 + 3 = 72 bytes; the 64-bit sum cannot wrap.
    return uint64_t(KFRAME_HEADER_SIZE) + length + kframe_padding(length);
}

bool kframe_put(ring_buffer *rb, const KFrameHeader &header, const void *payload)
{
    static const uint8_t zeros[8] = {};
    if (!rb || (header.length && !payload))
        return false;
    // Tested before the first put because ring_buffer_put stores as much as fits, which would
    // leave part of a record in the ring.
    if (ring_buffer_space(rb) < kframe_record_size(header.length))
        return false;
    ring_buffer_put(rb, &header, KFRAME_HEADER_SIZE);
    ring_buffer_put(rb, payload, header.length);
    ring_buffer_put(rb, zeros, kframe_padding(header.length));
    return true;
}

KFrameTake kframe_take(ring_buffer *rb, KFrameHeader *frame, uint32_t *headerBytes)
{
    // This also fills data with the header's last eight bytes; the payload then overwrites them
    // from byte 48.
    const uint32_t got = ring_buffer_get(rb, frame, KFRAME_HEADER_SIZE);
    if (headerBytes)
        *headerBytes = got;
    if (got < KFRAME_HEADER_SIZE)
        return KFRAME_SHORT_HEADER;
    if (frame->magic != KFRAME_MAGIC)
        return KFRAME_BAD_MAGIC;
    // A damaged header can ask for more than is there; the get is bounded by
    // the bytes in the buffer, which a record of the buffer's capacity holds.
    const uint64_t want = uint64_t(frame->length) + frame->paddingLength;
    if (want > ring_buffer_len(rb)) {
        // Empties the ring, so the next record put is read from its own header.
        ring_buffer_get(rb, frame->data, ring_buffer_len(rb));
        return KFRAME_SHORT_DATA;
    }
    if (ring_buffer_get(rb, frame->data, uint32_t(want)) < want)
        return KFRAME_SHORT_DATA;
    return KFRAME_TAKEN;
}
