// The stream engine driven by a clock of the test's own; every message goes
// through the station's client dispatcher.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <time.h>

#include "client_sink.h"
#include "media_encode.h"
#include "media_files.h"
#include "record_query.h"
#include "stream_engine.h"

using namespace testcam;
using cmt::Got;

namespace {

// Joins an engine to a sink and a clock that moves only when a test moves it. The engine's
// callbacks hold this, so a Rig must stay where it was built. sink is declared before engine and
// is therefore destroyed after it. The engine's own thread is not started; all sending happens
// inside pump.
struct Rig {
    cmt::ClientSink sink;
    StreamEngine engine;
    uint64_t now = 0;
    explicit Rig(StreamConfig cfg = StreamConfig())
        : engine([this](uint8_t ch, uint8_t st, uint8_t ty,
                        std::vector<uint8_t> m) { return sink.deliver(ch, st, ty, m.data(), m.size()); },
                 cfg, [this] { return now; })
    {
    }
    // Pumps every 10 ms until `until`.
    std::vector<Got> runTo(uint64_t until)
    {
        for (; now <= until; now += 10)
            engine.pump(now);
        // The loop leaves the clock one step past the end. Setting it back makes calls between two
        // runs happen at exactly until, and the next run begins by pumping that instant again.
        now = until;
        return sink.take();
    }
    // Takes the operation as a member pointer, so start, seek, speed and download requests share
    // one way of passing a JSON text as bytes and length.
    uint32_t body(uint32_t (StreamEngine::*op)(uint8_t, uint32_t, const uint8_t *, size_t), uint8_t ch,
                  uint32_t id, const std::string &b)
    {
        return (engine.*op)(ch, id, reinterpret_cast<const uint8_t *>(b.data()), b.size());
    }
};

const char kSpan[] = R"({"Stream":0,"LensID":0,"BeginTime":"20240105T080000","EndTime":"20240105T080010"})";

// Playback frames carry the recording's own time in milliseconds. Using the engine's parser for
// the begin keeps the comparison the same in any time zone.
uint64_t beginMs()
{
    int64_t s = 0;
    parseRecordTime("20240105T080000", s);
    return uint64_t(s) * 1000;
}

} // namespace

TEST(StreamEngine, LiveV2AtFrameRateBeginsWithDescriptionAndKeyFrame)
{
    Rig r;
    ASSERT_EQ(r.engine.liveStart(1, 0, 2, StreamEngine::kLiveBoth), kResultOk);
    const std::vector<Got> got = r.runTo(2000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].frame.type, uint32_t(VUK_FRAME_SDP));
    EXPECT_EQ(got[0].wireType, kWireFrameCmd);
    const std::vector<Got> video = cmt::videoOf(got), audio = cmt::audioOf(got);
    ASSERT_EQ(video.size(), 51u); // 0 to 2000 ms at 25 frames/s
    EXPECT_EQ(audio.size(), 51u);
    for (size_t i = 0; i < video.size(); ++i) {
        EXPECT_EQ(video[i].channel, 1);
        EXPECT_EQ(video[i].frame.video.pts, i * 40);
        // The source has a key frame every 50 pictures, so besides the first only picture 50, due
        // at 2000 ms, is one.
        EXPECT_EQ(video[i].frame.type == VUK_FRAME_VIDEO_IDR, i % 50 == 0) << i;
        EXPECT_EQ(video[i].wireType, video[i].frame.type == VUK_FRAME_VIDEO_IDR ? kWireFrameI : kWireFrameP);
        EXPECT_EQ(video[i].wireStream, 0);
    }
    EXPECT_EQ(audio[0].wireType, kWireFrameAudio);
    EXPECT_EQ(r.engine.liveStop(1, 0, StreamEngine::kLiveBoth), kResultOk);
    EXPECT_TRUE(r.runTo(3000).empty());
    EXPECT_EQ(r.engine.liveCount(), 0u);
}

