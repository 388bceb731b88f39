// Sessions over the real stream transport on 127.0.0.1 (in a network
// namespace of the test's own) against a scripted camera: login results,
// heartbeat change, disconnect and loss reports, time-out of a silent camera.
#include <algorithm>

#include "control_support.h"
#include "echo_camera.h"
#include "fake_camera.h"
#include "session_env.h"
#include "udp_test_support.h"
#include "vukc_request_engine.h"
#include "zd_log_latch.h"
#include "vukc_session.h"

using namespace vukt;

namespace {

const Bytes kKey = {0x5e, 0x11, 0xa0, 0x3c, 0x97, 0x02, 0xdb, 0x46, 0x81, 0x6f, 0x2a, 0xc5, 0x38, 0xe4, 0x0d, 0x7b};

// Set up once before the first test; the deployment lives until all tests have run.
class LiveEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Comes first, so that cameras and sessions open their sockets inside the namespace.
        udptest::enter_private_netns();
        deploy_ = new ctltest::TempDeploy(kKey);
    }
    void TearDown() override { delete deploy_; }

private:
    ctltest::TempDeploy *deploy_ = nullptr;
};

// Registered during static initialisation, before the tests are run. GoogleTest owns the object
// from then on, so it must not be deleted here.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new LiveEnv);

class LiveTest : public ::testing::Test {
protected:
    Capture &cap = Capture::instance();

    void SetUp() override
    {
        // Null selects the real transport, which matters if a FakeTransport was installed earlier
        // in the same process.
        vuk_transport_set_ops(nullptr);
        // The capture is one instance shared by all tests, so records of an earlier test would
        // spoil the counts.
        cap.clear();
        vukc_param_s p = initRecord();
        // If this fails, GoogleTest skips the test body but still runs TearDown().
        ASSERT_EQ(VUK_OK, vukc_init(&p));
    }
    void TearDown() override { vukc_release(); }

    // The login may take as long as a busy machine needs: an answer ends
    // the wait.
    int connect(const ctltest::FakeCamera &cam, uint32_t version, void **h, uint32_t hbInterval = 5,
                uint32_t hbCount = 3, uint32_t timeout = kLoginSeconds)
    {
        // The address of tag_ travels as the user data and is expected back in the status
        // callback.
        vukc_connect_param_s p = connectRecord(&tag_);
        p.version = version;
        p.server_port = cam.port();
        p.heartbeat_interval = hbInterval;
        p.heartbeat_timeout = hbCount;
        p.timeout = timeout;
        return vukc_connect(&p, h);
    }
    static constexpr uint32_t kLoginSeconds = 10;
    int tag_ = 0;
};

} // namespace

TEST_F(LiveTest, LoginHeartbeatAndDisconnect)
{
    for (uint32_t version : {0x00020002u, 0x00010001u}) {
        SCOPED_TRACE(version);
        cap.clear();
        ctltest::CameraScript script;
        // The upper half of the version picks the camera's protocol: 0x00020002 gives 2 and
        // 0x00010001 gives 1.
        script.version = int(version >> 16);
        ctltest::FakeCamera cam(script);
        void *h = nullptr;
        ASSERT_EQ(VUK_OK, connect(cam, version, &h));
        EXPECT_EQ("admin", cam.user());
        EXPECT_EQ("secret", cam.password());
        EXPECT_EQ(version, vuk_client_get_connect_version(h));

        // Differs from the 5 and 3 given at login, so this is a real change.
        EXPECT_EQ(VUK_OK, vukc_set_heartbeat_param(h, 7, 4));
        EXPECT_TRUE(cam.waitFor("set_heartbeat_info", 10000));
        // A request reaches the transport; this camera answers no commands.
        EXPECT_EQ(VUK_ERR_TIMEOUT, _vukc_send_req_recv_rsp(h, 0, 0x10101000, 0, 0, nullptr, 0, 100, nullptr, nullptr));

        vukc_disconnect(h);
        // The report is polled for, as it need not have arrived when vukc_disconnect() returns.
        ASSERT_TRUE(eventually([&] { return !cap.calls().empty(); }));
        EXPECT_TRUE(cam.waitFor("logout", 10000));
        // Leaves time for a wrong second report, which the count below would catch.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto calls = cap.calls();
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(h, calls[0].session);
        EXPECT_EQ(VUK_ERR_CONN_ACTIVE_CLOSE, calls[0].status);
        EXPECT_EQ(&tag_, calls[0].userdata);
        // The handle is stale after the disconnect and must be refused, not used.
        EXPECT_EQ(VUK_ERR_INVALID_SESSION, vukc_set_heartbeat_param(h, 7, 4));
    }
}

