// The test camera: its options and knobs, command messages, and the process
// itself serving both login versions on a loopback port.
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "stream_peer.h"
#include "testcam_commands.h"
#include "testcam_options.h"
#include "key_env.h"
#include "testcam_process.h"
#include "test_util.h"
#include "udp_test_support.h"

namespace {

using srvtest::jsonInt;
using srvtest::jsonStr;
using srvtest::StreamPeer;
using srvtest::TestCam;

// The initializer runs before main, so the environment is registered by the time the tests start;
// gtest then owns the object and deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new srvtest::KeyEnv);

TEST(TestcamKnobs, ParsedAndChecked)
{
    testcam::Knobs k;
    std::string err;
    // This accepted text also sets the baseline for the refusals below, which run against the same
    // k.
    ASSERT_TRUE(testcam::parseKnobs("{\"login_code\":12, \"upgrading\":true, \"max_connect\":2, \"silent\":false, "
                                    "\"silent_after_login\":true, \"logout_after_ms\":50, \"answer_delay_ms\":7, "
                                    "\"prelogin_code\":-3}",
                                    k, err))
        << err;
    EXPECT_EQ(k.loginCode, 12);
    EXPECT_TRUE(k.upgrading);
    EXPECT_EQ(k.maxConnect, 2);
    EXPECT_TRUE(k.silentAfterLogin);
    EXPECT_EQ(k.logoutAfterMs, 50);
    EXPECT_EQ(k.answerDelayMs, 7);
    EXPECT_EQ(k.preloginCode, -3);
    // Refused in turn: an array, a cut-off object, an unknown name, a string for a number, a
    // negative limit, a fraction, a number for a boolean and 1e9 for a delay.
    const char *bad[] = {"[]", "{", "{\"nope\":1}", "{\"login_code\":\"12\"}", "{\"max_connect\":-1}",
                         "{\"answer_delay_ms\":1.5}", "{\"silent\":1}", "{\"answer_delay_ms\":1e9}"};
    for (const char *b : bad) {
        // The copy is taken anew each round; login_code stands for the rest of the fields and must
        // still be 12 after every refusal.
        testcam::Knobs before = k;
        EXPECT_FALSE(testcam::parseKnobs(b, k, err)) << b;
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(k.loginCode, before.loginCode) << "a refused text changes nothing";
    }
    // Blanks before an object are legal JSON, so it is the length of this text, 70002 characters,
    // that gets it refused.
    EXPECT_FALSE(testcam::parseKnobs(std::string(70000, ' ') + "{}", k, err));
}

TEST(TestcamKnobs, BitrateBounded)
{
    // kbps is the value expected after the call, accepted or not. Zero is allowed apart from the
    // range 100 to 100000, whose edges are tried from both sides.
    const struct {
        const char *json;
        bool ok;
        int kbps;
    } cases[] = {
        {"{\"bitrate_kbps\":0}", true, 0},         {"{\"bitrate_kbps\":100}", true, 100},
        {"{\"bitrate_kbps\":100000}", true, 100000}, {"{\"bitrate_kbps\":99}", false, 500},
        {"{\"bitrate_kbps\":100001}", false, 500}, {"{\"bitrate_kbps\":-1}", false, 500},
        {"{\"bitrate_kbps\":\"8000\"}", false, 500}, {"{\"bitrate_kbps\":8000.5}", false, 500},
    };
    for (const auto &c : cases) {
        testcam::Knobs k;
        // No accepted row uses 500, so finding it afterwards shows that a refused text left the
        // field alone: 99 gives false and 500, 100 gives true and 100.
        k.bitrateKbps = 500;
        std::string err;
        EXPECT_EQ(testcam::parseKnobs(c.json, k, err), c.ok) << c.json;
        EXPECT_EQ(k.bitrateKbps, c.kbps) << c.json;
    }
}

TEST(TestcamKnobs, FormatProgressBounded)
{
    // Steps run from -1 to 100, with -2 and 101 just outside. The last row holds 17 values that
    // are each in range, so its refusal is about the count.
    const struct {
        const char *json;
        bool ok;
        std::vector<int> steps;
    } cases[] = {
        {"{\"format_progress\":[30]}", true, {30}},
        {"{\"format_progress\":[-1]}", true, {-1}},
        {"{\"format_progress\":[0,50,100]}", true, {0, 50, 100}},
        {"{\"format_progress\":[]}", false, {7}},
        {"{\"format_progress\":[101]}", false, {7}},
        {"{\"format_progress\":[-2]}", false, {7}},
        {"{\"format_progress\":30}", false, {7}},
        {"{\"format_progress\":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17]}", false, {7}},
    };
    for (const auto &c : cases) {
        testcam::Knobs k;
        // The preset 7 must survive a refusal, and an accepted list replaces it instead of being
        // added to it.
        k.formatProgress = {7};
        std::string err;
        EXPECT_EQ(testcam::parseKnobs(c.json, k, err), c.ok) << c.json;
        EXPECT_EQ(k.formatProgress, c.steps) << c.json;
    }
}

TEST(TestcamOptions, CommandLine)
{
    // Taking the list by value gives the lambda its own strings to point into. The program name
    // goes in before the pointers are collected, because inserting moves the strings. The pointers
    // end with the call, so the checks afterwards read only what was stored in the options.
    auto parse = [](std::vector<std::string> a, testcam::Options &o, std::string &err) {
        a.insert(a.begin(), "testcam");
        std::vector<char *> v;
        for (auto &s : a)
            v.push_back(const_cast<char *>(s.c_str()));
        return testcam::parseOptions((int)v.size(), v.data(), o, err);
    };
    // A password inherited from the shell would let the "no password" row below parse, as the last
    // block of this test shows.
    unsetenv("TESTCAM_PASSWORD");
    // The file ends in a newline that must not become part of the password: "sec\n" is read as
    // "sec".
    std::string pass = vukt::tempFile(vukt::Bytes{'s', 'e', 'c', '\n'});
    testcam::Options o;
    std::string err;
    ASSERT_TRUE(parse({"--port", "9101", "--password-file", pass, "--login-code", "-4", "--silent"}, o, err)) << err;
    EXPECT_EQ(o.port, 9101);
    EXPECT_EQ(o.password, "sec");
    EXPECT_EQ(o.user, "admin");
    EXPECT_EQ(o.knobs.loginCode, -4);
    EXPECT_TRUE(o.knobs.silent);
    // Apart from the first two rows, each has both a port and a password option, so one bad or
    // missing value is the reason for its refusal.
    const std::vector<std::vector<std::string>> bad = {
        {"--port", "9101"},                                      // no password
        {"--password-file", pass},                               // no port
        {"--port", "70000", "--password-file", pass},            // port out of range
        {"--port", "9101", "--password-file", pass, "--bogus"},  // unknown option
        {"--port", "9101", "--password-file", "/nonexistent/x"}, // unreadable password
        {"--port", "9101", "--password-file", pass, "--knobs", "/nonexistent/k.json"},
        {"--port", "9101", "--password-file", pass, "--answer-delay"},
        {"--port", "9101", "--password-file", pass, "--bitrate-kbps", "50"},
        {"--port", "9101", "--password-file", pass, "--bitrate-kbps", "200000"},
        {"--port", "9101", "--password-file", pass, "--bitrate-kbps", "8M"},
    };
    for (const auto &b : bad) {
        // Fresh options for each row keep a port or password from an earlier one from filling a
        // gap. On failure the message gives just the number of arguments, which several rows
        // share.
        testcam::Options x;
        EXPECT_FALSE(parse(b, x, err)) << b.size();
    }
    // The command line over the knobs file.
    const std::string knobsText = "{\"bitrate_kbps\":300}";
    const std::string knobs = vukt::tempFile(vukt::Bytes(knobsText.begin(), knobsText.end()));
    testcam::Options kb;
    ASSERT_TRUE(parse({"--port", "9101", "--password-file", pass, "--knobs", knobs}, kb, err)) << err;
    EXPECT_EQ(kb.knobs.bitrateKbps, 300);
    EXPECT_FALSE(kb.ptsSendUs);
    testcam::Options kc;
    // The file stands after --bitrate-kbps here and still loses, 8000 against 300, so precedence
    // does not depend on the order of the arguments.
    ASSERT_TRUE(parse({"--port", "9101", "--password-file", pass, "--bitrate-kbps", "8000", "--knobs", knobs,
                       "--pts-send-us"}, kc, err)) << err;
    EXPECT_EQ(kc.knobs.bitrateKbps, 8000);
    EXPECT_TRUE(kc.ptsSendUs);
    unlink(knobs.c_str());
    // With no password file given, the variable alone must be enough. It belongs to the whole
    // process, so it is removed again before the test ends.
    setenv("TESTCAM_PASSWORD", "fromenv", 1);
    testcam::Options e;
    EXPECT_TRUE(parse({"--port", "1"}, e, err));
    EXPECT_EQ(e.password, "fromenv");
    unsetenv("TESTCAM_PASSWORD");
    unlink(pass.c_str());
}

TEST(TestcamCommands, MessageHeader)
{
    testcam::MsgHeader h;
    h.stream = 3;
    h.cmd = 0x10221005;
    h.param = 9;
    h.userdata = 0x1122334455667788ull;
    std::vector<uint8_t> body = {1, 2, 3};
    std::vector<uint8_t> m = testcam::writeMessage(h, body);
    // A 64-byte header and the 3 body bytes.
    ASSERT_EQ(m.size(), 67u);
    EXPECT_EQ(m[0], 0x9B); // flag, little-endian
    EXPECT_EQ(m[60], 3);   // data_len
    testcam::MsgHeader r;
    std::vector<uint8_t> got;
    ASSERT_EQ(testcam::readMessage(m.data(), m.size(), r, got), 0);
    EXPECT_EQ(r.cmd, h.cmd);
    EXPECT_EQ(r.userdata, h.userdata);
    EXPECT_EQ(r.stream, 3);
    EXPECT_EQ(got, body);
    testcam::Reply rep;
    rep.result = 100;
    std::vector<uint8_t> reply = testcam::replyMessage(r, rep);
    testcam::MsgHeader rh;
    ASSERT_EQ(testcam::readMessage(reply.data(), reply.size(), rh, got), 0);
    // An answer carries the request's command plus 0x10000, so 0x10221005 becomes 0x10231005. The
    // userdata comes back unchanged, which lets a caller match answers to requests.
    EXPECT_EQ(rh.cmd, 0x10231005u);
    EXPECT_EQ(rh.userdata, h.userdata);
    EXPECT_EQ(rh.result, 100u);
    // Short, wrong flag, length that does not match.
    EXPECT_EQ(testcam::readMessage(m.data(), 10, r, got), -1);
    std::vector<uint8_t> bad = m;
    // One flipped bit turns the first flag byte from 0x9B into 0x9A.
    bad[0] ^= 1;
    EXPECT_EQ(testcam::readMessage(bad.data(), bad.size(), r, got), -2);
    // Without its last byte the message has 2 body bytes while data_len still says 3.
    EXPECT_EQ(testcam::readMessage(m.data(), m.size() - 1, r, got), -3);
    EXPECT_EQ(testcam::findCommand(0xFFFFFFFF), nullptr);
}

namespace {

// A request as the station's client builds it, bent by one change.
struct HeaderCase {
    const char *name;
    uint32_t cmd;
    std::string body;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*bend)(std::vector<uint8_t> &m); // nullptr: as it is
    // Tested in two ways: against the parsing functions directly, and as result 110 from a running
    // camera.
    bool refused;
};

// Builds the message for one row; the tag travels as userdata so that the answer can be
// recognized.
std::vector<uint8_t> request(const HeaderCase &c, uint64_t tag)
{
    testcam::MsgHeader h;
    h.cmd = c.cmd;
    h.userdata = tag;
    std::vector<uint8_t> m = testcam::writeMessage(h, std::vector<uint8_t>(c.body.begin(), c.body.end()));
    // writeMessage fills in the body length, which a request must not carry. The bend runs after
    // this, so a row can put a length back: 12 for {"Enable":1}.
    m[60] = m[61] = m[62] = m[63] = 0; // requests carry data_len 0
    if (c.bend)
        c.bend(m);
    return m;
}

// Each refused row differs by one byte from a request that is accepted, so that byte is the cause.
// Stream 3, for instance, passes with command 0x11001003 and is refused with 0x10101004. Keep this
// when adding rows, since both tests walk the whole table.
const HeaderCase kHeaders[] = {
    {"sound get", 0x10101004, "", nullptr, false},
    {"sound set with body", 0x1012101D, "{\"Enable\":1}", nullptr, false},
    {"live command with a stream", 0x11001003, "", [](std::vector<uint8_t> &m) { m[6] = 3; }, false},
    {"payload length in data_len", 0x1012101D, "{\"Enable\":1}", [](std::vector<uint8_t> &m) { m[60] = 12; }, true},
    {"data_len without payload", 0x10101004, "", [](std::vector<uint8_t> &m) { m[63] = 1; }, true},
    {"version 2", 0x10101004, "", [](std::vector<uint8_t> &m) { m[4] = 2; }, true},
    {"version 0", 0x10101004, "", [](std::vector<uint8_t> &m) { m[4] = 0; }, true},
    {"reserve", 0x10101004, "", [](std::vector<uint8_t> &m) { m[5] = 1; }, true},
    {"encrypt", 0x10101004, "", [](std::vector<uint8_t> &m) { m[7] = 1; }, true},
    {"sid", 0x10101004, "", [](std::vector<uint8_t> &m) { m[11] = 1; }, true},
    {"seq", 0x10101004, "", [](std::vector<uint8_t> &m) { m[12] = 1; }, true},
    {"result", 0x10101004, "", [](std::vector<uint8_t> &m) { m[20] = 100; }, true},
    {"param2", 0x10101004, "", [](std::vector<uint8_t> &m) { m[31] = 1; }, true},
    {"userdata2", 0x10101004, "", [](std::vector<uint8_t> &m) { m[47] = 1; }, true},
    {"reserve2", 0x10101004, "", [](std::vector<uint8_t> &m) { m[59] = 1; }, true},
    {"stream outside live", 0x10101004, "", [](std::vector<uint8_t> &m) { m[6] = 3; }, true},
};

} // namespace