// In version 1 sound and picture of one stream are started and stopped by separate requests.
// Stopping one part must leave the other running, and the stream counts as live until both are
// stopped.
TEST(StreamEngine, LiveV1PartsStartAndStopApart)
{
    Rig r;
    ASSERT_EQ(r.engine.liveStart(0, 1, 1, StreamEngine::kLiveAudio), kResultOk);
    std::vector<Got> got = r.runTo(400);
    EXPECT_TRUE(cmt::videoOf(got).empty());
    EXPECT_EQ(cmt::audioOf(got).size(), 11u);
    ASSERT_EQ(r.engine.liveStart(0, 1, 1, StreamEngine::kLiveVideo), kResultOk);
    got = r.runTo(800);
    // The video joins at 400 ms while sound is already running. It still begins with its
    // description and a key frame, and 400 to 800 ms gives 11 pictures.
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].frame.type, uint32_t(VUK_FRAME_SDP)); // the version 1 encode info
    ASSERT_EQ(cmt::videoOf(got).size(), 11u);
    EXPECT_EQ(cmt::videoOf(got)[0].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));
    EXPECT_EQ(cmt::videoOf(got)[0].id, 1u); // the header's stream
    ASSERT_EQ(r.engine.liveStop(0, 1, StreamEngine::kLiveVideo), kResultOk);
    got = r.runTo(1200);
    EXPECT_TRUE(cmt::videoOf(got).empty());
    EXPECT_FALSE(cmt::audioOf(got).empty());
    ASSERT_EQ(r.engine.liveStop(0, 1, StreamEngine::kLiveAudio), kResultOk);
    EXPECT_EQ(r.engine.liveCount(), 0u);
}

TEST(StreamEngine, LiveKeyFrameOnRequestAndAfterAStall)
{
    Rig r;
    ASSERT_EQ(r.engine.liveStart(0, 0, 2, StreamEngine::kLiveVideo), kResultOk);
    r.runTo(400);
    // The picture due at 400 ms has already gone out, so the request acts on the next one, at 440
    // ms. Without it that would be picture 11, a P frame.
    ASSERT_EQ(r.engine.liveRequestIFrame(0, 0), kResultOk);
    std::vector<Got> v = cmt::videoOf(r.runTo(440));
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));
    r.runTo(600);
    // Five seconds without a pump: no burst, the stream goes on at a key frame.
    r.now = 5600;
    r.engine.pump(r.now);
    v = cmt::videoOf(r.sink.take());
    // 5000 ms at 40 ms each would be 125 pictures. The engine skips them and sends one, and since
    // the P frames in between are gone it has to be a key frame.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));

    // Sound alone catches up the same way.
    ASSERT_EQ(r.engine.liveStop(0, 0, StreamEngine::kLiveVideo), kResultOk);
    ASSERT_EQ(r.engine.liveStart(0, 1, 1, StreamEngine::kLiveAudio), kResultOk);
    r.runTo(5800);
    r.now = 9800;
    r.engine.pump(r.now);
    // Four seconds of sound are 100 blocks, of which only one is sent.
    EXPECT_EQ(cmt::audioOf(r.sink.take()).size(), 1u);
}

TEST(StreamEngine, LiveGoesOnAtKeyFrameAfterADrop)
{
    cmt::ClientSink sink;
    uint64_t now = 0;
    int pictures = 0;
    StreamEngine engine(
        [&](uint8_t ch, uint8_t st, uint8_t ty, std::vector<uint8_t> m) {
            // Only P frames are counted, because the type is tested first. Returning false is how
            // the callback tells the engine that a message was not sent.
            if (ty == kWireFrameP && ++pictures == 3)
                return false; // the third P frame is lost
            return sink.deliver(ch, st, ty, m.data(), m.size());
        },
        StreamConfig(), [&] { return now; });
    ASSERT_EQ(engine.liveStart(0, 0, 2, StreamEngine::kLiveVideo), kResultOk);
    for (; now <= 400; now += 10)
        engine.pump(now);
    const std::vector<Got> v = cmt::videoOf(sink.take());
    ASSERT_EQ(v.size(), 10u); // 11 made, one lost
    EXPECT_EQ(v[0].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));
    EXPECT_EQ(v[2].frame.type, uint32_t(VUK_FRAME_VIDEO_P));
    // Pictures 0, 1 and 2 arrive and picture 3 is lost. A later P frame would build on the missing
    // one, so the engine puts a key frame in the next place, at 160 ms, and goes on with P frames
    // from there.
    EXPECT_EQ(v[3].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));
    EXPECT_EQ(v[4].frame.type, uint32_t(VUK_FRAME_VIDEO_P));
    EXPECT_EQ(engine.stats().dropped, 1u);
}

