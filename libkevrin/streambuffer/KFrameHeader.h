#pragma once
// The record that heads every frame in a media buffer, and the record into
// which a reader copies a frame: header fields in the first 48 bytes, the
// payload from byte 48 on. Shared with the outside media library.
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    KFRAME_MAGIC = 0x12345678u,
    KFRAME_TYPE_AUDIO = 4,
    KFRAME_HEADER_SIZE = 56,
    KFRAME_DATA_OFFSET = 48,
};

struct KFrameHeader {
    uint32_t magic;
    uint32_t type; // video: the library's frame type (vukp 0 IDR, 1 P, 2 B, 3 virtual IDR); audio 4
    uint32_t length;
    uint32_t codec;
    union {
        uint32_t width;
        uint32_t sampleRate;
    };
    union {
        uint32_t height;
        uint32_t bitWidth; // audio: bits per sample, 8, 16 or 32
    };
    union {
        uint32_t frameRate;
        uint32_t channels;
    };
    uint32_t bitrate;
    uint64_t pts;
    uint32_t paddingLength; // zero bytes after the payload up to a multiple of 8
    uint32_t reserved;
    uint8_t data[8]; // zero in a buffer; a reader's payload starts here
};

static_assert(sizeof(KFrameHeader) == KFRAME_HEADER_SIZE, "KFrameHeader is 56 bytes");
static_assert(offsetof(KFrameHeader, magic) == 0, "magic offset");
static_assert(offsetof(KFrameHeader, type) == 4, "type offset");
static_assert(offsetof(KFrameHeader, length) == 8, "length offset");
static_assert(offsetof(KFrameHeader, codec) == 12, "codec offset");
static_assert(offsetof(KFrameHeader, width) == 16, "width offset");
static_assert(offsetof(KFrameHeader, height) == 20, "height offset");
static_assert(offsetof(KFrameHeader, frameRate) == 24, "frame rate offset");
static_assert(offsetof(KFrameHeader, bitrate) == 28, "bitrate offset");
static_assert(offsetof(KFrameHeader, pts) == 32, "pts offset");
static_assert(offsetof(KFrameHeader, paddingLength) == 40, "padding offset");
static_assert(offsetof(KFrameHeader, reserved) == 44, "reserved offset");
static_assert(offsetof(KFrameHeader, data) == KFRAME_DATA_OFFSET, "data offset");