TEST_F(LiveTest, RefusedLoginsGiveTheirResults)
{
    // Login code sent by the camera and the result the caller must get. Codes -1 and -3 share one
    // result, while the positive code 12 counts as a passive close.
    struct Case {
        int code;
        int rc;
    } cases[] = {{-4, VUK_ERR_AUTHORIZE_FAIL},
                 {-2, VUK_ERR_CONN_EXCEED_MAX},
                 {-5, VUK_ERR_DEVICE_UPGRADING},
                 {-1, VUK_ERR_CONN_ABNORMAL_CLOSE},
                 {-3, VUK_ERR_CONN_ABNORMAL_CLOSE},
                 {12, VUK_ERR_CONN_PASSIVE_CLOSE}};
    // Taken before the loop and compared after each refusal, so a client that is not returned to
    // the pool shows up in the round that lost it.
    const uint32_t idle = vuk_client_idle_count();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ctltest::CameraScript script;
        script.loginCode = c.code;
        ctltest::FakeCamera cam(script);
        // Starts non-null, so the check below proves that a failed connect clears the handle.
        void *h = &tag_;
        EXPECT_EQ(c.rc, connect(cam, 0x00020002, &h));
        EXPECT_EQ(nullptr, h);
        EXPECT_EQ(idle, vuk_client_idle_count());
    }
    // A failed login is told by the return value alone; the status callback stays quiet.
    EXPECT_TRUE(cap.calls().empty());
}

TEST_F(LiveTest, SilentCameraTimesOut)
{
    ctltest::CameraScript script;
    script.answer = false;
    ctltest::FakeCamera cam(script);
    void *h = &tag_;
    const uint32_t idle = vuk_client_idle_count();
    // A login limit of one second; the heartbeat values are the usual ones.
    EXPECT_EQ(VUK_ERR_TIMEOUT, connect(cam, 0x00020002, &h, 5, 3, 1));
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(idle, vuk_client_idle_count());
    // A status that arrives after the caller has given up must not turn into a callback.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(cap.calls().empty());
}

