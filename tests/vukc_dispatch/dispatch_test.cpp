// Routes of received messages: each transport stream and command number
// reaches its callback with the right fields, or is dropped with its log line.
#include <gtest/gtest.h>

#include "dispatch_env.h"

using namespace vukt;

namespace {

// Only the addresses of these two matter. Being different variables they give different pointers,
// so a dispatcher that mixed up session and userdata would fail the comparisons below.
int g_session_mark, g_user_mark;
void *const kSession = &g_session_mark;
void *const kUser = &g_user_mark;
const Bytes kData = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};

// One row feeds one message and states its outcome. Leaving both kind and log empty means the
// message must vanish without a trace.
struct Route {
    const char *name;
    uint8_t transport_stream;
    Bytes msg;
    const char *kind;    // expected event, "" for none
    // Compared for every kind of event, so rows whose message carries no param expect 0.
    uint32_t param;      // expected param of the event
    uint8_t stream;      // expected stream of a live event
    Bytes data;          // expected bytes handed on
    const char *log;     // expected log text, "" for no log line at all
};

// In the order codec id, width, height, bitrate, framerate, gop. The route test does not compare
// these; the media decoding test does.
const uint16_t kVideo[6] = {96, 1920, 1080, 4096, 25, 50};

// Builds the table on the first call and keeps it for the rest of the run.
const std::vector<Route> &routes()
{
    // The arguments of message() are command, payload, param, tag and stream. The stream of a live
    // event comes from the message, not from the transport: LiveV2OnStream7 arrives on transport
    // stream 7 and expects 1. The upper half of a command is its type, so 0x10261234 still reaches
    // the alarm callback. On stream 16 a tagged message of a type without its own route becomes a
    // reply, up to 0xFFFE, while 0x1001 and 0xFFFF are logged as unknown. An empty payload is
    // dropped for live and alarm, but still delivered for vod and download.
    static const std::vector<Route> r = {
        {"LiveV2Video", 0, message(0x11011002, frameV2(0, kData, 1, kVideo), 0, 0, 3), "live", 0, 3, kData, ""},
        {"LiveV2OnStream7", 7, message(0x11011002, frameV2(1, kData), 0, 0, 1), "live", 0, 1, kData, ""},
        {"LiveV2EmptySdpDropped", 0, message(0x11011002, frameV2(5, {})), "", 0, 0, {}, ""},
        {"LiveV2Sdp", 1, message(0x11011002, frameV2(5, kData)), "live", 0, 0, kData, ""},
        {"LiveV2TypeVidr", 0, message(0x11011002, frameV2(3, kData)), "", 0, 0, {}, "recv unknown frame type 3"},
        {"LiveV2Type9", 0, message(0x11011002, frameV2(9, kData)), "", 0, 0, {}, "recv unknown frame type 9"},
        {"LiveEmptyPayload", 0, message(0x11011002), "", 0, 0, {}, ""},
        {"LiveSdpV1", 2, message(0x10061004, kData, 0, 0, 2), "live", 0, 2, kData, ""},
        {"LiveUnknownCmd", 0, message(0x10061005, kData), "", 0, 0, {}, "recv unknown cmd 10061005"},
        {"VodFrame", 8, message(0x11031006, frameV2(0, kData), 42), "vod", 42, 0, kData, ""},
        {"VodEmpty", 8, message(0x11031006, {}, 43), "vod", 43, 0, {}, ""},
        {"VodUnknownCmd", 8, message(0x11031005, kData), "", 0, 0, {}, "recv unknown cmd 11031005"},
        {"VodBadType", 8, message(0x11031006, frameV2(7, kData), 1), "", 0, 0, {}, "recv unknown frame type 7"},
        {"Download", 9, message(0x11051002, kData), "download", 0, 0, kData, ""},
        {"DownloadEmpty", 9, message(0x11051002), "download", 0, 0, {}, ""},
        {"DownloadUnknownCmd", 9, message(0x11051001, kData), "", 0, 0, {}, "recv unknown cmd 11051001"},
        {"AlarmAnyOp", 16, message(0x10261234, kData), "alarm", 0, 0, kData, ""},
        {"AlarmEmptyDropped", 16, message(0x10261000), "", 0, 0, {}, ""},
        {"FormatProgress", 16, message(0x10171002, {}, 55), "format", 55, 0, {}, ""},
        {"ResetKey", 16, message(0x10281000, {}, 1), "reset_key", 1, 0, {}, ""},
        {"ReplyTagged", 16, message(0x10111000, kData, 0, 0x1234), "reply", 0, 0, kData, ""},
        {"ReplyOtherKey", 16, message(0x10281001, {}, 0, 0x99), "reply", 0, 0, {}, ""},
        {"ReplyUntaggedSilent", 16, message(0x10111000, kData), "", 0, 0, {}, ""},
        {"ReplyHighestType", 16, message(0xFFFE0001, {}, 0, 7), "reply", 0, 0, {}, ""},
        {"SearchTypeUnknown", 16, message(0x10011000, {}, 0, 7), "", 0, 0, {}, "recv unknown cmd 10011000"},
        {"MaxTypeUnknown", 16, message(0xFFFF1000, {}, 0, 7), "", 0, 0, {}, "recv unknown cmd ffff1000"},
        {"Stream255Silent", 255, message(0x10111000, kData, 0, 9), "", 0, 0, {}, ""},
        {"Stream12Logged", 12, message(0x10111000, kData, 0, 9), "", 0, 0, {}, "unknown stream 0xc"},
        {"Stream17Logged", 17, message(0x10111000, kData, 0, 9), "", 0, 0, {}, "unknown stream 0x11"},
    };
    return r;
}

