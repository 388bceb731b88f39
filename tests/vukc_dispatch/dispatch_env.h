/*
 * Builds camera messages byte by byte and records what the dispatcher hands on. The builders write
 * each field at a fixed offset, low byte first, so the input does not depend on the layout of a C
 * struct. A Recorder installs its callbacks and log sink on construction; each callback copies its
 * arguments into the event list for a test to inspect, and the destructor unbinds them. The
 * callbacks find the recorder through one static pointer, so only one may be alive at a time.
 */
#pragma once
// Crafted camera messages and a recorder in place of the caller's callbacks
// and the request engine's reply matcher.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "utl_log.h"
#include "vukc_dispatch.h"

namespace vukt {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, size_t at, uint16_t v)
{
    // Shifts make the result the same on any host: 0x0102 is stored as 02 01. The vector must
    // already be long enough, since indexing does not grow it.
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void put32(Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
inline void put64(Bytes &b, size_t at, uint64_t v)
{
    // Low half first, so the eight bytes together are little-endian too.
    put32(b, at, uint32_t(v));
    put32(b, at + 4, uint32_t(v >> 32));
}

// One message as a camera sends it: the 64-byte header and the payload.
inline Bytes message(uint32_t cmd, const Bytes &payload = {}, uint32_t param = 0, uint64_t tag = 0,
                     uint8_t stream = 0, uint32_t result = 100)
{
    // Header bytes not set below stay 0.
    Bytes m(64, 0);
    put32(m, 0, 0x6E7F8A9B);
    m[4] = 1;
    m[6] = stream;
    put32(m, 16, cmd);
    put32(m, 20, result);
    put32(m, 24, param);
    put64(m, 32, tag);
    // The payload size fills bytes 60 to 63, the last of the header, and is taken from the payload
    // itself.
    put32(m, 60, uint32_t(payload.size()));
    m.insert(m.end(), payload.begin(), payload.end());
    return m;
}

// 40-byte media header of protocol version 2 followed by data.
inline Bytes frameV2(uint8_t type, const Bytes &data, uint64_t pts = 0, const uint16_t f[6] = nullptr,
                     int64_t length = -1)
{
    Bytes b(40, 0);
    b[0] = 1;
    b[1] = type;
    // A negative length means the true size of the data. Any other value is written as given, so a
    // test can claim a length that disagrees with the bytes that follow, 0 included.
    put32(b, 4, length < 0 ? uint32_t(data.size()) : uint32_t(length));
    put64(b, 8, pts);
    if (f)
        for (int i = 0; i < 6; ++i)
            put16(b, 16 + 2 * i, f[i]);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// One record serves all kinds of callback; fields that a kind does not deliver keep their
// defaults.
struct Event {
    std::string kind;
    void *session = nullptr;
    uint8_t channel = 0;
    uint32_t param = 0;
    uint8_t stream = 0;
    bool has_frame = false;
    // A shallow copy: its data pointer still refers to the memory the callback was given, so
    // compare the bytes through the data member of the event.
    vuk_frame_s frame{};
    Bytes data;
    void *userdata = nullptr;
    uint64_t tag = 0;
    uint32_t result = 0;
};

struct Recorder {
    std::vector<Event> events;
    std::vector<std::string> logs;
    // Bound by address, and as a member it exists until the destructor has unbound it.
    vukc_param_s param{};

    // The function-local static is one pointer for the whole program even when several sources
    // include this header, and the returned reference lets callers assign it.
    static Recorder *&current()
    {
        static Recorder *r = nullptr;
        return r;
    }

    explicit Recorder(bool all_callbacks = true)
    {
        // Set before anything is bound, since each callback dereferences it.
        current() = this;
        // With false the callbacks stay null and only the reply matcher and the log sink are
        // installed.
        if (all_callbacks) {
            param.live_data_cb = [](void *s, uint8_t ch, uint8_t st, vuk_frame_s *f, void *u) {
                add("live", s, ch, 0, st, f, nullptr, 0, u);
            };
            param.vod_data_cb = [](void *s, uint8_t ch, uint32_t p, vuk_frame_s *f, void *u) {
                add("vod", s, ch, p, 0, f, nullptr, 0, u);
            };
            param.vod_query_cb = [](void *s, uint8_t ch, uint32_t p, uint8_t *d, uint32_t n, void *u) {
                add("query", s, ch, p, 0, nullptr, d, n, u);
            };
            param.download_data_cb = [](void *s, uint8_t ch, uint8_t *d, uint32_t n, void *u) {
                add("download", s, ch, 0, 0, nullptr, d, n, u);
            };
            param.alarm_cb = [](void *s, uint8_t ch, uint8_t *d, uint32_t n, void *u) {
                add("alarm", s, ch, 0, 0, nullptr, d, n, u);
            };
            param.disk_format_cb = [](void *s, int p, void *u) {
                // The signed value is stored unsigned, so -1 would appear as 4294967295.
                add("format", s, 0, uint32_t(p), 0, nullptr, nullptr, 0, u);
            };
            param.reset_key_cb = [](void *s, int p, void *u) {
                add("reset_key", s, 0, uint32_t(p), 0, nullptr, nullptr, 0, u);
            };
        }
        vukc_dispatch_bind(&param, [](void *s, uint64_t tag, const vuk_msg_header_s *h, const uint8_t *d,
                                      uint32_t n) {
            Event e;
            e.kind = "reply";
            e.session = s;
            e.tag = tag;
            e.param = h->param;
            e.result = h->result;
            if (d)
                e.data.assign(d, d + n);
            current()->events.push_back(e);
        });
        utl_log_set_callback([](uint8_t, const char *text) { current()->logs.push_back(text); });
    }
    ~Recorder()
    {
        // Both sources of callbacks are detached before the pointer is cleared; a call arriving in
        // between would otherwise go through null.
        utl_log_set_callback(nullptr);
        vukc_dispatch_bind(nullptr, nullptr);
        current() = nullptr;
    }

    // Static because the callbacks have no recorder object. Each passes null or 0 for what its
    // kind lacks.
    static void add(const char *kind, void *s, uint8_t ch, uint32_t p, uint8_t st, vuk_frame_s *f, uint8_t *d,
                    uint32_t n, void *u)
    {
        Event e;
        e.kind = kind;
        e.session = s;
        e.channel = ch;
        e.param = p;
        e.stream = st;
        e.userdata = u;
        if (f) {
            // Tells a missing frame from one whose fields are all zero.
            e.has_frame = true;
            e.frame = *f;
            // The frame's bytes are read here, inside the callback, as a caller would.
            if (f->data && f->length)
                e.data.assign(f->data, f->data + f->length);
        }
        if (d)
            e.data.assign(d, d + n);
        current()->events.push_back(e);
    }

    bool logged(const std::string &text) const
    {
        // A substring search is enough, because log lines also carry a time and a source position
        // that a test cannot predict.
        for (const auto &l : logs)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace vukt
