// Request functions whose command depends on an argument or on the camera's
// protocol version, and those that send more than one request.
#include <gtest/gtest.h>

#include <functional>

#include "fake_engine.h"
#include "vukc_api.h"

using vukt::FakeEngine;

namespace {

int g_mark;
// At namespace scope, so the lambdas in the table can use it without capturing anything.
void *const kSession = &g_mark;

// One call with the engine's behaviour before it and the traffic expected after it. When results
// is empty or runs out, the fake engine answers 100.
struct Variant {
    const char *name;
    uint32_t version;                 // connect version word of the session
    std::deque<int> results;          // engine results in order
    std::function<int()> call;
    std::vector<uint32_t> cmds;       // commands sent, in order
    uint8_t stream;                   // header stream of every request
    uint32_t param;                   // header param of the first request
    int rc;
};

// Live start and stop look at the low half of the version word: 0x00010002 counts as 2 and sends
// one combined command, 0x00020001 counts as 1 and needs separate audio and video commands. A low
// half of 0 is treated as 1 by live start, but the iframe request then uses the same command as
// for version 2.
const std::vector<Variant> &variants()
{
    // The failure rows fix the order and the returned error. Start sends audio first and gives up
    // if that fails. If video fails with 114, audio is stopped again and 114 is returned, although
    // the stop itself gave 118. Stop sends both commands whatever the first returns, and reports
    // the video error before the audio error: 114 and 123 give 114, 100 and 123 give 123.
    static const std::vector<Variant> v = {
        {"PtzZoomTeleSpeed3", 0x20002, {}, [] { return vukc_ptz_control(kSession, 0, VUK_CMD_PTZ_ZOOM_TELE, 3); },
         {0x101A100B}, 0, 3, 100},
        {"PtzStop", 0x20002, {}, [] { return vukc_ptz_control(kSession, 0, VUK_CMD_PTZ_STOP, 0); }, {0x101A1000}, 0, 0,
         100},
        {"PtzReset", 0x20002, {}, [] { return vukc_ptz_control(kSession, 0, VUK_CMD_PTZ_RESET, 9); }, {0x101A100F}, 0,
         9, 100},
        {"LampWhite", 0x20002, {}, [] { return vukc_factory_test_lamp(kSession, 0, 1); }, {0x10221003}, 0, 0, 100},
        {"LampInfrared", 0x20002, {}, [] { return vukc_factory_test_lamp(kSession, 0, 0); }, {0x10221002}, 0, 0, 100},
        {"MicOpen", 0x20002, {}, [] { return vukc_factory_test_mic(kSession, 0, 5); }, {0x10241000}, 0, 0, 100},
        {"MicClose", 0x20002, {}, [] { return vukc_factory_test_mic(kSession, 0, 0); }, {0x10241001}, 0, 0, 100},
        {"IrcutNight", 0x20002, {}, [] { return vukc_factory_test_ircut(kSession, 0, 1); }, {0x10241005}, 0, 0, 100},
        {"IrcutDay", 0x20002, {}, [] { return vukc_factory_test_ircut(kSession, 0, 0); }, {0x10241004}, 0, 0, 100},
        {"FactoryModeOn", 0x20002, {}, [] { return vukc_set_factory_test_mode(kSession, 0, 1); }, {0x10221000}, 0, 1,
         100},
        {"ResetHard", 0x20002, {}, [] { return vukc_reset(kSession, 0, 2); }, {0x10181002}, 0, 0, 100},
        {"ResetSoft", 0x20002, {}, [] { return vukc_reset(kSession, 0, 0); }, {0x10181001}, 0, 0, 100},
        {"LiveStartV1AudioThenVideo", 0x00020001, {}, [] { return vukc_live_start(kSession, 0, 1); },
         {0x10081000, 0x10061000}, 1, 0, 100},
        {"LiveStartV2", 0x00010002, {}, [] { return vukc_live_start(kSession, 0, 1); }, {0x11001000}, 1, 0, 100},
        {"LiveStartV0CountsAsV1", 0x00020000, {}, [] { return vukc_live_start(kSession, 0, 0); },
         {0x10081000, 0x10061000}, 0, 0, 100},
        {"LiveStartV1AudioFails", 0x1, {127}, [] { return vukc_live_start(kSession, 0, 0); }, {0x10081000}, 0, 0, 127},
        {"LiveStartV1VideoFailsStopsAudio", 0x1, {100, 114, 118}, [] { return vukc_live_start(kSession, 0, 2); },
         {0x10081000, 0x10061000, 0x10081001}, 2, 0, 114},
        {"LiveStopV1Both", 0x1, {}, [] { return vukc_live_stop(kSession, 0, 1); }, {0x10061001, 0x10081001}, 1, 0,
         100},
        {"LiveStopV1VideoFails", 0x1, {127, 100}, [] { return vukc_live_stop(kSession, 0, 1); },
         {0x10061001, 0x10081001}, 1, 0, 127},
        {"LiveStopV1AudioFails", 0x1, {100, 123}, [] { return vukc_live_stop(kSession, 0, 1); },
         {0x10061001, 0x10081001}, 1, 0, 123},
        {"LiveStopV1BothFailVideoWins", 0x1, {114, 123}, [] { return vukc_live_stop(kSession, 0, 1); },
         {0x10061001, 0x10081001}, 1, 0, 114},
        {"LiveStopV2", 0x2, {}, [] { return vukc_live_stop(kSession, 0, 1); }, {0x11001001}, 1, 0, 100},
        {"IframeV1", 0x00020001, {}, [] { return vukc_live_request_iframe(kSession, 0, 1); }, {0x10061003}, 1, 0, 100},
        {"IframeLowHalf0", 0x00020000, {}, [] { return vukc_live_request_iframe(kSession, 0, 1); }, {0x11001003}, 1, 0,
         100},
        {"IframeV2", 0x2, {}, [] { return vukc_live_request_iframe(kSession, 0, 0); }, {0x11001003}, 0, 0, 100},
        {"VodStopId7", 0x2, {}, [] { return vukc_vod_stop(kSession, 0, 7); }, {0x11021002}, 0, 7, 100},
    };
    return v;
}

// The fixture is new for every variant, so requests and scripted results start empty.
class Variants : public ::testing::TestWithParam<Variant> {
protected:
    FakeEngine engine;
};

} // namespace

