#pragma once
// The pictures and sound the test camera sends, as one loop: the built-in
// H.264 stream cut into frames and the A-law tone cut into 40 ms blocks.
// Frames point into the built-in data; a scaled source adds filler bytes to
// each frame instead of copying it.
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace testcam {

struct MediaFrame {
    const uint8_t *data = nullptr;
    size_t size = 0;    // bytes of the picture itself
    size_t padding = 0; // filler bytes sent after it
    bool key = false;   // IDR with its parameter sets
    size_t wireSize() const { return size + padding; }
};

struct MediaSource {
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t fps = 0;
    uint16_t gop = 0;          // frames from one key frame to the next
    uint32_t bitrateKbps = 0;  // average over the loop
    std::vector<MediaFrame> video; // one loop, starting with a key frame
    uint32_t sampleRate = 0;
    uint32_t audioFrameMs = 0;
    std::vector<MediaFrame> audio; // blocks of audioFrameMs

    uint32_t frameMs() const { return fps ? 1000u / fps : 40u; }
    // Index of the key frame at or before i (the loop starts with one).
    size_t keyAtOrBefore(size_t i) const;
    // Media time (ms from the start, the loop repeated) of the key frame at
    // or before the frame showing at ms.
    uint64_t keyPosition(uint64_t ms) const;
    // Index of the first key frame after i, wrapping to 0 at the loop's end.
    size_t keyAfter(size_t i) const;
};

// The built-in recording: 320x240, 25 frames/s, key frame every 50, 4 s.
const MediaSource &standardSource();

// The same pictures padded with filler data so that the stream runs at
// kbps with key frames ratio times the size of the other frames. Frames
// already larger than their share stay as they are.
MediaSource scaleToBitrate(const MediaSource &src, uint32_t kbps, uint32_t ratio = 8);

// Appends the frame's bytes and its filler: an Annex-B filler-data unit,
// or zero bytes (allowed after a unit) when fewer than 6 are wanted.
void appendFrameBytes(std::vector<uint8_t> &out, const MediaFrame &f);

} // namespace testcam
