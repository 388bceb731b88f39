/*
 * Simulates one direction of a datagram network and converts segments between struct and wire
 * form. A sender gives each datagram to send with the current time; the link may drop or double it
 * and stamps a due time, and a later deliver hands over whatever is due by then. The caller passes
 * the time in, and the generators have fixed seeds, so a run driven by a simulated clock can be
 * repeated. Tests read the recorded traffic back through decode.
 */
#pragma once
// In-memory datagram link with loss, duplication and reordering, a fake clock,
// and an independent decoder of the 24-byte segment header.
#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace kcptest {

struct Segment {
    uint32_t conv = 0;
    uint8_t cmd = 0;
    uint8_t frg = 0;
    uint16_t wnd = 0;
    uint32_t ts = 0, sn = 0, una = 0, len = 0;
    std::string data;
};

inline std::string random_bytes(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    for (auto &c : s)
        c = (char)(rng() & 0xff);
    return s;
}

inline uint32_t le32(const unsigned char *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

inline std::vector<Segment> decode(const std::string &dgram)
{
    std::vector<Segment> out;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(dgram.data());
    size_t left = dgram.size();
    // One datagram may carry several segments back to back, so parsing goes on until less than a
    // header is left.
    while (left >= 24) {
        Segment s;
        s.conv = le32(p);
        s.cmd = p[4];
        s.frg = p[5];
        s.wnd = (uint16_t)(p[6] | (p[7] << 8));
        s.ts = le32(p + 8);
        s.sn = le32(p + 12);
        s.una = le32(p + 16);
        s.len = le32(p + 20);
        p += 24;
        left -= 24;
        // A length beyond the remaining bytes drops this segment and ends the parse; segments
        // already decoded are still returned.
        if (s.len > left)
            break;
        s.data.assign(reinterpret_cast<const char *>(p), s.len);
        p += s.len;
        left -= s.len;
        out.push_back(s);
    }
    return out;
}

inline std::string encode(const Segment &s)
{
    std::string b(24, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = (char)((v >> (8 * i)) & 0xff);
    };
    put32(0, s.conv);
    b[4] = (char)s.cmd;
    b[5] = (char)s.frg;
    b[6] = (char)(s.wnd & 0xff);
    b[7] = (char)(s.wnd >> 8);
    put32(8, s.ts);
    put32(12, s.sn);
    put32(16, s.una);
    // The length written comes from data, and s.len is ignored.
    put32(20, (uint32_t)s.data.size());
    return b + s.data;
}

// One direction of a link. Datagrams are delayed by base + jitter ms (jitter
// reorders them), dropped with probability `loss`, doubled with `dup`.
struct Link {
    struct Packet {
        uint64_t due;
        uint64_t order;
        std::string bytes;
    };
    std::mt19937 rng{12345};
    double loss = 0, dup = 0;
    uint32_t base = 5, jitter = 0;
    bool paused = false; // held back until resumed, not lost
    std::vector<Packet> queue;
    std::vector<std::string> sent; // everything offered, for inspection
    uint64_t order = 0;

    void send(const char *buf, int len, uint64_t now)
    {
        std::string bytes(buf, (size_t)len);
        // Recorded before the loss draw, so dropped datagrams appear here too, while a copy made
        // by dup does not.
        sent.push_back(bytes);
        std::uniform_real_distribution<double> u(0, 1);
        if (u(rng) < loss)
            return;
        int copies = u(rng) < dup ? 2 : 1;
        // Each copy draws its own delay, so doubles can arrive apart: base 5 and jitter 40 give 5
        // to 44 ms. The test for zero jitter avoids a modulo by zero.
        for (int i = 0; i < copies; ++i)
            queue.push_back({now + base + (jitter ? rng() % jitter : 0), order++, bytes});
    }

    void deliver(uint64_t now, const std::function<void(const std::string &)> &to)
    {
        if (paused)
            return;
        std::vector<Packet> due;
        // Due packets leave the queue before any callback runs, so a callback may send on this
        // same link without disturbing the iteration.
        auto it = std::stable_partition(queue.begin(), queue.end(), [&](const Packet &p) { return p.due > now; });
        due.assign(std::make_move_iterator(it), std::make_move_iterator(queue.end()));
        queue.erase(it, queue.end());
        std::sort(due.begin(), due.end(),
                  [](const Packet &a, const Packet &b) { return a.due != b.due ? a.due < b.due : a.order < b.order; });
        for (const auto &p : due)
            to(p.bytes);
    }
};

} // namespace kcptest