TEST(TestcamCommands, RequestHeaderCheckedAsByACamera)
{
    for (const HeaderCase &c : kHeaders) {
        const std::vector<uint8_t> m = request(c, 1);
        testcam::MsgHeader h;
        std::vector<uint8_t> body;
        // A refusal may come from either function. A message that does not parse leaves no usable
        // header for the second check, so the row is settled here. A data_len equal to the body
        // length does parse, and must be caught by requestHeaderFault.
        if (testcam::readMessage(m.data(), m.size(), h, body) != 0) {
            EXPECT_TRUE(c.refused) << c.name;
            continue;
        }
        EXPECT_EQ(testcam::requestHeaderFault(m.data(), h.cmd) != nullptr, c.refused) << c.name;
    }
}

TEST(TestcamProcess, StartsListensAndStopsCleanly)
{
    uint16_t port = udptest::free_udp_port();
    TestCam cam(port, {});
    ASSERT_TRUE(cam.ready());
    // Zero means the camera handled SIGTERM and exited by itself; death by the signal would be
    // reported as 128 + 15 = 143.
    EXPECT_EQ(cam.stop(), 0);
}

TEST(TestcamProcess, RefusesToStartWithoutWhatItNeeds)
{
    uint16_t port = udptest::free_udp_port();
    {
        TestCam noKey(port, {}, false);
        // This normally returns well before the 2 seconds are up, because the pipe closes when the
        // camera exits and ready() gives up at end of file.
        EXPECT_FALSE(noKey.ready(2000));
        // Exit status 2 is the camera's own refusal. A program that could not be started would
        // give 127, and one that had to be killed -1.
        EXPECT_EQ(noKey.wait(2000), 2);
    }
    {
        TestCam badFlag(port, {"--max-connect", "x"});
        EXPECT_EQ(badFlag.wait(2000), 2);
    }
}