class Routes : public ::testing::TestWithParam<Route> {
};

} // namespace

TEST_P(Routes, ReachTheirDestination)
{
    const Route &r = GetParam();
    // Must exist before the message is fed: the call below is not given the recorder, so the
    // recorder has to be in place to collect events and log lines.
    Recorder rec;
    // A copy keeps the shared table row unchanged whatever happens to the buffer. The tag check
    // further down reads from it.
    Bytes msg = r.msg;
    _func_recv_data_callback(kSession, 5, r.transport_stream, msg.data(), uint32_t(msg.size()), kUser);
    if (*r.log) {
        EXPECT_TRUE(rec.logged(r.log)) << r.log;
    } else {
        // The streamed front() is evaluated only when the expectation fails, and then the list has
        // at least one entry.
        EXPECT_TRUE(rec.logs.empty()) << rec.logs.front();
    }
    if (!*r.kind) {
        EXPECT_TRUE(rec.events.empty()) << rec.events.front().kind;
        return;
    }
    // A fatal check, because events[0] is read next.
    ASSERT_EQ(rec.events.size(), 1u);
    const Event &e = rec.events[0];
    EXPECT_EQ(e.kind, r.kind);
    EXPECT_EQ(e.session, kSession);
    EXPECT_EQ(e.param, r.param);
    EXPECT_EQ(e.data, r.data);
    if (e.kind == "reply") {
        // The expected tag is read back from the message, low byte first: 0x1234 is stored as
        // 0x34, 0x12. Two bytes are enough while no row uses a larger tag; a row with one needs
        // more bytes here.
        EXPECT_EQ(e.tag, uint64_t(msg[32]) | uint64_t(msg[33]) << 8);
        // The rows give no result, so this is the one message() fills in by itself.
        EXPECT_EQ(e.result, 100u);
        // A reply handler receives neither userdata nor channel, so the checks below do not apply
        // to it.
        return;
    }
    EXPECT_EQ(e.userdata, kUser);
    // The format and reset key callbacks have no channel argument. The 5 is the channel passed to
    // the call above.
    if (e.kind == "live" || e.kind == "vod" || e.kind == "download" || e.kind == "alarm") {
        EXPECT_EQ(e.channel, 5);
    }
    if (e.kind == "live") {
        EXPECT_EQ(e.stream, r.stream);
    }
    // VodEmpty still produces an event, but one without a frame, unlike an empty live message.
    if (e.kind == "vod") {
        EXPECT_EQ(e.has_frame, !r.data.empty());
    }
}

// Each row becomes a test of its own, such as Dispatch/Routes.ReachTheirDestination/VodFrame.
// GoogleTest therefore needs row names that are unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Dispatch, Routes, ::testing::ValuesIn(routes()),
                         [](const ::testing::TestParamInfo<Route> &i) { return std::string(i.param.name); });