TEST_P(Variants, SendsTheRightCommands)
{
    const Variant &v = GetParam();
    // Version and results must be in place before the call, since the functions read the version
    // to choose their commands.
    engine.version = v.version;
    engine.results = v.results;
    EXPECT_EQ(v.call(), v.rc);
    EXPECT_EQ(engine.cmds(), v.cmds);
    // Stops here if nothing was sent, as the next line reads the first request.
    ASSERT_FALSE(engine.requests.empty());
    EXPECT_EQ(engine.requests[0].param, v.param);
    for (const auto &r : engine.requests) {
        EXPECT_EQ(r.stream, v.stream);
        // Holds for follow-up requests too, such as the audio stop after a failed video start.
        EXPECT_EQ(r.timeout_ms, 5000);
        EXPECT_FALSE(r.payload_given);
    }
}

// The names become part of the gtest names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Catalogue, Variants, ::testing::ValuesIn(variants()),
                         [](const ::testing::TestParamInfo<Variant> &i) { return std::string(i.param.name); });

TEST(CatalogueSpecial, PtzCommandOutsideItsTypeIsRefused)
{
    FakeEngine engine;
    // 0xF000 is the first value refused. Commands are offsets from 0x101A1000, and this one would
    // carry into the upper half and give 0x101B0000.
    EXPECT_EQ(vukc_ptz_control(kSession, 0, static_cast<vuk_cmd_ptz_e>(0xF000), 1), VUK_ERR_INVALID_PARAM);
    EXPECT_EQ(vukc_ptz_control(kSession, 0, static_cast<vuk_cmd_ptz_e>(-1), 1), VUK_ERR_INVALID_PARAM);
    // The highest offset accepted: 0x101A1000 + 0xEFFF = 0x101AFFFF. It is also the sole command
    // recorded, so the two refusals sent nothing.
    EXPECT_EQ(vukc_ptz_control(kSession, 0, static_cast<vuk_cmd_ptz_e>(0xEFFF), 1), VUK_OK);
    EXPECT_EQ(engine.cmds(), std::vector<uint32_t>{0x101AFFFF});
}

TEST(CatalogueSpecial, WifiSpeedIsNotSupportedAndSendsNothing)
{
    FakeEngine engine;
    // The answer is the same with and without a session, so no argument check comes first.
    EXPECT_EQ(VUKC_FactoryTestWifiSpeed(nullptr, 0), VUK_ERR_NOT_SUPPORT);
    EXPECT_EQ(VUKC_FactoryTestWifiSpeed(kSession, 4), VUK_ERR_NOT_SUPPORT);
    EXPECT_TRUE(engine.requests.empty());
}

TEST(CatalogueSpecial, ProgramProgress)
{
    FakeEngine engine;
    // Without a place for the result the call is refused before a request goes out.
    EXPECT_EQ(vukc_ota_get_program_progress(kSession, 0, nullptr), VUK_ERR_INVALID_PARAM);
    EXPECT_TRUE(engine.requests.empty());

    // The value is the first four reply bytes, lowest first: 0x10, 0x27, 0, 0 is 0x2710 = 10000. A
    // reply of fewer than four bytes gives progress 0 but still returns the engine's result.
    struct Case {
        std::vector<uint8_t> reply;
        int rc;
        uint32_t progress;
    } cases[] = {
        {{50, 0, 0, 0}, 100, 50},
        {{0x10, 0x27, 0, 0, 1, 2, 3, 4, 5, 6}, 100, 10000}, // longer replies are cut to 8 bytes
        {{50, 0, 0}, 100, 0},                               // too short to hold the value
        {{}, 100, 0},
        {{50, 0, 0, 0}, 114, 0},                            // a failed request leaves 0
    };
    for (const auto &c : cases) {
        // One engine serves all cases, so its requests, reply and result are set anew each time.
        engine.requests.clear();
        engine.reply = c.reply;
        engine.results = {c.rc};
        // 77 is no expected value, so every case, failures included, shows that the function wrote
        // to it.
        uint32_t progress = 77;
        EXPECT_EQ(vukc_ota_get_program_progress(kSession, 1, &progress), c.rc);
        EXPECT_EQ(progress, c.progress);
        ASSERT_EQ(engine.requests.size(), 1u);
        EXPECT_EQ(engine.requests[0].cmd, 0x101E1005u);
        EXPECT_EQ(engine.requests[0].rsp_capacity, 8u);
        EXPECT_EQ(engine.requests[0].timeout_ms, 5000);
    }
}

TEST(CatalogueSpecial, TalkDataAwaitsNoReply)
{
    FakeEngine engine;
    uint8_t pcm[320] = {};
    EXPECT_EQ(vukc_talk_send_data(kSession, 0, pcm, sizeof pcm), VUK_OK);
    ASSERT_EQ(engine.requests.size(), 1u);
    // A time-out of 0 means that no reply is awaited. The 320 bytes still go out whole.
    EXPECT_EQ(engine.requests[0].timeout_ms, 0);
    EXPECT_EQ(engine.requests[0].payload.size(), sizeof pcm);
}