// A camera that labels its pictures otherwise, names another stream in the
// header and sends empty descriptions: the client gets what it was sent.
TEST(StreamEngine, LiveShapedAsConfigured)
{
    StreamConfig cfg;
    // The listed types are used in turn for the pictures after the key frame, which keeps its own
    // type: IDR, B, VIDR, B and so on. The stream is started as version 1, where the client hands
    // VIDR pictures on.
    cfg.shape.pictureTypes = {kFrameB, kFrameVidr};
    cfg.shape.headerStream = 6;
    cfg.shape.emptyDescription = true;
    Rig r(cfg);
    ASSERT_EQ(r.engine.liveStart(0, 2, 1, StreamEngine::kLiveVideo), kResultOk);
    const std::vector<Got> got = r.runTo(200);
    const std::vector<Got> v = cmt::videoOf(got);
    ASSERT_EQ(got.size(), v.size()) << "the empty description reaches no callback";
    const uint32_t want[] = {VUK_FRAME_VIDEO_IDR, VUK_FRAME_VIDEO_B, VUK_FRAME_VIDEO_VIDR, VUK_FRAME_VIDEO_B,
                             VUK_FRAME_VIDEO_VIDR, VUK_FRAME_VIDEO_B};
    ASSERT_EQ(v.size(), 6u);
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].frame.type, want[i]) << i;
        EXPECT_EQ(v[i].id, 6u) << "the header's stream";
        EXPECT_EQ(v[i].wireStream, 2) << "the transport stream";
    }
}

TEST(StreamEngine, LiveLimits)
{
    StreamConfig cfg;
    cfg.maxLive = 2;
    Rig r(cfg);
    EXPECT_EQ(r.engine.liveStart(0, 8, 2, StreamEngine::kLiveBoth), kResultInvalidStream);
    EXPECT_EQ(r.engine.liveStart(0, 0, 2, StreamEngine::kLiveBoth), kResultOk);
    EXPECT_EQ(r.engine.liveStart(0, 1, 2, StreamEngine::kLiveBoth), kResultOk);
    // Asked while both places are taken: a stream that is already running needs no new place, so
    // the limit does not refuse it. The next line asks for another channel and is refused.
    EXPECT_EQ(r.engine.liveStart(0, 0, 2, StreamEngine::kLiveBoth), kResultOk); // already running
    EXPECT_EQ(r.engine.liveStart(1, 0, 2, StreamEngine::kLiveBoth), kResultConnExceedMax);
}

