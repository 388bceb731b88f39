#pragma once
// Frames as a peer writes them, and a stream of messages (some fragmented,
// with pings between fragments, masked and not) with what a receiver must
// hand over for it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "ws_frame.h"
#include "ws_parser.h"

namespace wstest {

struct Event {
    int opcode;
    std::string payload;
    bool operator==(const Event &o) const { return opcode == o.opcode && payload == o.payload; }
};

// One frame; a masked one uses maskseed as its key, so that runs repeat.
inline std::string frame(int opcode, const std::string &payload, bool masked, bool fin = true,
                         uint32_t maskseed = 0x1234)
{
    uint8_t hdr[WS_FRAME_HEADER_MAX], mask[4];
    int hlen = 0;
    EXPECT_EQ(wpparser_get_add_wsheader(payload.size(), opcode, hdr, &hlen, masked, mask), 0);
    if (!fin)
        hdr[0] &= 0x7F;
    if (masked) {
        for (int i = 0; i < 4; ++i)
            hdr[hlen - 4 + i] = mask[i] = (uint8_t)(maskseed >> (8 * i));
    }
    std::string out(reinterpret_cast<char *>(hdr), (size_t)hlen);
    for (size_t i = 0; i < payload.size(); ++i)
        out += masked ? (char)(payload[i] ^ mask[i & 3]) : payload[i];
    return out;
}

inline std::string pattern(size_t n, int seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 131 + seed * 7) & 0xFF);
    return s;
}

// Text of n bytes: ASCII with a two-byte and a three-byte character now
// and then, so fragments split characters too.
inline std::string text_pattern(size_t n, int seed)
{
    std::string s;
    for (size_t i = 0; s.size() < n; ++i) {
        const size_t k = (i * 131 + (size_t)seed * 7) % 29;
        if (k == 0 && s.size() + 2 <= n)
            s += "\xc3\xa9"; // e acute
        else if (k == 1 && s.size() + 3 <= n)
            s += "\xe2\x82\xac"; // euro sign
        else
            s += (char)('a' + k % 26);
    }
    return s;
}

// Appends the stream to *wire and what it delivers to *expected: messages
// and the control frames (pings, one pong) in order.
inline void make_stream(std::mt19937 &rng, bool masked_only, std::string *wire, std::vector<Event> *expected)
{
    const size_t sizes[] = {0, 1, 5, 125, 126, 127, 300, 65535, 65536, 70000};
    for (int m = 0; m < 24; ++m) {
        const bool masked = masked_only || (rng() & 1);
        const int op = (rng() & 1) ? WS_BINARY_FRAME : WS_TEXT_FRAME;
        const size_t size = sizes[rng() % (m % 4 == 0 ? 10 : 7)];
        // A text is UTF-8, split anywhere between its fragments.
        const std::string payload = op == WS_TEXT_FRAME ? text_pattern(size, m) : pattern(size, m);
        const int chunks = 1 + (int)(rng() % 4);
        if (rng() % 5 == 0) {
            *wire += frame(WS_PING_FRAME, "ping" + std::to_string(m), masked, true, (uint32_t)rng());
            expected->push_back({WS_PING_FRAME, "ping" + std::to_string(m)});
        }
        size_t off = 0;
        for (int k = 0; k < chunks; ++k) {
            size_t n = k + 1 == chunks ? payload.size() - off : (payload.size() - off) / 2;
            *wire += frame(k == 0 ? op : WS_TEXT_CONTINUEFRAME, payload.substr(off, n), masked, k + 1 == chunks,
                           (uint32_t)rng());
            off += n;
            if (k + 1 < chunks && rng() % 2) { // control frames may come between fragments
                *wire += frame(WS_PING_FRAME, "mid" + std::to_string(m), masked, true, (uint32_t)rng());
                expected->push_back({WS_PING_FRAME, "mid" + std::to_string(m)});
            }
        }
        expected->push_back({op, payload});
    }
    *wire += frame(WS_PONG_FRAME, "unasked", masked_only);
    expected->push_back({WS_PONG_FRAME, "unasked"});
}

} // namespace wstest
