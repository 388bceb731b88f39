#pragma once
// Codec descriptions of a stream and the frame records the protocol
// callbacks hand to the device object.
#include <stdint.h>

// Video codec of a stream: encoder 1 H.264, 2 H.265.
struct KVideoEncPara {
    int32_t encoder = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t reserved[3] = {0, 0, 0};
};

// Audio codec of a stream: encoder 33 G.711 A-law, 34 G.711 mu-law, 35 PCM.
struct KAudioEncPara {
    int32_t encoder = 0;
    int32_t sampleRate = 0;
    int32_t bitWidth = 0;
    int32_t channelCount = 1;
};

// One video frame as a protocol callback delivers it. frameType uses the
// vukp numbering (0 IDR, 1 P, 2 B, 3 virtual IDR); other libraries' values
// pass unchanged.
struct KVideoFrame {
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    uint32_t codec = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t framerate = 0;
    uint32_t bitrate = 0;
    uint32_t frameType = 0;
    uint64_t pts = 0;
};

// One audio frame; bitWidth is a code: 0 8 bits, 1 16 bits, 2 32 bits.
struct KAudioFrame {
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    uint32_t codec = 0;
    uint32_t sampleRate = 0;
    uint32_t bitWidth = 0;
    uint32_t channels = 0;
    uint64_t pts = 0;
};

static_assert(sizeof(KVideoEncPara) == 24, "KVideoEncPara layout");
static_assert(sizeof(KAudioEncPara) == 16, "KAudioEncPara layout");
static_assert(sizeof(KVideoFrame) == 48, "KVideoFrame layout");
static_assert(sizeof(KAudioFrame) == 40, "KAudioFrame layout");