TEST_F(LiveTest, CameraGoingSilentIsReportedOnceAsLost)
{
    ctltest::CameraScript script;
    script.silentAfterLogin = true;
    ctltest::FakeCamera cam(script);
    void *h = nullptr;
    // Three silent seconds: a caller woken late still takes its session first.
    ASSERT_EQ(VUK_OK, connect(cam, 0x00020002, &h, 1, 3));
    ASSERT_TRUE(eventually([&] { return !cap.calls().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto calls = cap.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(h, calls[0].session);
    // Nobody asked for this end, so it is reported as abnormal, unlike the active close that
    // follows vukc_disconnect().
    EXPECT_EQ(VUK_ERR_CONN_ABNORMAL_CLOSE, calls[0].status);
}

TEST_F(LiveTest, RequestsGetTheCamerasReplies)
{
    EchoCamera cam;
    ASSERT_TRUE(cam.ok());
    void *h = nullptr;
    vukc_connect_param_s p = connectRecord(&tag_);
    p.version = 0x00020002;
    p.server_port = cam.port();
    p.timeout = kLoginSeconds;
    ASSERT_EQ(VUK_OK, vukc_connect(&p, &h));

    uint8_t hello[] = {'h', 'e', 'l', 'l', 'o'};
    uint8_t buf[16];
    uint32_t len = sizeof buf;
    // The length goes in as the capacity of buf and comes back as the number of bytes stored. The
    // camera replies with the payload reversed.
    ASSERT_EQ(VUK_OK, _vukc_send_req_recv_rsp(h, 2, 0x10101000, 0, 0, hello, sizeof hello, 10000, buf, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(0, std::memcmp(buf, "olleh", 5));
    // With room for 3 bytes the reply "olleh" is cut to "oll" and the call still succeeds.
    len = 3;
    ASSERT_EQ(VUK_OK, _vukc_send_req_recv_rsp(h, 2, 0x10101000, 0, 0, hello, sizeof hello, 10000, buf, &len));
    EXPECT_EQ(3u, len);
    EXPECT_EQ(0, std::memcmp(buf, "oll", 3));
    // The camera takes a small param as the result to reply with, so the expected error is passed
    // as the param.
    EXPECT_EQ(VUK_ERR_QUERY_RESULT_NONE, _vukc_send_req_recv_rsp(h, 0, 0x10161000, 0, VUK_ERR_QUERY_RESULT_NONE,
                                                                 nullptr, 0, 10000, nullptr, nullptr));
    // A timeout of 0 returns without waiting for a reply, which is why the camera's request count
    // is polled below.
    EXPECT_EQ(VUK_OK, _vukc_send_req_recv_rsp(h, 0, 0x100A1002, 0, 0, hello, sizeof hello, 0, nullptr, nullptr));
    EXPECT_TRUE(eventually([&] { return cam.requests() == 4; }));
    vukc_disconnect(h);
    EXPECT_TRUE(eventually([&] { return cap.calls().size() == 1; }));
}

TEST_F(LiveTest, ManyCallersOverTheTransportGetTheirOwnReplies)
{
    // Six callers with 20 requests each, 120 in all, with three threads sharing each session.
    constexpr int kSessions = 2, kThreads = 3, kRequests = 20;
    constexpr uint32_t kLate = 7;
    EchoCamera cam(kLate, 10000);
    ASSERT_TRUE(cam.ok());
    // Earlier tests may have used up the number of messages the latch lets through.
    zd_log_latch_reset();
    void *sessions[kSessions];
    for (auto &h : sessions) {
        vukc_connect_param_s p = connectRecord(&tag_);
        p.version = 0x00020002;
        p.server_port = cam.port();
        p.timeout = kLoginSeconds;
        ASSERT_EQ(VUK_OK, vukc_connect(&p, &h));
    }
    std::atomic<int> wrong{0}, late{0};
    std::vector<std::thread> callers;
    for (int s = 0; s < kSessions; ++s) {
        for (int t = 0; t < kThreads; ++t) {
            callers.emplace_back([&, s, t] {
                for (int i = 1; i <= kRequests; ++i) {
                    // Params above 255 keep the camera's result at 100.
                    const uint32_t param = uint32_t(1000 + (s * kThreads + t) * 100 + i);
                    std::string body = "s" + std::to_string(s) + "t" + std::to_string(t) + "i" + std::to_string(i);
                    std::vector<uint8_t> req(body.begin(), body.end());
                    uint8_t rsp[64];
                    uint32_t len = sizeof rsp;
                    // Every seventh param is answered late. 1001 is 7 * 143, so the very first
                    // request of the first caller is one of them.
                    const bool isLate = param % kLate == 0;
                    const int rc = _vukc_send_req_recv_rsp(sessions[s], uint8_t(t), 0x10101000, 0, param, req.data(),
                                                           uint32_t(req.size()), isLate ? 30 : 10000, rsp, &len);
                    if (isLate) {
                        late += rc == VUK_ERR_TIMEOUT;
                        wrong += rc != VUK_ERR_TIMEOUT;
                        // Told only after the call has returned, when the request is no longer
                        // waiting for its reply.
                        cam.gaveUp(param);
                        continue;
                    }
                    // Each body names its session, thread and round, so a reply handed to the
                    // wrong caller fails the comparison.
                    std::reverse(req.begin(), req.end());
                    if (rc != VUK_OK || len != req.size() || std::memcmp(rsp, req.data(), len) != 0)
                        ++wrong;
                }
            });
        }
    }
    for (auto &c : callers)
        c.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(late.load(), 0);
    // Each late reply is dropped; the log names the first few of each session.
    EXPECT_TRUE(eventually([&] {
        // Holds however the late requests are split: if one session has them all it still logs
        // this many, and two sessions together log no fewer.
        return cap.count("found no userdata 0x") >= std::min<int>(late.load(), ZD_LOG_LATCH_FIRST);
    }));
    EXPECT_LE(cap.count("found no userdata 0x"), std::min<int>(late.load(), kSessions * ZD_LOG_LATCH_FIRST));
    // Timed-out requests must not leave their records behind.
    EXPECT_EQ(0u, vuk_msg_userdata_pending_count());
}