// Takes one playback through its whole life on a single clock, so each step starts from the
// position the one before it left.
TEST(StreamEngine, PlaybackPauseResumeSeekSpeedAndEnd)
{
    Rig r;
    ASSERT_EQ(r.body(&StreamEngine::vodStart, 1, 7, kSpan), kResultOk);
    std::vector<Got> got = r.runTo(1000);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].kind, Got::Vod);
    EXPECT_EQ(got[0].frame.type, uint32_t(VUK_FRAME_SDP));
    EXPECT_EQ(got[0].wireStream, kStreamVod);
    std::vector<Got> v = cmt::videoOf(got);
    ASSERT_EQ(v.size(), 26u);
    EXPECT_EQ(v[0].id, 7u);
    EXPECT_EQ(v[0].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));
    EXPECT_EQ(v[0].frame.video.pts, beginMs());

    // Paused: nothing; resumed: on from where it stopped.
    EXPECT_EQ(r.engine.vodPause(1, 7), kResultOk);
    EXPECT_TRUE(r.runTo(3000).empty());
    EXPECT_EQ(r.engine.vodResume(1, 7), kResultOk);
    v = cmt::videoOf(r.runTo(3400));
    ASSERT_EQ(v.size(), 11u);
    // The run up to 1000 ms sent pictures 0 to 25. The two seconds of pause pass on the clock but
    // not in the recording, so the next picture is number 26, at 1040 ms.
    EXPECT_EQ(v[0].frame.video.pts, beginMs() + 26 * 40);

    // Seek to 7 s: frames from the key frame at 6 s.
    EXPECT_EQ(r.body(&StreamEngine::vodSeek, 1, 7, R"({"SeekTime":"20240105T080007"})"), kResultOk);
    v = cmt::videoOf(r.runTo(3500));
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));
    EXPECT_EQ(v[0].frame.video.pts, beginMs() + 6000);
    const size_t atNormal = v.size();

    // Four times as fast: four times the frames in the same time.
    EXPECT_EQ(r.body(&StreamEngine::vodSetSpeed, 1, 7, R"({"Speed":4})"), kResultOk);
    v = cmt::videoOf(r.runTo(3600));
    // 100 ms at four times the speed covers 400 ms of recording, about 10 pictures. The tolerance
    // allows for where the ends of the two short runs fall between pictures.
    EXPECT_NEAR(double(v.size()), 4.0 * atNormal, 2.0);
    // A negative speed divides: -2 is half speed, so 400 ms on the clock play 200 ms of recording,
    // which is 5 pictures.
    EXPECT_EQ(r.body(&StreamEngine::vodSetSpeed, 1, 7, R"({"Speed":-2})"), kResultOk);
    v = cmt::videoOf(r.runTo(4000));
    EXPECT_NEAR(double(v.size()), 5.0, 1.0); // 400 ms at half speed

    // Up to the end of the span: an empty message, and the stream is gone.
    got = r.runTo(20000);
    ASSERT_FALSE(got.empty());
    EXPECT_FALSE(got.back().hasFrame);
    EXPECT_EQ(got.back().id, 7u);
    // The end of the span is not part of it: no picture carries the time of the tenth second
    // itself.
    EXPECT_LT(cmt::videoOf(got).back().frame.video.pts, beginMs() + 10000);
    EXPECT_EQ(r.engine.vodCount(), 0u);
    EXPECT_EQ(r.engine.vodStop(1, 7), kResultOk); // stop after the end is no error
    // Stop may cross with the end on its way to the client and is accepted, but pause needs a
    // playback that still exists.
    EXPECT_EQ(r.engine.vodPause(1, 7), kResultInvalidParam);
}

TEST(StreamEngine, PlaybackStopEndsAndStartSeeks)
{
    Rig r;
    const std::string withSeek =
        R"({"Stream":0,"LensID":0,"BeginTime":"20240105T080000","EndTime":"20240105T080010","SeekTime":"20240105T080003"})";
    ASSERT_EQ(r.body(&StreamEngine::vodStart, 0, 3, withSeek), kResultOk);
    std::vector<Got> v = cmt::videoOf(r.runTo(200));
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v[0].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));
    // The start request asks for 3 s into the span, and as with a seek the playback begins at the
    // key frame before it, at 2 s.
    EXPECT_EQ(v[0].frame.video.pts, beginMs() + 2000);
    EXPECT_EQ(r.engine.vodStop(0, 3), kResultOk);
    // Stopped by request, the playback sends nothing more, not even the empty message that marks a
    // natural end.
    EXPECT_TRUE(r.runTo(1000).empty());
}

