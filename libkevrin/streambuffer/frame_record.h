#pragma once
// Frames as records in a ring buffer: a KFrameHeader, the payload, then zero
// bytes up to the next multiple of 8. The caller holds the buffer's lock
// around kframe_put and kframe_take.
#include <stdint.h>
#include "KCodec.h"
#include "KFrameHeader.h"
#include "ring_buffer.h"

// Zero bytes that follow a payload of this length.
inline uint32_t kframe_padding(uint32_t length) { return (8 - (length % 8)) % 8; }

// Bits per sample of a bit-width code: 0 gives 8, 1 16, 2 32, others 8.
uint32_t kframe_bits_per_sample(uint32_t code);

KFrameHeader kframe_video_header(const KVideoFrame &frame);
KFrameHeader kframe_audio_header(const KAudioFrame &frame);

// Bytes a frame of this payload length takes in a buffer.
uint64_t kframe_record_size(uint32_t length);

// Stores header, payload and padding whole, or nothing when the free space
// is short (false).
bool kframe_put(ring_buffer *rb, const KFrameHeader &header, const void *payload);

enum KFrameTake {
    KFRAME_TAKEN = 0,
    KFRAME_SHORT_HEADER, // fewer than 56 bytes were there
    KFRAME_BAD_MAGIC,
    KFRAME_SHORT_DATA,
};

// Takes the next record: the header into frame, then length + padding bytes
// from frame->data on. headerBytes receives the header bytes taken. Bytes
// taken before a failure stay consumed.
KFrameTake kframe_take(ring_buffer *rb, KFrameHeader *frame, uint32_t *headerBytes);
