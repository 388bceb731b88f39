#pragma once
// Builds framed byte streams and runs them through an extractor, for the
// framing tests, the fuzz target and the benchmark.
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "stream_extract_frame.h"

namespace framing {

inline std::string frame_header(uint32_t len)
{
    std::string h(STREAM_FRAME_MARKER, STREAM_FRAME_MARKER_LEN);
    for (int i = 0; i < 4; ++i)
        h.push_back((char)((len >> (8 * i)) & 0xff));
    return h;
}

inline std::string framed(const std::string &body)
{
    return frame_header((uint32_t)body.size()) + body;
}

// Garbage that never holds a whole marker but likes to hold its beginnings.
inline std::string garbage(std::mt19937 &rng, size_t n)
{
    static const char marker[] = STREAM_FRAME_MARKER;
    std::string g;
    while (g.size() < n) {
        if (rng() % 4 == 0) {
            g.append(marker, 1 + rng() % (STREAM_FRAME_MARKER_LEN - 1));
        } else {
            char c = (char)(rng() & 0xff);
            g.push_back(c == 'B' ? 'b' : c);
        }
    }
    g.resize(n);
    // A prefix cut short next to another prefix must not spell the marker.
    for (size_t i = 0; i + STREAM_FRAME_MARKER_LEN <= g.size(); ++i)
        if (memcmp(g.data() + i, marker, STREAM_FRAME_MARKER_LEN) == 0)
            g[i] = 'x';
    return g;
}

// Feeds the chunks in order and collects every frame, releasing each.
inline std::vector<std::string> extract(stream_extract_frameinfo *fx, const std::string &stream,
                                        const std::vector<size_t> &cuts)
{
    std::vector<std::string> out;
    size_t pos = 0;
    auto drain = [&] {
        int len = 0;
        while (char *f = stream_exframe_getdata_buf(fx, &len)) {
            out.emplace_back(f, (size_t)len);
            stream_exframe_releasedata_buf(fx);
        }
    };
    for (size_t cut : cuts) {
        if (cut > stream.size())
            cut = stream.size();
        if (cut > pos) {
            stream_exframe_in_stream(fx, stream.data() + pos, (int)(cut - pos));
            drain();
            pos = cut;
        }
    }
    if (pos < stream.size()) {
        stream_exframe_in_stream(fx, stream.data() + pos, (int)(stream.size() - pos));
        drain();
    }
    return out;
}

inline std::vector<std::string> extract_once(const std::string &stream, const std::vector<size_t> &cuts,
                                             uint32_t maxlen = 0)
{
    stream_extract_frameinfo *fx = stream_exframe_open(maxlen);
    std::vector<std::string> out = extract(fx, stream, cuts);
    stream_exframe_close(fx);
    return out;
}

// Straightforward reading of a whole stream: marker, length, body; a refused
// length resumes the search right after the length field.
inline std::vector<std::string> reference_frames(const std::string &stream, uint32_t maxlen)
{
    if (maxlen == 0)
        maxlen = STREAM_EXFRAME_DEFAULT_MAXLEN;
    const std::string marker(STREAM_FRAME_MARKER, STREAM_FRAME_MARKER_LEN);
    std::vector<std::string> out;
    size_t p = 0;
    for (;;) {
        size_t m = stream.find(marker, p);
        if (m == std::string::npos || stream.size() - m < STREAM_FRAME_HEADER_LEN)
            return out;
        uint32_t len = 0;
        for (int i = 3; i >= 0; --i)
            len = (len << 8) | (unsigned char)stream[m + STREAM_FRAME_MARKER_LEN + (size_t)i];
        p = m + STREAM_FRAME_HEADER_LEN;
        if (len > maxlen)
            continue;
        if (stream.size() - p < len)
            return out;
        out.push_back(stream.substr(p, len));
        p += len;
    }
}

} // namespace framing