TEST(Dispatch, RecordQueryWakesTheRequestAndReachesTheCallback)
{
    Recorder rec;
    Bytes msg = message(0x11031000, kData, 17, 0x55);
    _func_recv_data_callback(kSession, 0, 16, msg.data(), uint32_t(msg.size()), kUser);
    // One message yields two events, and their order is part of the contract: the reply comes
    // before the query callback.
    ASSERT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(rec.events[0].kind, "reply");
    EXPECT_EQ(rec.events[0].tag, 0x55u);
    EXPECT_EQ(rec.events[1].kind, "query");
    EXPECT_EQ(rec.events[1].param, 17u);
    EXPECT_EQ(rec.events[1].data, kData);

    // Without a tag or payload only the part that applies happens.
    rec.events.clear();
    // Tag 0 means that no request is waiting, so only the query callback runs.
    msg = message(0x11031000, kData, 18, 0);
    _func_recv_data_callback(kSession, 0, 16, msg.data(), uint32_t(msg.size()), kUser);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].kind, "query");
    rec.events.clear();
    // With no payload the query callback is skipped, and the reply carries the result 137 from the
    // message header.
    msg = message(0x11031000, {}, 18, 0x56, 0, 137);
    _func_recv_data_callback(kSession, 0, 16, msg.data(), uint32_t(msg.size()), kUser);
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].kind, "reply");
    EXPECT_EQ(rec.events[0].result, 137u);
}

// The messages carry no tag, so no reply is due either. Frame type 3 logs an unknown type when a
// live callback is set (see LiveV2TypeVidr); the silence expected here means the missing callback
// is noticed first.
TEST(Dispatch, MissingCallbacksDropSilently)
{
    Recorder rec(false);
    const std::vector<std::pair<uint8_t, Bytes>> msgs = {
        {0, message(0x11011002, frameV2(0, kData))},  {0, message(0x11011002, frameV2(3, kData))},
        {8, message(0x11031006, frameV2(0, kData))},  {8, message(0x11031006)},
        {9, message(0x11051002, kData)},              {16, message(0x10261000, kData)},
        {16, message(0x10171002, {}, 3)},             {16, message(0x10281000, {}, 1)},
        {16, message(0x11031000, kData, 1)},
    };
    for (auto m : msgs)
        _func_recv_data_callback(kSession, 0, m.first, m.second.data(), uint32_t(m.second.size()), kUser);
    EXPECT_TRUE(rec.events.empty());
    EXPECT_TRUE(rec.logs.empty()) << rec.logs.front();
}

TEST(Dispatch, MalformedMessagesAreDropped)
{
    Recorder rec;
    struct Case {
        const char *name;
        Bytes msg;
        uint32_t len; // bytes handed over
        const char *log;
    };
    Bytes good = message(0x11051002, kData);
    Bytes wrong_flag = good;
    // Flips one bit and leaves the length right, so only the flag check can refuse this message.
    wrong_flag[0] ^= 1;
    // 64 header bytes and 16 payload bytes make 80, while the header will claim 64 + 10 = 74.
    // Surplus bytes are refused just as missing ones are.
    Bytes says10 = message(0x11051002, Bytes(16, 1));
    put32(says10, 60, 10);
    Bytes huge = good;
    put32(huge, 60, 0xFFFFFFC5); // 64 + data_len wraps to 5 in 32 bits
    const std::vector<Case> cases = {
        {"Short", Bytes(good.begin(), good.begin() + 63), 63, "invalid msg"},
        {"Empty", {}, 0, "invalid msg"},
        {"WrongFlag", wrong_flag, uint32_t(wrong_flag.size()), "invalid msg flag"},
        {"LengthSays10Got80", says10, 80, "invalid msg length 64, 10, 80"},
        {"LengthWraps", huge, uint32_t(huge.size()), "invalid msg length"},
        {"Truncated", good, uint32_t(good.size() - 1), "invalid msg length"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case so that a line from an earlier one cannot satisfy this one. Events
        // are left to pile up for the single check after the loop.
        rec.logs.clear();
        Bytes m = c.msg;
        _func_recv_data_callback(kSession, 0, 9, m.empty() ? nullptr : m.data(), c.len, kUser);
        EXPECT_TRUE(rec.logged(c.log)) << c.log;
    }
    EXPECT_TRUE(rec.events.empty());
}