TEST(StreamEngine, DownloadRunsFasterAndEnds)
{
    StreamConfig cfg;
    cfg.downloadSpeed = 8;
    Rig r(cfg);
    ASSERT_EQ(r.body(&StreamEngine::vodDownloadStart, 2, 9, kSpan), kResultOk);
    // 10 s at 8 times the speed take 1250 ms, so the run leaves a little room for the end message.
    // All 250 pictures are still sent; only their pace changes.
    const std::vector<Got> got = r.runTo(1300); // 10 s at 8 times
    const std::vector<Got> v = cmt::videoOf(got);
    EXPECT_EQ(v.size(), 250u);
    ASSERT_FALSE(got.empty());
    EXPECT_FALSE(got.back().hasFrame);
    EXPECT_EQ(r.engine.vodCount(), 0u);
}

// This download carries the raw bytes of the file and not frames: the blocks joined in order must
// equal the recording, and a message without data closes it. It ends by itself, and a stop after
// that is accepted.
TEST(StreamEngine, FileDownloadSendsTheRecordingInBlocks)
{
    Rig r;
    ASSERT_EQ(r.engine.fileDownloadStart(2), kResultOk);
    const std::vector<Got> got = r.runTo(100);
    ASSERT_GE(got.size(), 2u);
    std::vector<uint8_t> file;
    for (const Got &g : got) {
        EXPECT_EQ(g.kind, Got::Download);
        EXPECT_EQ(g.channel, 2);
        EXPECT_EQ(g.wireStream, kStreamDownload);
        EXPECT_LE(g.data.size(), StreamEngine::kFileBlock);
        file.insert(file.end(), g.data.begin(), g.data.end());
    }
    EXPECT_TRUE(got.back().data.empty()); // the end
    const Blob h264 = testPatternH264();
    EXPECT_EQ(file, std::vector<uint8_t>(h264.data, h264.data + h264.size));
    EXPECT_EQ(r.engine.vodCount(), 0u);
    EXPECT_EQ(r.engine.fileDownloadStop(2), kResultOk);
}

TEST(StreamEngine, PlaybackRefusals)
{
    // With one place for playback, the second id and the file download are both refused, so the
    // two kinds share the limit. Starting the running id again replaces it and needs no further
    // place.
    StreamConfig cfg;
    cfg.maxVod = 1;
    Rig r(cfg);
    // In turn: an empty object, no JSON, no end time, a span of no length, and a span of two
    // months.
    for (const std::string &b : {std::string("{}"), std::string("x"),
                                std::string(R"({"BeginTime":"20240105T080000"})"),
                                std::string(R"({"BeginTime":"20240105T080000","EndTime":"20240105T080000"})"),
                                std::string(R"({"BeginTime":"20240105T080000","EndTime":"20240305T080000"})")})
        EXPECT_EQ(r.body(&StreamEngine::vodStart, 0, 1, b), kResultInvalidParam) << b;
    EXPECT_EQ(r.engine.vodStart(0, 1, nullptr, 0), kResultInvalidParam);
    ASSERT_EQ(r.body(&StreamEngine::vodStart, 0, 1, kSpan), kResultOk);
    EXPECT_EQ(r.body(&StreamEngine::vodStart, 0, 2, kSpan), kResultConnExceedMax);
    EXPECT_EQ(r.engine.fileDownloadStart(0), kResultConnExceedMax);
    EXPECT_EQ(r.body(&StreamEngine::vodStart, 0, 1, kSpan), kResultOk); // restart of the same id
    // 0 and -1 are refused though other negative speeds are valid, 17 is too fast, and a number
    // given as text does not count.
    for (const char *b : {R"({"Speed":0})", R"({"Speed":-1})", R"({"Speed":17})", R"({"Speed":"2"})", "{"})
        EXPECT_EQ(r.body(&StreamEngine::vodSetSpeed, 0, 1, b), kResultInvalidParam) << b;
    // One second before the begin and the end itself both lie outside the span.
    for (const char *b : {R"({"SeekTime":"20240105T075959"})", R"({"SeekTime":"20240105T080010"})", "{}"})
        EXPECT_EQ(r.body(&StreamEngine::vodSeek, 0, 1, b), kResultInvalidParam) << b;
    EXPECT_EQ(r.engine.vodPause(0, 5), kResultInvalidParam);
    // Playback 1 runs on channel 0. The same id on channel 1 is another playback, and there is
    // none.
    EXPECT_EQ(r.engine.vodResume(1, 1), kResultInvalidParam);
}

