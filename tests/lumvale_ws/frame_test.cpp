// The frame header this side writes and the parser that reads frames: a
// table of lengths masked and not, any split of a stream of frames, the
// per-input frame limit, fragments and limits; and the outgoing queue's
// congestion test on a fake clock.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "stream_extract_frame.h"
#include "ws_frames.h"
#include "ws_buffer.h"
#include "ws_frame.h"
#include "ws_parser.h"
#include "zd_tick.h"

namespace {

using namespace wstest;

// Feeds hand-built bytes to the frame parser and entries to the outgoing queue, then compares what
// comes out. In the parser tests bytes enter through feed or straight through
// wsframe_wrap_in_stream, the parser calls collect for what it delivers, and collect appends to
// the Collector that the test reads afterwards. The header test joins both sides: the header
// writer's output is what the parser reads. The queue tests use no parser; the first one replaces
// the process-wide tick source and must give it back before it ends.
struct Collector {
    std::vector<Event> events;
    // No opcode is negative, so by default nothing stops the parser.
    int stopAt = -1; // stop the parser on this opcode
};

int collect(wsframe_wrapinfo *, void *user, uint8_t *p, uint32_t n, int opcode)
{
    auto *c = static_cast<Collector *>(user);
    // Copies by length, so zero bytes survive and the event outlives feed's buffer. The event is
    // stored before the stop is decided, so the frame that stops the parser is recorded too.
    c->events.push_back({opcode, std::string(reinterpret_cast<char *>(p), n)});
    return opcode == c->stopAt ? -1 : 0;
}

struct Parser {
    // The parser keeps the address of c, so this object must not be copied or moved. A max of 0
    // selects STREAM_EXFRAME_DEFAULT_MAXLEN, which RefusedStreams relies on.
    explicit Parser(uint32_t max = 0) : p(wsframe_wrap_create(max, collect, &c)) {}
    ~Parser() { wsframe_wrap_delete(p); }
    // Feeds data and runs the waiting input to its end; the last result.
    int feed(std::string data)
    {
        // The data parameter is a copy because the parser unmasks in place; callers can reuse
        // their wire string for the next run.
        int r = wsframe_wrap_in_stream(p, reinterpret_cast<uint8_t *>(&data[0]), (uint32_t)data.size());
        // A held parser has stopped at its per-input frame limit with input left over, so it is
        // continued until it finishes, stops or refuses.
        while (r == WSFRAME_HELD)
            r = wsframe_wrap_continue(p);
        return r;
    }
    Collector c;
    wsframe_wrapinfo *p;
};

struct HeaderRow {
    uint64_t length;
    int code;      // the 7-bit length field
    // 0 when code holds the length itself, 2 for code 126, 8 for code 127.
    int extbytes;  // bytes of the extended length
};

TEST(WsFrameHeader, EncodeAndDecodeTable)
{
    // Lengths on both sides of each change of form: 125 and 126, 65535 and 65536. The last one has
    // 1 in its low 32 bits, so a cut to 32 bits would show.
    const std::vector<HeaderRow> rows = {
        {0, 0, 0}, {125, 125, 0}, {126, 126, 2}, {65535, 126, 2}, {65536, 127, 8}, {(1ull << 32) + 1, 127, 8},
    };
    for (const auto &r : rows) {
        for (int masked = 0; masked < 2; ++masked) {
            SCOPED_TRACE(testing::Message() << r.length << (masked ? " masked" : " plain"));
            uint8_t hdr[WS_FRAME_HEADER_MAX], mask[4] = {0, 0, 0, 0};
            int hlen = 0;
            ASSERT_EQ(wpparser_get_add_wsheader(r.length, WS_BINARY_FRAME, hdr, &hlen, masked, mask), 0);
            EXPECT_EQ(hlen, 2 + r.extbytes + (masked ? 4 : 0));
            // 0x80 marks the final fragment and 2 is the binary opcode.
            EXPECT_EQ(hdr[0], 0x82);
            EXPECT_EQ(hdr[1] & 0x7F, r.code);
            EXPECT_EQ(hdr[1] >> 7, masked);
            uint64_t ext = 0;
            // The extended length is big-endian: for 65536 the eight bytes 0 0 0 0 0 1 0 0 fold
            // back to 65536.
            for (int i = 0; i < r.extbytes; ++i)
                ext = ext << 8 | hdr[2 + i];
            if (r.extbytes) {
                EXPECT_EQ(ext, r.length);
            }
            if (masked) {
                // The mask is the last part of the header. For length 126 masked, hlen is 2 + 2 +
                // 4 = 8 and the mask starts at byte 4.
                EXPECT_EQ(memcmp(hdr + hlen - 4, mask, 4), 0);
            }

            std::string wire(reinterpret_cast<char *>(hdr), (size_t)hlen);
            Parser p(UINT32_MAX); // even the widest limit never reads 2^32 + 1 as 1
            // Only the row of 2^32 + 1 comes here. Sixteen bytes stand behind its header, enough
            // for a parser that took the length as 1 to deliver a frame, which the empty event
            // list rules out.
            if (r.length > 65536) {
                wire += std::string(16, 'x');
                EXPECT_EQ(p.feed(wire), WSFRAME_REFUSED);
                EXPECT_EQ(p.p->closecode, WS_CLOSE_TOO_BIG);
                EXPECT_TRUE(p.c.events.empty());
                continue;
            }
            const std::string payload = pattern((size_t)r.length, 1);
            // The mask repeats every four bytes, so payload byte 5 is combined with mask[1].
            for (size_t i = 0; i < payload.size(); ++i)
                wire += masked ? (char)(payload[i] ^ mask[i & 3]) : payload[i];
            EXPECT_EQ(p.feed(wire), WSFRAME_DONE);
            ASSERT_EQ(p.c.events.size(), 1u);
            EXPECT_EQ(p.c.events[0].opcode, WS_BINARY_FRAME);
            EXPECT_TRUE(p.c.events[0].payload == payload);
        }
    }
}

TEST(WsFrameHeader, FreshMaskEveryFrame)
{
    uint8_t hdr[WS_FRAME_HEADER_MAX], a[4], b[4];
    int hlen = 0;
    ASSERT_EQ(wpparser_get_add_wsheader(10, 2, hdr, &hlen, 1, a), 0);
    ASSERT_EQ(wpparser_get_add_wsheader(10, 2, hdr, &hlen, 1, b), 0);
    uint8_t c[4];
    ASSERT_EQ(wpparser_get_add_wsheader(10, 2, hdr, &hlen, 1, c), 0);
    // Two equal 32-bit draws in a row are possible, three are not to be expected.
    EXPECT_FALSE(memcmp(a, b, 4) == 0 && memcmp(b, c, 4) == 0);
}

TEST(WsFrameParser, AnySplitGivesTheSameMessages)
{
    // The fixed seed makes the stream, the cuts and the chunk sizes the same in every run, so a
    // failing cut or run number can be repeated.
    std::mt19937 rng(20240611);
    std::string wire;
    std::vector<Event> expected;
    make_stream(rng, false, &wire, &expected);

    { // whole
        Parser p;
        EXPECT_EQ(p.feed(wire), WSFRAME_DONE);
        EXPECT_TRUE(p.c.events == expected);
    }
    // One cut at every position of the first KiB and at random positions.
    std::vector<size_t> cuts;
    // A cut at 0 feeds an empty input first, which must leave the parser unchanged.
    for (size_t k = 0; k < 1024 && k < wire.size(); ++k)
        cuts.push_back(k);
    for (int i = 0; i < 200; ++i)
        cuts.push_back(rng() % wire.size());
    for (size_t k : cuts) {
        Parser p;
        p.feed(wire.substr(0, k));
        EXPECT_EQ(p.feed(wire.substr(k)), WSFRAME_DONE);
        ASSERT_TRUE(p.c.events == expected) << "cut at " << k;
    }
    // Many random chunks, from single bytes up.
    for (int run = 0; run < 40; ++run) {
        Parser p;
        size_t off = 0;
        // Runs 0 to 9 use chunks of 1 to 3 bytes, which break up headers; runs 10 to 19 go up to
        // 200 bytes and the rest up to 70000.
        const size_t most = run < 10 ? 3 : run < 20 ? 200 : 70000;
        while (off < wire.size()) {
            // The added 1 keeps a chunk from being empty, so the loop always advances.
            size_t n = std::min(wire.size() - off, (size_t)(1 + rng() % most));
            ASSERT_GE(p.feed(wire.substr(off, n)), WSFRAME_DONE);
            off += n;
        }
        ASSERT_TRUE(p.c.events == expected) << "run " << run;
    }
}

TEST(WsFrameParser, InputAfterTheFrameLimitWaitsAndIsNotLost)
{
    std::string wire;
    for (int i = 0; i < 400; ++i)
        wire += frame(WS_BINARY_FRAME, std::to_string(i), i & 1);
    Parser p;
    // Called directly, since feed would drain the held input and hide the limit.
    EXPECT_EQ(wsframe_wrap_in_stream(p.p, reinterpret_cast<uint8_t *>(&wire[0]), (uint32_t)wire.size()),
              WSFRAME_HELD);
    EXPECT_EQ(p.c.events.size(), (size_t)WS_FRAMES_PER_INPUT);
    EXPECT_TRUE(wsframe_wrap_has_pending(p.p));
    // New input queues behind what waits.
    std::string more = frame(WS_BINARY_FRAME, "last", false);
    EXPECT_EQ(wsframe_wrap_in_stream(p.p, reinterpret_cast<uint8_t *>(&more[0]), (uint32_t)more.size()),
              WSFRAME_HELD);
    // The second call runs a second batch of old frames. The counts need a limit from 134 to 200:
    // two batches must leave some of the 401 frames, and a third must finish them.
    EXPECT_EQ(p.c.events.size(), 2u * WS_FRAMES_PER_INPUT);
    EXPECT_EQ(wsframe_wrap_continue(p.p), WSFRAME_DONE);
    EXPECT_FALSE(wsframe_wrap_has_pending(p.p));
    ASSERT_EQ(p.c.events.size(), 401u);
    for (int i = 0; i < 400; ++i)
        EXPECT_EQ(p.c.events[(size_t)i].payload, std::to_string(i));
    EXPECT_EQ(p.c.events[400].payload, "last");
}

struct RefusalRow {
    const char *name;
    std::string wire;
    uint16_t code;
    // Events the callback gets before the refusal; unfinished fragments do not count.
    size_t delivered;
};

TEST(WsFrameParser, RefusedStreams)
{
    const uint32_t max = STREAM_EXFRAME_DEFAULT_MAXLEN;
    // A header alone, with no payload: 0x7f announces an eight-byte length, whose upper four bytes
    // are zero and whose lower four are max + 1, high byte first. The refusal must therefore come
    // from the header.
    std::string big_header = frame(WS_BINARY_FRAME, "", false).substr(0, 1) + "\x7f" + std::string(4, '\0');
    big_header += (char)((max + 1) >> 24);
    big_header += (char)((max + 1) >> 16);
    big_header += (char)((max + 1) >> 8);
    big_header += (char)(max + 1);
    // Each half is within the limit but two are over it: with a maximum of 10 a half is 6 and the
    // message 12.
    const std::string half = std::string(max / 2 + 1, 'h');
    // A control frame may not be fragmented and carries at most 125 bytes, so the ping of 126 is
    // the shortest that is too long.
    const std::vector<RefusalRow> rows = {
        {"frame over the extractor's maximum", big_header, WS_CLOSE_TOO_BIG, 0},
        {"assembled message over the maximum",
         frame(WS_BINARY_FRAME, half, false, false) + frame(WS_TEXT_CONTINUEFRAME, half, true), WS_CLOSE_TOO_BIG, 0},
        {"continuation without a message", frame(WS_TEXT_CONTINUEFRAME, "x", false), WS_CLOSE_PROTOCOL_ERROR, 0},
        {"new message inside a fragmented one",
         frame(WS_TEXT_FRAME, "a", false, false) + frame(WS_TEXT_FRAME, "b", false), WS_CLOSE_PROTOCOL_ERROR, 0},
        {"fragmented ping", frame(WS_PING_FRAME, "p", false, false), WS_CLOSE_PROTOCOL_ERROR, 0},
        {"long ping", frame(WS_PING_FRAME, std::string(126, 'p'), false), WS_CLOSE_PROTOCOL_ERROR, 0},
        {"after a good frame", frame(WS_BINARY_FRAME, "ok", true) + big_header, WS_CLOSE_TOO_BIG, 1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        Parser p;
        EXPECT_EQ(p.feed(r.wire), WSFRAME_REFUSED);
        EXPECT_EQ(p.p->closecode, r.code);
        EXPECT_EQ(p.c.events.size(), r.delivered);
    }
    // A smaller limit of the connection's own.
    Parser small(10);
    EXPECT_EQ(small.feed(frame(WS_BINARY_FRAME, std::string(11, 's'), false)), WSFRAME_REFUSED);
    EXPECT_EQ(small.p->closecode, WS_CLOSE_TOO_BIG);
}

TEST(WsFrameParser, ReservedOpcodesAreDroppedAndTheCallbackCanStop)
{
    Parser p;
    p.c.stopAt = WS_CLOSING_FRAME;
    // Opcode 3 lies in the data range and 11 in the control range, so both kinds of reserved
    // opcode are covered. The close payload is status 1000, high byte first.
    std::string wire = frame(3, "reserved", true) + frame(11, "reserved control", false) +
                       frame(WS_BINARY_FRAME, "kept", true) + frame(WS_CLOSING_FRAME, "\x03\xe8", false) +
                       frame(WS_BINARY_FRAME, "after close", false);
    EXPECT_EQ(p.feed(wire), WSFRAME_STOPPED);
    ASSERT_EQ(p.c.events.size(), 2u);
    EXPECT_EQ(p.c.events[0].payload, "kept");
    EXPECT_EQ(p.c.events[1].opcode, WS_CLOSING_FRAME);
}

// The queue's congestion test on a fake clock.
uint64_t g_now = 10000;
// Time moves only when a test adds to g_now, so an age can be hit to the millisecond.
uint64_t fake_now()
{
    return g_now;
}

TEST(WsQueue, OldDataRefusesVideoNotCommands)
{
    // Set before anything is queued, so that both entries are dated by the fake clock.
    zd_set_tick_source(fake_now);
    ws_buffer_info *q = ws_buffer_create();
    ASSERT_NE(q, nullptr);
    std::string data(1000, 'd');
    uint8_t *bufs[4] = {(uint8_t *)data.data(), nullptr, nullptr, nullptr};
    int lens[4] = {(int)data.size(), 0, 0, 0};
    EXPECT_EQ(ws_buffer_indata(q, 0, 0, SS_AV_FRAME_TYPE_P, bufs, lens, WS_BINARY_FRAME, 0), 0);
    // The first entry is now exactly at the maximum age, which still counts as fresh.
    g_now += WS_BUFFER_MAX_AGE_MS;
    EXPECT_EQ(ws_buffer_indata(q, 0, 0, SS_AV_FRAME_TYPE_P, bufs, lens, WS_BINARY_FRAME, 0), 0);
    uint32_t budget = 0, waiting = 0;
    uint8_t jam = 9;
    ws_buffer_get_buffer_info(q, &budget, &waiting, &jam);
    EXPECT_EQ(jam, 0);
    // Each entry is held with its frame header: 1000 bytes plus a 4-byte header, as lengths from
    // 126 to 65535 need two extra bytes.
    EXPECT_EQ(waiting, 2u * 1004u);
    g_now += 1;
    ws_buffer_get_buffer_info(q, &budget, &waiting, &jam);
    EXPECT_EQ(jam, 1);
    EXPECT_EQ(waiting, 0u); // counted up to the first old entry
    EXPECT_EQ(ws_buffer_indata(q, 0, 0, SS_AV_FRAME_TYPE_I, bufs, lens, WS_BINARY_FRAME, 0), -2);
    EXPECT_EQ(ws_buffer_indata(q, 0, 0, SS_AV_FRAME_TYPE_A, bufs, lens, WS_BINARY_FRAME, 0), -2);
    EXPECT_EQ(ws_buffer_indata(q, 0, 0, SS_CMD_TYPE, bufs, lens, WS_BINARY_FRAME, 0), 0);
    streams_service_run_client_channelinfo info[4];
    int count = 0;
    ws_buffer_get_videoframerare_info(q, info, 4, &count, 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(info[0].inallvideoframecounts, 3u);
    EXPECT_EQ(info[0].lostallvideoframecounts, 1u);
    ws_buffer_delete(q);
    zd_set_tick_source(nullptr);
}

TEST(WsQueue, BudgetRefusesVideoNotCommands)
{
    ws_buffer_info *q = ws_buffer_create();
    std::string data(300 * 1024, 'd');
    uint8_t *bufs[4] = {(uint8_t *)data.data(), nullptr, nullptr, nullptr};
    int lens[4] = {(int)data.size(), 0, 0, 0};
    int queued = 0;
    // Three entries hold 921600 payload bytes; a fourth would make 1228800, over 1048576.
    while (ws_buffer_indata(q, 0, 0, SS_AV_FRAME_TYPE_P, bufs, lens, WS_BINARY_FRAME, 0) == 0)
        ++queued;
    EXPECT_EQ(queued, 3); // the fourth would reach 1 MiB
    // The same 300 KiB sent as a command goes in although the budget has just refused it as video.
    EXPECT_EQ(ws_buffer_indata(q, 0, 0, SS_CMD_TYPE, bufs, lens, WS_BINARY_FRAME, 0), 0);
    ws_buffer_delete(q);
}

} // namespace
