// The station's client connections (the stream library's client side, in
// this process) logging in to the test camera (its own process), with both
// login versions and each refusal the camera can be told to give.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <memory>

#include "client_conf.h"
#include "ss_control_client.h"
#include "sservice.h"
#include "testcam_process.h"
#include "test_util.h"
#include "udp_test_support.h"
#include "library_env.h"

namespace {

using srvtest::TestCam;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new srvtest::LibraryEnv);

struct Owner {
    std::atomic<int> first{0}; // first onconnect status
    std::atomic<int> last{0};
    std::atomic<int> count{0};
};

void onconnect(void *, void *, void *user, int status, int)
{
    auto *o = static_cast<Owner *>(user);
    int zero = 0;
    o->first.compare_exchange_strong(zero, status);
    o->last = status;
    o->count++; // last: a test may let the owner go once it sees the count
}

void *connectTo(uint16_t port, int version, const char *pass, Owner *o)
{
    streams_serverconf c = srvtest::clientConf(port, version, pass, o, 2);
    ss_events e;
    memset(&e, 0, sizeof e);
    e.onconnect = onconnect;
    return sservice_connect(&c, &e);
}

TEST(TestcamLogin, BothVersionsLogInAndLogOut)
{
    uint16_t port = udptest::free_udp_port();
    TestCam cam(port, {});
    ASSERT_TRUE(cam.ready());
    for (int version : {1, 2}) {
        Owner o;
        void *h = connectTo(port, version, "pw", &o);
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(udptest::wait_until([&] { return o.first == 1; })) << "version " << version;
        // Heartbeats keep it up past one interval of silence checks.
        ASSERT_EQ(sservice_set_heartbeat_info(h, 1, 2), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        EXPECT_EQ(o.count, 1) << "version " << version;
        EXPECT_EQ(sservice_delete(h), 0);
        // The close is the second and last call: the owner may go after it.
        EXPECT_TRUE(udptest::wait_until([&] { return o.count == 2; }));
        EXPECT_EQ(o.last, 3);
    }
}

TEST(TestcamLogin, RefusalsReachTheOwnerAsStatuses)
{
    struct Case {
        std::vector<std::string> args;
        const char *pass;
        int status;
    } cases[] = {
        {{}, "wrong", 7},
        {{"--upgrading"}, "pw", 8},
        {{"--login-code", "-3"}, "pw", 5},
        {{"--login-code", "12"}, "pw", 4},
        {{"--prelogin-code", "-2"}, "pw", 6},
        {{"--silent"}, "pw", 2},
    };
    for (const Case &c : cases) {
        uint16_t port = udptest::free_udp_port();
        TestCam cam(port, c.args);
        ASSERT_TRUE(cam.ready());
        for (int version : {1, 2}) {
            if (version == 1 && !c.args.empty() && c.args[0] == "--prelogin-code")
                continue; // version 1 sends no prelogin
            Owner o;
            ASSERT_NE(connectTo(port, version, c.pass, &o), nullptr);
            EXPECT_TRUE(udptest::wait_until([&] { return o.count > 0; }, 4000));
            EXPECT_EQ(o.first, c.status) << (c.args.empty() ? "" : c.args[0]) << " version " << version;
        }
    }
}

TEST(TestcamLogin, SilenceAfterLoginEndsTheConnection)
{
    uint16_t port = udptest::free_udp_port();
    TestCam cam(port, {"--silent-after-login"});
    ASSERT_TRUE(cam.ready());
    Owner o;
    void *h = connectTo(port, 2, "pw", &o);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(udptest::wait_until([&] { return o.first == 1; }));
    ASSERT_EQ(sservice_set_heartbeat_info(h, 1, 1), 0);
    // No heartbeat answers: lost after about one second.
    EXPECT_TRUE(udptest::wait_until([&] { return o.last == 5; }, 3000));
}

} // namespace
