// Streams of the test camera reaching the client: live frames of both
// command protocols, playback with pause, resume and stop.
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "cam_fixture.h"

namespace {

using camtest::Cam;
using camtest::seen;

// googletest takes ownership of the environment, so nothing here deletes it. The variable exists
// only to make the registration run before main.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

class CamClientMedia : public camtest::ClientTest {};

// Microseconds on the clock that the camera's send stamps are compared with. Seconds are widened
// to 64 bits before the multiplication; 12 s and 345678900 ns give 12345678.
uint64_t monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// One request's round trip: whatever the camera sent before its answer has
// reached the callbacks when it returns (one ordered stream per session).
void settle(void *h)
{
    // n goes in as the room in buf and comes back as the length of the answer, so it must be set
    // before the call.
    uint8_t buf[64];
    uint32_t n = sizeof buf;
    EXPECT_EQ(vukc_get_datetime(h, 0, buf, &n), VUK_OK);
}

// The member pointer chooses the list, live or vod, and type -2 counts frames of any type. It
// takes the lock itself, and std::mutex cannot be locked twice by one thread, so a caller must not
// hold seen().lock.
size_t count(std::vector<camtest::Seen::Frame> camtest::Seen::*list, int type)
{
    std::lock_guard<std::mutex> g(seen().lock);
    size_t n = 0;
    for (const auto &f : seen().*list)
        n += type == -2 || f.type == type;
    return n;
}

TEST_F(CamClientMedia, LiveByVersion)
{
    Cam cam;
    ASSERT_TRUE(cam.ready());
    // One camera serves both protocols in turn, so the second round also shows that the first left
    // nothing running.
    for (uint32_t version : {0x00020002u, 0x00020001u}) {
        SCOPED_TRACE(version);
        // Cleared before connecting; otherwise the frames of the first round would satisfy the
        // second round's wait.
        seen().clear();
        void *h = nullptr;
        ASSERT_EQ(cam.connect(&h, version), VUK_OK);
        ASSERT_EQ(vukc_live_start(h, 0, 1), VUK_OK);
        // The description before the first picture, a key frame first of them,
        // frames of both kinds (version 1 starts the sound a moment earlier).
        ASSERT_TRUE(camtest::waitFor([] {
            return count(&camtest::Seen::live, VUK_FRAME_VIDEO_P) >= 3 && count(&camtest::Seen::live, VUK_FRAME_AUDIO) >= 3;
        }, 20000));
        {
            std::lock_guard<std::mutex> g(seen().lock);
            const auto &l = seen().live;
            // Gives the list's size when nothing matches. A missing description therefore fails
            // the comparison below, while a missing picture cannot occur, since the wait has
            // already seen P frames.
            auto firstOf = [&l](std::function<bool(int)> is) {
                size_t i = 0;
                while (i < l.size() && !is(l[i].type))
                    ++i;
                return i;
            };
            const size_t sdp = firstOf([](int t) { return t == VUK_FRAME_SDP; });
            const size_t picture = firstOf([](int t) { return t <= VUK_FRAME_VIDEO_B; });
            ASSERT_LT(sdp, picture);
            EXPECT_EQ(l[picture].type, VUK_FRAME_VIDEO_IDR);
            EXPECT_NE(l[sdp].text.find("VideoEnable"), std::string::npos);
            for (const auto &f : seen().live)
                EXPECT_EQ(f.id, 1u);
        }
        // Outside the block above because count takes the same lock.
        EXPECT_GE(count(&camtest::Seen::live, VUK_FRAME_VIDEO_IDR), 1u);
        EXPECT_EQ(vukc_live_request_iframe(h, 0, 1), VUK_OK);
        ASSERT_EQ(vukc_live_stop(h, 0, 1), VUK_OK);
        // Frames sent before the camera answered the stop are still allowed. The round trip brings
        // them in, so the count taken next is a fixed base.
        settle(h);
        const size_t after = count(&camtest::Seen::live, -2);
        usleep(300 * 1000); // a frame sent after the stop would come within this
        EXPECT_EQ(count(&camtest::Seen::live, -2), after) << "no frames after the stop";
        vukc_disconnect(h);
    }
}

// What a camera may vary in its live media, one knob per row, each through
// both command protocols: the client must decode it as the camera meant.
struct Variation {
    const char *name;
    const char *media; // the knobs' "media" object
    // Gets its own copy of the frames, so it can run without the lock. The version is passed
    // because one row expects different results from the two protocols.
    std::function<void(uint32_t version, const std::vector<camtest::Seen::Frame> &live)> check;
};

// Relies on the picture types being consecutive, from IDR to VIDR. It takes in VIDR pictures,
// which the tests for "up to VIDEO_B" in this file do not name.
bool isPicture(int type)
{
    return type >= VUK_FRAME_VIDEO_IDR && type <= VUK_FRAME_VIDEO_VIDR;
}

// The length is given because the text begins with a zero byte; without it the string would end
// there and be empty.
const std::string kStartCode("\0\0\0\1", 4);

const Variation kVariations[] = {
    {"version 1 data further from the header", "{\"v1_struct_size\":40}",
     [](uint32_t, const std::vector<camtest::Seen::Frame> &live) {
         // A client that assumed a fixed header size would start reading too early, and the filler
         // would show up at the head of the frame.
         for (const auto &f : live) {
             if (isPicture(f.type)) {
                 EXPECT_EQ(f.head, kStartCode) << "a picture begins with its start code, not the filler";
             }
             if (f.type == VUK_FRAME_AUDIO) {
                 // 40 ms at 8000 samples/s are 320 samples, one byte each for a single channel.
                 EXPECT_EQ(f.length, 320u);
                 EXPECT_EQ(f.head.find('\xEE'), std::string::npos);
             }
         }
     }},
    {"two audio channels", "{\"audio_channels\":2}",
     [](uint32_t, const std::vector<camtest::Seen::Frame> &live) {
         for (const auto &f : live)
             if (f.type == VUK_FRAME_AUDIO) {
                 // The count must reach the callback, and the data doubles with it: 320 samples
                 // times 2 channels.
                 EXPECT_EQ(f.channels, 2u);
                 EXPECT_EQ(f.length, 640u) << "40 ms of 8000 samples/s, both channels";
             }
     }},
    {"no channel count", "{\"audio_channels\":0}",
     [](uint32_t, const std::vector<camtest::Seen::Frame> &live) {
         for (const auto &f : live) {
             if (f.type == VUK_FRAME_AUDIO) {
                 // A count of 0 is handed on as one channel, so a receiver never has to divide by
                 // zero.
                 EXPECT_EQ(f.channels, 1u);
             }
         }
     }},
    {"audio codec above 16 bits", "{\"audio_codec_id\":65543}",
     [](uint32_t, const std::vector<camtest::Seen::Frame> &live) {
         for (const auto &f : live) {
             if (f.type == VUK_FRAME_AUDIO) {
                 EXPECT_EQ(f.codec, 7u) << "0x00010007 keeps its low half";
             }
         }
     }},
    {"header stream not the transport stream", "{\"header_stream\":5}",
     [](uint32_t, const std::vector<camtest::Seen::Frame> &live) {
         // Holds for pictures, sound and descriptions alike, so no type is filtered here.
         for (const auto &f : live)
             EXPECT_EQ(f.id, 5u) << "the stream of the message header, not transport stream 1";
     }},
    {"B and VIDR pictures", "{\"picture_types\":[2,3]}",
     [](uint32_t version, const std::vector<camtest::Seen::Frame> &live) {
         size_t b = 0, vidr = 0, p = 0;
         for (const auto &f : live) {
             b += f.type == VUK_FRAME_VIDEO_B;
             vidr += f.type == VUK_FRAME_VIDEO_VIDR;
             p += f.type == VUK_FRAME_VIDEO_P;
         }
         EXPECT_GE(b, 2u);
         // The knob's list takes the place of the usual P pictures, so none may appear.
         EXPECT_EQ(p, 0u);
         if (version == 0x00020001) {
             EXPECT_GE(vidr, 2u) << "version 1 hands every picture type on";
         } else {
             EXPECT_EQ(vidr, 0u) << "the 40-byte header knows no VIDR picture";
             // The pictures were sent but dropped by the client; its log lines prove that, where
             // the missing frames alone would not.
             EXPECT_GE(seen().logsWith("recv unknown frame type 3"), 2u);
         }
     }},
    {"empty descriptions", "{\"empty_description\":true}",
     [](uint32_t, const std::vector<camtest::Seen::Frame> &live) {
         for (const auto &f : live)
             EXPECT_NE(f.type, VUK_FRAME_SDP);
         // Unlike the VIDR pictures above, which leave a log line when dropped.
         EXPECT_EQ(seen().logsWith("unknown"), 0u) << "an empty description is dropped without a word";
     }},
};

TEST_F(CamClientMedia, DecodesWhatTheCameraVaries)
{
    for (const Variation &v : kVariations) {
        SCOPED_TRACE(v.name);
        // Wraps the row into a full knobs text, for example {"media":{"audio_channels":2}}.
        const std::string json = std::string("{\"media\":") + v.media + "}";
        const std::string knobs = vukt::tempFile(vukt::Bytes(json.begin(), json.end()));
        Cam cam({"--knobs", knobs});
        ASSERT_TRUE(cam.ready());
        for (uint32_t version : {0x00020002u, 0x00020001u}) {
            SCOPED_TRACE(version);
            seen().clear();
            void *h = nullptr;
            ASSERT_EQ(cam.connect(&h, version), VUK_OK);
            ASSERT_EQ(vukc_live_start(h, 0, 1), VUK_OK);
            // Five pictures and three sound frames give the checks something to look at; a loop
            // over an empty list would pass without testing anything. Both numbers are counted
            // under one lock, so they belong to the same moment.
            ASSERT_TRUE(camtest::waitFor([] {
                std::lock_guard<std::mutex> g(seen().lock);
                size_t pictures = 0, audio = 0;
                for (const auto &f : seen().live) {
                    pictures += isPicture(f.type);
                    audio += f.type == VUK_FRAME_AUDIO;
                }
                return pictures >= 5 && audio >= 3;
            }, 3000));
            ASSERT_EQ(vukc_live_stop(h, 0, 1), VUK_OK);
            std::vector<camtest::Seen::Frame> live;
            {
                // Frames may still arrive after the stop, so the list is copied under the lock and
                // the check works on the copy.
                std::lock_guard<std::mutex> g(seen().lock);
                live = seen().live;
            }
            v.check(version, live);
            vukc_disconnect(h);
        }
        // Removed only after both protocols have run against the camera that was given this file.
        unlink(knobs.c_str());
    }
}

// A camera told to stream at 8 Mbit/s and to stamp its send time: one
// group of pictures (50 frames, 2 s) brings 8 Mbit/s of video through the
// client, starting with a key frame eight times the size of the others, and
// the stamps run at the frame rate on this host's monotonic clock.
TEST_F(CamClientMedia, LiveAtChosenBitrate)
{
    Cam cam({"--bitrate-kbps", "8000", "--pts-send-us"});
    ASSERT_TRUE(cam.ready());
    void *h = nullptr;
    ASSERT_EQ(cam.connect(&h), VUK_OK);
    ASSERT_EQ(vukc_live_start(h, 0, 0), VUK_OK);
    // Returns a copy of the pictures alone, so sound and descriptions do not shift the indexes
    // used below.
    auto video = [] {
        std::lock_guard<std::mutex> g(seen().lock);
        std::vector<camtest::Seen::Frame> v;
        for (const auto &f : seen().live)
            if (f.type <= VUK_FRAME_VIDEO_B)
                v.push_back(f);
        return v;
    };
    // Frame 50 opens the next group. It is needed because the span from frame 0 to frame 50 covers
    // 50 whole intervals.
    ASSERT_TRUE(camtest::waitFor([&] { return video().size() >= 51; }, 20000));
    // Read after frame 50 has arrived, so the stamp of that frame cannot be later than this.
    const uint64_t now = monotonicUs();
    vukc_live_stop(h, 0, 0);
    const auto v = video();
    ASSERT_EQ(v[0].type, VUK_FRAME_VIDEO_IDR);
    uint64_t bytes = 0;
    // 8 Mbit/s for 2 s are 2000000 bytes. The key frame weighs as much as eight others, so they
    // are shared over 8 + 49 = 57 parts: about 35088 bytes for a P frame and 280702 for the key
    // frame.
    for (size_t i = 0; i < 50; ++i) {
        bytes += v[i].length;
        if (i > 0) {
            EXPECT_EQ(v[i].type, VUK_FRAME_VIDEO_P) << i;
        }
    }
    EXPECT_NEAR(double(v[0].length) / v[1].length, 8.0, 0.5);
    EXPECT_NEAR(double(bytes) * 8 / 2.0 / 1000, 8000, 400) << "kbit/s over one group of pictures";
    // Never faster than the frame rate; a busy machine may only slow it.
    const double span = double(v[50].pts - v[0].pts) / 1e6;
    // 50 intervals of 40 ms are 2.0 s; the bound leaves a little room for uneven sending.
    EXPECT_GE(span, 1.9) << "seconds between the stamps of frames 0 and 50";
    EXPECT_LT(span, 10.0) << "seconds between the stamps of frames 0 and 50";
    EXPECT_LE(v[50].pts, now);
    // Both values are unsigned, so a stamp later than now would wrap to a huge difference and fail
    // here too.
    EXPECT_LT(now - v[50].pts, 60000000u) << "stamps on this host's monotonic clock";
    vukc_disconnect(h);
}

TEST_F(CamClientMedia, PlaybackPauseResumeStop)
{
    Cam cam;
    ASSERT_TRUE(cam.ready());
    void *h = nullptr;
    ASSERT_EQ(cam.connect(&h), VUK_OK);
    // Not const, because the call takes a pointer to non-const bytes. The length passed on leaves
    // out the string's closing zero.
    std::string body = "{\"Stream\":0,\"LensID\":0,\"BeginTime\":\"20260101T080000\",\"EndTime\":\"20260101T080030\"}";
    ASSERT_EQ(vukc_vod_start(h, 0, 5, reinterpret_cast<uint8_t *>(&body[0]), (uint32_t)body.size()), VUK_OK);
    ASSERT_TRUE(camtest::waitFor([] { return count(&camtest::Seen::vod, VUK_FRAME_VIDEO_P) >= 3; }, 20000));
    {
        std::lock_guard<std::mutex> g(seen().lock);
        EXPECT_EQ(seen().vod[0].type, VUK_FRAME_SDP);
        // The id is the one given to vukc_vod_start, which is how a caller tells one playback from
        // another.
        for (const auto &f : seen().vod)
            EXPECT_EQ(f.id, 5u);
    }
    ASSERT_EQ(vukc_vod_pause(h, 0, 5), VUK_OK);
    // Frames sent before the pause was answered are brought in first, so the count that follows
    // must stand still.
    settle(h);
    const size_t paused = count(&camtest::Seen::vod, -2);
    usleep(300 * 1000); // a frame sent while paused would come within this
    EXPECT_EQ(count(&camtest::Seen::vod, -2), paused) << "no frames while paused";
    ASSERT_EQ(vukc_vod_resume(h, 0, 5), VUK_OK);
    // At least four more frames of any type, so a single straggler does not pass for a resumed
    // playback.
    ASSERT_TRUE(camtest::waitFor([paused] { return count(&camtest::Seen::vod, -2) > paused + 3; }, 20000));
    ASSERT_EQ(vukc_vod_stop(h, 0, 5), VUK_OK);
    EXPECT_EQ(vukc_vod_pause(h, 0, 5), VUK_ERR_INVALID_PARAM) << "a stopped playback is gone";
    vukc_disconnect(h);
}

// A file download arrives in blocks on its own stream, an empty block last;
// the blocks join to the camera's recording.
TEST_F(CamClientMedia, FileDownload)
{
    Cam cam;
    ASSERT_TRUE(cam.ready());
    void *h = nullptr;
    ASSERT_EQ(cam.connect(&h), VUK_OK);
    ASSERT_EQ(vukc_download_start(h, 0, nullptr, 0), VUK_OK);
    // The empty block is the only sign of the end, so the contents are not looked at before it has
    // come.
    ASSERT_TRUE(camtest::waitFor([] {
        std::lock_guard<std::mutex> g(seen().lock);
        return seen().emptyBlocks == 1;
    }, 5000));
    {
        std::lock_guard<std::mutex> g(seen().lock);
        // More than two blocks show that the file was really split up.
        EXPECT_GT(seen().downloadBlocks, 2u);
        ASSERT_GT(seen().download.size(), 4u);
        const char *src = getenv("ZD_SOURCE_DIR");
        // Must stop the test here: building a std::string from a null pointer is undefined.
        ASSERT_NE(src, nullptr);
        std::ifstream f(std::string(src) + "/tools/testcam/media/testpattern.h264", std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being read as a
        // function declaration.
        const std::string file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // A file that cannot be opened reads as empty, so this points to a wrong source folder
        // before the comparison does.
        ASSERT_FALSE(file.empty());
        // Compared with == so that a failure prints the two sizes and not the whole binary
        // content.
        EXPECT_TRUE(seen().download == file) << seen().download.size() << " bytes of " << file.size();
    }
    // Stopping is still accepted after the last block has arrived.
    EXPECT_EQ(vukc_download_stop(h, 0), VUK_OK);
    vukc_disconnect(h);
}

} // namespace
