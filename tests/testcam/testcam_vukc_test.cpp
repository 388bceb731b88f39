// The station's camera protocol client connecting to the test camera with
// both login versions, and the results of the camera's refusals.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>

#include "key_env.h"
#include "testcam_process.h"
#include "test_util.h"
#include "udp_test_support.h"
#include "vukc_api.h"

namespace {

using srvtest::TestCam;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new srvtest::KeyEnv);

// Sets the client library up and releases it around each test, so no connection state carries
// over. gtest calls TearDown even when the ASSERT in SetUp fails.
class VukcToTestcam : public ::testing::Test {
protected:
    void SetUp() override
    {
        vukc_param_s p{};
        p.role = VUK_ROLE_PC;
        p.conn_max_num = 4;
        ASSERT_EQ(vukc_init(&p), VUK_OK);
    }
    void TearDown() override { vukc_release(); }

    // Returns the library's result code unchanged and leaves the handle in h, so tests can check
    // both. The user is fixed, as the refusals here depend on the password or the camera's
    // options.
    int connect(uint16_t port, uint32_t version, const char *pass, void **h)
    {
        vukc_connect_param_s c{};
        c.version = version;
        strcpy(c.server_ip, "127.0.0.1");
        c.server_port = port;
        strcpy(c.username, "admin");
        strcpy(c.password, pass);
        c.timeout = 2;
        return vukc_connect(&c, h);
    }
};

TEST_F(VukcToTestcam, BothLoginVersions)
{
    uint16_t port = udptest::free_udp_port();
    TestCam cam(port, {});
    ASSERT_TRUE(cam.ready());
    // One camera serves both versions in turn; each connection is closed before the next is
    // opened.
    for (uint32_t version : {0x00010001u, 0x00020002u}) {
        void *h = nullptr;
        ASSERT_EQ(connect(port, version, "pw", &h), VUK_OK) << std::hex << version;
        EXPECT_NE(h, nullptr);
        vukc_disconnect(h);
    }
}

TEST_F(VukcToTestcam, Refusals)
{
    struct Case {
        std::vector<std::string> args;
        const char *pass;
        int rc;
    } cases[] = {{{}, "bad", VUK_ERR_AUTHORIZE_FAIL}, {{"--upgrading"}, "pw", VUK_ERR_DEVICE_UPGRADING}};
    for (const Case &c : cases) {
        uint16_t port = udptest::free_udp_port();
        TestCam cam(port, c.args);
        ASSERT_TRUE(cam.ready());
        // Starts as null and must still be null after a refusal, so there is nothing to
        // disconnect.
        void *h = nullptr;
        EXPECT_EQ(connect(port, 0x00020002, c.pass, &h), c.rc);
        EXPECT_EQ(h, nullptr);
    }
}

} // namespace