// The one test on real time: no clock is passed in, and the engine's thread does the pumping. The
// second start must change nothing.
TEST(StreamEngine, ThreadSendsOnItsOwnAndStopJoins)
{
    cmt::ClientSink sink;
    StreamEngine engine([&](uint8_t ch, uint8_t st, uint8_t ty, std::vector<uint8_t> m) {
        return sink.deliver(ch, st, ty, m.data(), m.size());
    });
    engine.start();
    engine.start();
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(engine.liveStart(0, 0, 2, StreamEngine::kLiveVideo), kResultOk);
    // The description and five pictures, however slow the machine.
    const auto deadline = t0 + std::chrono::seconds(10);
    while (sink.count() < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Returns only once the thread has finished, so the list and the counters no longer change
    // while they are checked.
    engine.stop();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    const std::vector<Got> v = cmt::videoOf(sink.take());
    ASSERT_GE(v.size(), 5u);
    // The time is taken from before the stream began until after the stop, so it can only be
    // longer than the stream ran. 200 ms, for example, allow at most 6 pictures.
    EXPECT_LE(v.size(), size_t(ms.count()) / 40 + 1) << "never ahead of 25 frames/s";
    EXPECT_EQ(v[0].frame.type, uint32_t(VUK_FRAME_VIDEO_IDR));
    EXPECT_EQ(sink.count(), 0u); // the thread is gone: nothing after stop
    // The sent counter includes the description, which is not among the pictures in v.
    EXPECT_EQ(engine.stats().sent, v.size() + 1);
}

// With the send-time stamp every live (both versions) and playback frame
// carries the moment it left, in microseconds of the monotonic clock; the
// descriptions stay as they are.
TEST(StreamEngine, SendTimeStampInPts)
{
    auto monotonicUs = [] {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
    };
    StreamConfig cfg;
    cfg.ptsSendUs = true;
    cfg.bitrateKbps = 2000;
    Rig r(cfg);
    ASSERT_EQ(r.engine.liveStart(0, 0, 2, StreamEngine::kLiveBoth), kResultOk);
    ASSERT_EQ(r.engine.liveStart(0, 1, 1, StreamEngine::kLiveBoth), kResultOk);
    ASSERT_EQ(r.body(&StreamEngine::vodStart, 1, 7, kSpan), kResultOk);
    // The stamps come from the system's monotonic clock and not from the Rig's, so two readings of
    // it around the run must enclose them all, however little real time the simulated 400 ms take.
    const uint64_t before = monotonicUs();
    const std::vector<Got> got = r.runTo(400);
    const uint64_t after = monotonicUs();
    size_t kinds[2] = {}, stamped = 0;
    for (const Got &g : got) {
        if (g.frame.type == VUK_FRAME_SDP)
            continue;
        const uint64_t pts = g.frame.type == VUK_FRAME_AUDIO ? g.frame.audio.pts : g.frame.video.pts;
        EXPECT_GE(pts, before);
        EXPECT_LE(pts, after);
        // The comparison gives 0 for live and 1 for playback, which serves as the index.
        ++kinds[g.kind == Got::Vod];
        ++stamped;
    }
    // Each live stream sends 11 pictures and 11 sound blocks in 400 ms, 44 in all for the two.
    EXPECT_GT(kinds[0], 20u); // live of both versions
    EXPECT_GT(kinds[1], 10u); // playback
    EXPECT_EQ(stamped, cmt::videoOf(got).size() + cmt::audioOf(got).size());
}