// Runs one camera at a time for a test. The test body calls start() itself, because the arguments
// differ from test to test and some need several cameras in a row.
class Testcam : public ::testing::Test {
protected:
    void start(const std::vector<std::string> &extra)
    {
        port = udptest::free_udp_port();
        // A camera from an earlier start() is stopped by its destructor here, and its exit status
        // is lost; a test that cares calls stop() first.
        cam = std::make_unique<TestCam>(port, extra);
        ASSERT_TRUE(cam->ready());
    }
    void TearDown() override
    {
        if (cam) {
            // Harmless after a test's own stop(): with no process left it returns the stored
            // status again.
            EXPECT_EQ(cam->stop(), 0);
        }
    }
    uint16_t port = 0;
    std::unique_ptr<TestCam> cam;
};

TEST_F(Testcam, LoginVersionTwo)
{
    start({});
    StreamPeer p(port);
    // The low bits differ between most tests; prelogin and login of one peer use the same session
    // id.
    EXPECT_EQ(p.prelogin(0x21000 | 5), 0);
    EXPECT_EQ(p.login("admin", "pw", 0x21000 | 5), 0);
    p.sendCmd("{\"operation\":\"handshake\"}");
    EXPECT_TRUE(p.waitCmd("handshake", nullptr));
}

// Every header goes to the camera; a refused one is answered 110 and taken no further.
TEST_F(Testcam, RequestHeadersRefusedWith110)
{
    start({});
    StreamPeer p(port);
    ASSERT_EQ(p.prelogin(0x21000 | 7), 0);
    ASSERT_EQ(p.login("admin", "pw", 0x21000 | 7), 0);
    // Each row gets its own tag, starting at 0x5001, so a late answer to one request is not taken
    // for the answer to the next.
    uint64_t tag = 0x5000;
    for (const HeaderCase &c : kHeaders) {
        ++tag;
        p.media.clear();
        // All rows share one login, so a refusal must also leave the session usable for the
        // requests after it.
        p.sendMedia(0, 16, 6, request(c, tag));
        // Zero stands for no answer yet. If 3 seconds pass it stays zero, which matches neither
        // 100 nor 110 and fails the row.
        uint32_t result = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!result && std::chrono::steady_clock::now() < end) {
            // Short turns let the loop notice the answer soon after it arrives.
            p.pump(10);
            for (const srvtest::MediaFrame &f : p.media) {
                testcam::MsgHeader h;
                std::vector<uint8_t> body;
                if (f.streamtype == 16 && testcam::readMessage(f.payload.data(), f.payload.size(), h, body) == 0 &&
                    h.userdata == tag)
                    result = h.result;
            }
        }
        EXPECT_EQ(result, c.refused ? 110u : 100u) << c.name;
    }
}

