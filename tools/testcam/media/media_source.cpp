/*
 * Cuts the built-in H.264 stream and A-law tone into frames, once on first use, and hands them out
 * as a loop addressed by index or by media time. A scaled source is a copy of the frame
 * descriptors in which the padding counts differ. The filler bytes themselves come into being when
 * a frame is appended to a message.
 */
#include "media_source.h"

#include "annexb.h"
#include "media_files.h"

namespace testcam {

namespace {

constexpr uint32_t kAudioFrameMs = 40;
constexpr uint32_t kAudioRate = 8000;
constexpr size_t kFillerOverhead = 6; // start code, header, trailing bits

uint32_t averageKbps(const MediaSource &s)
{
    if (s.video.empty() || !s.fps)
        return 0;
    uint64_t bytes = 0;
    for (const MediaFrame &f : s.video)
        bytes += f.wireSize();
    // Multiplies in 64 bits before dividing, so the result loses less than 1 kbit/s to rounding.
    return uint32_t(bytes * 8 * s.fps / s.video.size() / 1000);
}

MediaSource build()
{
    MediaSource s;
    s.width = 320;
    s.height = 240;
    s.fps = 25;
    s.gop = 50;
    const Blob h264 = testPatternH264();
    for (const AccessUnit &u : splitAccessUnits(h264.data, h264.size)) {
        MediaFrame f;
        f.data = h264.data + u.offset;
        f.size = u.size;
        f.key = u.key;
        s.video.push_back(f);
    }
    s.bitrateKbps = averageKbps(s);
    s.sampleRate = kAudioRate;
    s.audioFrameMs = kAudioFrameMs;
    const Blob alaw = toneAlaw();
    // A-law takes one byte per sample: 8000 * 40 / 1000 = 320 bytes. A tail shorter than that is
    // dropped.
    const size_t block = kAudioRate * kAudioFrameMs / 1000;
    for (size_t off = 0; off + block <= alaw.size; off += block) {
        MediaFrame f;
        f.data = alaw.data + off;
        f.size = block;
        s.audio.push_back(f);
    }
    return s;
}

} // namespace

size_t MediaSource::keyAtOrBefore(size_t i) const
{
    if (video.empty())
        return 0;
    if (i >= video.size())
        i = video.size() - 1;
    while (i > 0 && !video[i].key)
        --i;
    return i;
}

uint64_t MediaSource::keyPosition(uint64_t ms) const
{
    if (video.empty())
        return 0;
    const uint64_t n = ms / frameMs();
    const size_t idx = n % video.size();
    // Steps back within the same pass of the loop: with 100 frames of 40 ms, 5000 ms is frame 125,
    // index 25, key frame 0, so 4000 ms.
    return (n - (idx - keyAtOrBefore(idx))) * frameMs();
}

size_t MediaSource::keyAfter(size_t i) const
{
    for (size_t k = i + 1; k < video.size(); ++k)
        if (video[k].key)
            return k;
    return 0;
}

const MediaSource &standardSource()
{
    static const MediaSource source = build();
    return source;
}

MediaSource scaleToBitrate(const MediaSource &src, uint32_t kbps, uint32_t ratio)
{
    MediaSource s = src;
    if (!s.fps || !s.gop || !ratio)
        return s;
    // One GOP holds one key frame and gop - 1 others.
    const uint64_t gopBytes = uint64_t(kbps) * 1000 / 8 * s.gop / s.fps;
    // At 1000 kbit/s, 25 frames/s, GOP 50 and ratio 8: 250000 / 57 = 4385 bytes per frame, 35080
    // for a key frame.
    const uint64_t share = gopBytes / (ratio + s.gop - 1);
    for (MediaFrame &f : s.video) {
        const uint64_t want = f.key ? share * ratio : share;
        f.padding = want > f.size ? size_t(want - f.size) : 0;
    }
    s.bitrateKbps = averageKbps(s);
    return s;
}

void appendFrameBytes(std::vector<uint8_t> &out, const MediaFrame &f)
{
    out.insert(out.end(), f.data, f.data + f.size);
    if (f.padding < kFillerOverhead) {
        out.insert(out.end(), f.padding, 0);
        return;
    }
    static const uint8_t head[] = {0, 0, 0, 1, 0x0C};
    out.insert(out.end(), head, head + sizeof head);
    // Five bytes before and one after make the unit exactly f.padding long.
    out.insert(out.end(), f.padding - kFillerOverhead, 0xFF);
    out.push_back(0x80);
}

} // namespace testcam
