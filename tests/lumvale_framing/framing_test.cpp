/*
 * Checks the frame extractor and the send congestion check through their C interfaces. The
 * extractor tests build a byte stream whose frame bodies are known, feed it whole or in pieces,
 * and compare the bodies that come out. The congestion tests replace the traffic test with a fake
 * whose answer they set before each call, then look at return values, log lines and video
 * counters. The fixture empties the shared log capture before each test, so line counts start from
 * zero.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "av_channel_buffer_check.h"
#include "frame_stream.h"
#include "log_capture.h"
#include "stream_extract_frame.h"

using framing::extract_once;
using framing::framed;

namespace {

// The bytes to feed and the bodies that must come out of them, in order, without headers or
// garbage.
struct Corpus {
    std::string stream;
    std::vector<std::string> frames;
};

// Frames of assorted sizes (empty ones too) with garbage before and between.
Corpus make_corpus(uint32_t seed, int nframes, size_t maxbody)
{
    std::mt19937 rng(seed);
    Corpus c;
    // One to 20 bytes come before the first marker. Garbage may end in a beginning of the marker,
    // so the extractor has to recover from a false start right before the real one.
    c.stream = framing::garbage(rng, 1 + rng() % 20);
    for (int i = 0; i < nframes; ++i) {
        // Every fifth body is empty: with 12 frames those are numbers 0, 5 and 10. The others may
        // reach maxbody itself.
        size_t len = (i % 5 == 0) ? 0 : rng() % (maxbody + 1);
        std::string body(len, '\0');
        for (auto &ch : body)
            ch = (char)(rng() & 0xff);
        c.frames.push_back(body);
        c.stream += framed(body);
        if (rng() % 2)
            c.stream += framing::garbage(rng, rng() % 30);
    }
    return c;
}

class Framing : public ::testing::Test {
protected:
    void SetUp() override { logcap::start(); }
};

} // namespace

TEST_F(Framing, HeaderIsMarkerAndLittleEndianLength)
{
    stream_extract_frameinfo *fx = stream_exframe_open(0);
    ASSERT_NE(fx, nullptr);
    char out[STREAM_FRAME_HEADER_LEN];
    int outlen = 0;
    // The length goes out lowest byte first: 0x01020304 is written as 04 03 02 01 after the 10
    // marker bytes, 14 in all. A buffer of 13 is refused.
    ASSERT_EQ(stream_exframe_get_header(fx, 0x01020304u, out, sizeof(out), &outlen), 0);
    EXPECT_EQ(outlen, 14);
    EXPECT_EQ(std::string(out, 14), std::string("B9&$_@&)2E\x04\x03\x02\x01", 14));
    EXPECT_EQ(stream_exframe_get_header(fx, 1, out, 13, &outlen), -1);
    stream_exframe_close(fx);
}

// Whatever way the byte stream is cut, the same frames come out, in order.
TEST_F(Framing, AnySplitYieldsTheSameFrames)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        Corpus c = make_corpus(seed, 12, 40);
        // The uncut stream and the plain reference reading are checked first, so a later failure
        // points to the cutting and not to the corpus.
        ASSERT_EQ(extract_once(c.stream, {}), c.frames) << "seed " << seed;
        ASSERT_EQ(framing::reference_frames(c.stream, 0), c.frames) << "seed " << seed;
        // Two pieces, cut at every position: markers and lengths split everywhere.
        for (size_t cut = 1; cut < c.stream.size(); ++cut)
            ASSERT_EQ(extract_once(c.stream, {cut}), c.frames) << "seed " << seed << " cut " << cut;
        // Byte by byte.
        std::vector<size_t> every;
        for (size_t i = 1; i < c.stream.size(); ++i)
            every.push_back(i);
        ASSERT_EQ(extract_once(c.stream, every), c.frames) << "seed " << seed;
        // Random cuts, many pieces.
        std::mt19937 rng(seed * 7919);
        for (int round = 0; round < 200; ++round) {
            std::vector<size_t> cuts;
            for (size_t pos = 0; pos < c.stream.size();) {
                // Pieces are 1 to 23 bytes long. The last cut may lie past the end of the stream;
                // extract() clamps it.
                pos += 1 + rng() % 23;
                cuts.push_back(pos);
            }
            ASSERT_EQ(extract_once(c.stream, cuts), c.frames) << "seed " << seed << " round " << round;
        }
    }
}

// With no cuts, all 400 frames go in before the first one is fetched, so the extractor has to hold
// them all at once.
TEST_F(Framing, ManySmallFramesInOneInputAreAllQueued)
{
    Corpus c = make_corpus(99, 400, 3);
    EXPECT_EQ(extract_once(c.stream, {}), c.frames);
}

// Frame 0 is empty; the other three may have up to 200000 bytes, so a body can span well over a
// hundred 1376-byte pieces.
TEST_F(Framing, LargeFramesAcrossManyInputs)
{
    Corpus c = make_corpus(5, 4, 200000);
    std::vector<size_t> cuts;
    for (size_t pos = 1376; pos < c.stream.size(); pos += 1376)
        cuts.push_back(pos);
    EXPECT_EQ(extract_once(c.stream, cuts), c.frames);
}

// A length above the limit is skipped without allocating it; the extractor
// finds the next marker, even one inside the refused frame's body.
TEST_F(Framing, OverLimitLengthSkipsToNextMarker)
{
    const std::string inner = framed("inner");
    // The body is 2 + 19 + 2000 = 2021 bytes, over the limit of 1000 used below, while the inner
    // frame within it is small enough to be delivered.
    std::string refused_body = "xx" + inner + std::string(2000, 'y');
    std::string stream = framed("first") + framed(refused_body) + framed("after");
    for (size_t cut = 0; cut < stream.size(); cut += 7) {
        std::vector<size_t> cuts;
        // A cut of 0 stands for the uncut stream.
        if (cut)
            cuts.push_back(cut);
        EXPECT_EQ(extract_once(stream, cuts, 1000), (std::vector<std::string>{"first", "inner", "after"}))
            << "cut " << cut;
    }
    EXPECT_GE(logcap::count("frame over datalen framelen = " + std::to_string(refused_body.size())), 1u);
}

TEST_F(Framing, DefaultLimitRefusesHugeLengths)
{
    stream_extract_frameinfo *fx = stream_exframe_open(0);
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(fx->maxframelen, STREAM_EXFRAME_DEFAULT_MAXLEN);
    stream_exframe_close(fx);

    // A camera-chosen 4 GiB length must not make the station allocate it.
    std::string stream = framing::frame_header(0xfffffff0u) + "junk" + framed("ok");
    EXPECT_EQ(extract_once(stream, {}), std::vector<std::string>{"ok"});
    std::string edge = framing::frame_header(STREAM_EXFRAME_DEFAULT_MAXLEN + 1) + framed("next");
    // The cut at 3 falls inside the marker and the one at 12 inside the length field, so a length
    // just one over the limit is also refused when it arrives in pieces.
    EXPECT_EQ(extract_once(edge, {3, 12}), std::vector<std::string>{"next"});
}

TEST_F(Framing, StatusesTellWhereTheInputEnded)
{
    stream_extract_frameinfo *fx = stream_exframe_open(0);
    const std::string f = framed("abcdef");
    // The rows depend on their order, as all feed one extractor. The first seven build a single
    // 6-byte frame: three marker bytes, the remaining seven, two halves of the length, then "abc",
    // "d" and "ef". The last row holds two whole frames.
    struct Case {
        std::string input;
        int status;
    } cases[] = {
        {"zzzzB9&", STREAM_EXFRAME_NO_MARKER},
        {"$_@&)2E", STREAM_EXFRAME_END_AFTER_MARKER},
        {std::string("\x06\x00", 2), STREAM_EXFRAME_END_IN_LENGTH},
        {std::string("\x00\x00", 2), STREAM_EXFRAME_END_AFTER_LENGTH},
        {"abc", STREAM_EXFRAME_END_IN_BODY},
        {"d", STREAM_EXFRAME_IN_BODY_PENDING},
        {"ef", STREAM_EXFRAME_BODY_DONE_AT_END},
        {f + f, STREAM_EXFRAME_END_AFTER_FRAME},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stream_exframe_in_stream(fx, c.input.data(), (int)c.input.size()), c.status) << c.input;
    int n = 0;
    // The release sits in the loop step because the current frame must be given back before the
    // next is fetched. Three frames come out: one from the pieces and two from the last row.
    for (int len = 0; char *d = stream_exframe_getdata_buf(fx, &len); stream_exframe_releasedata_buf(fx), ++n)
        EXPECT_EQ(std::string(d, (size_t)len), "abcdef");
    EXPECT_EQ(n, 3);
    EXPECT_EQ(stream_exframe_in_stream(fx, nullptr, 3), STREAM_EXFRAME_BADARG);
    EXPECT_EQ(stream_exframe_releasedata_buf(fx), -1);
    // A pending partial frame is freed with the extractor.
    const std::string partial = framed(std::string(100, 'q')).substr(0, 50);
    // These 50 bytes are the 14-byte header and 36 of the 100 body bytes.
    stream_exframe_in_stream(fx, partial.data(), (int)partial.size());
    EXPECT_EQ(stream_exframe_close(fx), 0);
}

// ---- send congestion check ----

namespace {

// Stands in for the traffic test: answer sets the next verdict, and the rest records how the check
// called it.
struct FakeTest {
    int answer = 1;
    int calls = 0;
    std::vector<int> printflags;
};

int fake_test(void *user, int, int printflag)
{
    auto *t = static_cast<FakeTest *>(user);
    t->calls++;
    t->printflags.push_back(printflag);
    return t->answer;
}

} // namespace

TEST_F(Framing, CongestionRefusalsAreLoggedThreeInARow)
{
    FakeTest t;
    av_channel_buffer_check_info *check = av_channel_buffer_check_create(&t, fake_test);
    ASSERT_NE(check, nullptr);
    t.answer = 0;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(av_channel_buffer_check_in(check, 0, 0, SS_AV_FRAME_TYPE_A, 100), -5);
    EXPECT_EQ(logcap::count("ptrafficjam_check ret = 0"), 3u);
    // The print flag passed to the test follows the same limit as the log: set for the first three
    // refusals, then clear.
    EXPECT_EQ(t.printflags, (std::vector<int>{1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    // Command frames are never refused, nor do they reach the test.
    EXPECT_EQ(av_channel_buffer_check_in(check, 0, 0, SS_CMD_TYPE, 100), 1);
    EXPECT_EQ(t.calls, 10);
    // An accepted frame resets the run: the next refusals are logged again.
    t.answer = 1;
    EXPECT_EQ(av_channel_buffer_check_in(check, 0, 0, SS_AV_FRAME_TYPE_P, 100), 1);
    // A negative answer counts as a refusal just like 0, and the caller sees -5 for both.
    t.answer = -2;
    EXPECT_EQ(av_channel_buffer_check_in(check, 0, 0, SS_AV_FRAME_TYPE_P, 100), -5);
    EXPECT_EQ(logcap::count("ptrafficjam_check ret = -2"), 1u);
    EXPECT_EQ(av_channel_buffer_check_in(nullptr, 0, 0, 1, 1), -1);
    EXPECT_EQ(av_channel_buffer_check_create(nullptr, fake_test), nullptr);
    av_channel_buffer_check_delete(check);
}

TEST_F(Framing, VideoCountersAndLatchedPeriods)
{
    FakeTest t;
    av_channel_buffer_check_info *check = av_channel_buffer_check_create(&t, fake_test);
    // Channel 0 main stream: 5 video frames, 2 refused, one lost after passing;
    // audio and commands are not counted. Channel 1 sub stream: 3 frames.
    const int types[] = {1, 2, 4, 2, 6, 3, 2};
    const int answers[] = {1, 0, 0, 1, 1, 0, 1};
    for (size_t i = 0; i < 7; ++i) {
        t.answer = answers[i];
        av_channel_buffer_check_in(check, 0, 0, types[i], 10);
    }
    // A later loss raises only the lost count: 2 refused + 1 = 3, with the incoming count still 5.
    // The audio loss changes nothing.
    av_channel_buffer_check_in_lose(check, 0, 0, SS_AV_FRAME_TYPE_P);
    av_channel_buffer_check_in_lose(check, 0, 0, SS_AV_FRAME_TYPE_A);
    t.answer = 1;
    for (int i = 0; i < 3; ++i)
        av_channel_buffer_check_in(check, 1, 1, SS_AV_FRAME_TYPE_P, 10);

    streams_service_run_client_channelinfo info[4] = {};
    int count = -1;
    // The final 1 closes the current period, but the call still reports the period completed
    // before it. The 5 frames counted so far therefore show up only at the next call.
    ASSERT_EQ(av_channel_buffer_check_get_videoframerare_info(check, info, 4, &count, 1), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(info[0].channel, 0);
    EXPECT_EQ(info[0].inallvideoframecounts, 5u);
    EXPECT_EQ(info[0].lostallvideoframecounts, 3u);
    EXPECT_EQ(info[0].invideoframecounts, 0u); // no period completed before this latch
    EXPECT_EQ(info[1].channel, 1);
    EXPECT_EQ(info[1].streamtype, 1);
    EXPECT_EQ(info[1].inallvideoframecounts, 3u);

    // A second period; the array holds one record, yet both are latched.
    av_channel_buffer_check_in(check, 1, 1, SS_AV_FRAME_TYPE_I, 10);
    ASSERT_EQ(av_channel_buffer_check_get_videoframerare_info(check, info, 1, &count, 1), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(info[0].invideoframecounts, 5u);
    EXPECT_EQ(info[0].lostvideoframecounts, 3u);
    // With 0 as the last argument the call reads without closing a period. It shows the second
    // one: nothing on channel 0 and one frame on channel 1, whose total is now 3 + 1 = 4.
    ASSERT_EQ(av_channel_buffer_check_get_videoframerare_info(check, info, 4, &count, 0), 0);
    EXPECT_EQ(info[0].invideoframecounts, 0u);
    EXPECT_EQ(info[1].invideoframecounts, 1u);
    EXPECT_EQ(info[1].inallvideoframecounts, 4u);
    EXPECT_EQ(av_channel_buffer_check_get_videoframerare_info(nullptr, info, 4, &count, 0), -1);
    av_channel_buffer_check_delete(check);
}