TEST_F(Testcam, LoginVersionOne)
{
    start({});
    // Plain mode: this login runs before any KCP session exists.
    StreamPeer p(port, true);
    const uint32_t session = 0x11000 | 0x234;
    EXPECT_EQ(p.login("admin", "pw", session), 0);
    // A missing field yields -1, which as an unsigned number is 0xFFFFFFFF and cannot equal the
    // session.
    EXPECT_EQ((uint32_t)jsonInt(p.lastAnswer, "sessionid", -1), session);
    EXPECT_FALSE(jsonStr(p.lastAnswer, "encryptionkey").empty());
    // The KCP conversation number is the low half of the session id: 0x11234 gives 0x1234. The
    // handshake needs this session, so it has to come after the login.
    p.startKcp(session & 0xFFFF);
    p.sendCmd("{\"operation\":\"handshake\"}");
    EXPECT_TRUE(p.waitCmd("handshake", nullptr));
}

TEST_F(Testcam, PeersWithoutLoginAreRefusedAndBounded)
{
    start({});
    StreamPeer early(port);
    early.sendCmd("{\"operation\":\"handshake\"}");
    EXPECT_FALSE(early.waitCmd("handshake", nullptr, 300));
    // The early one is gone after its linger; then 16 sources at most wait for a login.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // The peers are held by pointer because StreamPeer cannot be copied, and they stay alive so
    // that all 20 sockets are open together.
    std::vector<std::unique_ptr<StreamPeer>> many;
    for (int i = 0; i < 20; ++i) {
        many.push_back(std::make_unique<StreamPeer>(port));
        // 135169 is 0x21001; every peer sends the same id, so the sources differ only by their
        // sockets.
        many.back()->sendCmd("{\"operation\":\"prelogin\", \"param\":{\"sessionid\":135169}}");
        many.back()->pump(5);
    }
    int answered = 0;
    for (auto &p : many)
        answered += p->waitCmd("prelogin_response", nullptr, 100) ? 1 : 0;
    // The count is exact, so the early peer must really be gone by now: a place still held by it
    // would leave one fewer for these.
    EXPECT_EQ(answered, 16);
}

TEST_F(Testcam, WrongPasswordRefused)
{
    start({});
    StreamPeer p(port);
    // Prelogin carries no password and succeeds; the wrong one shows only at login, as -4.
    EXPECT_EQ(p.prelogin(0x21000 | 6), 0);
    EXPECT_EQ(p.login("admin", "nope", 0x21000 | 6), -4);
}

TEST_F(Testcam, KnobCodes)
{
    struct Case {
        std::vector<std::string> args;
        // A login of 999 is a filler where prelogin already fails, since login is then not tried.
        int prelogin, login;
    } cases[] = {
        {{"--login-code", "12"}, 0, 12},
        {{"--login-code", "-3"}, 0, -3},
        {{"--upgrading"}, 0, -5},
        {{"--prelogin-code", "-1"}, -1, 999},
    };
    for (const Case &c : cases) {
        start(c.args);
        StreamPeer p(port);
        EXPECT_EQ(p.prelogin(0x21000 | 1), c.prelogin);
        if (c.prelogin == 0) {
            EXPECT_EQ(p.login("admin", "pw", 0x21000 | 1), c.login);
        }
        // Checked in every round, because the next start() would discard this camera's exit
        // status.
        EXPECT_EQ(cam->stop(), 0);
    }
}

TEST_F(Testcam, ConnectionLimitSilenceAndLogout)
{
    start({"--max-connect", "1", "--logout-after", "300"});
    StreamPeer first(port);
    ASSERT_EQ(first.prelogin(0x21000 | 2), 0);
    ASSERT_EQ(first.login("admin", "pw", 0x21000 | 2), 0);
    StreamPeer second(port);
    // The first peer has just logged in and holds the only place, so the second is turned away at
    // prelogin already.
    EXPECT_EQ(second.prelogin(0x21000 | 3), -2);
    EXPECT_TRUE(first.waitCmd("logout", nullptr, 2000));
    EXPECT_EQ(cam->stop(), 0);

    start({"--silent"});
    StreamPeer mute(port);
    // 999 is the helper's value for no answer at all, not a code sent by the camera.
    EXPECT_EQ(mute.prelogin(0x21000 | 4), 999);

    EXPECT_EQ(cam->stop(), 0);
    start({"--silent-after-login", "--answer-delay", "200"});
    StreamPeer late(port);
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(late.prelogin(0x21000 | 5), 0);
    // The delay is 200 ms; the bound sits 10 ms lower to leave some slack. There is no upper
    // bound, so a slow machine does not fail here.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(190));
    ASSERT_EQ(late.login("admin", "pw", 0x21000 | 5), 0);
    late.sendCmd("{\"operation\":\"handshake\"}");
    // Login itself was still answered, and only what follows is met with silence. The wait is
    // longer than the 200 ms delay, so a merely delayed answer would have shown up.
    EXPECT_FALSE(late.waitCmd("handshake", nullptr, 300));
}

} // namespace
