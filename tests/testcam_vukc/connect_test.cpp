// Connection results against the camera's knobs, the one status callback of
// a lost or closed session, and a release followed by a new start.
#include "cam_fixture.h"

namespace {

using camtest::Cam;
using camtest::seen;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

class CamClientConnect : public camtest::ClientTest {};

TEST_F(CamClientConnect, ResultsByKnob)
{
    struct Case {
        std::vector<std::string> args;
        const char *pass;
        uint32_t version;
        int rc;
    } cases[] = {
        {{}, "pw", 0x00020002, VUK_OK},
        {{}, "pw", 0x00010001, VUK_OK},
        {{"--silent"}, "pw", 0x00020002, VUK_ERR_TIMEOUT},
        {{"--login-code", "-1"}, "pw", 0x00020002, VUK_ERR_CONN_ABNORMAL_CLOSE},
        {{"--login-code", "-2"}, "pw", 0x00020002, VUK_ERR_CONN_EXCEED_MAX},
        {{"--login-code", "-3"}, "pw", 0x00020002, VUK_ERR_CONN_ABNORMAL_CLOSE},
        {{"--login-code", "-3"}, "pw", 0x00010001, VUK_ERR_CONN_ABNORMAL_CLOSE},
        {{"--prelogin-code", "-3"}, "pw", 0x00020002, VUK_ERR_CONN_ABNORMAL_CLOSE},
        {{"--login-code", "-9"}, "pw", 0x00020002, VUK_ERR_CONN_PASSIVE_CLOSE},
        {{"--prelogin-code", "-9"}, "pw", 0x00020002, VUK_ERR_CONN_PASSIVE_CLOSE},
        {{}, "wrong", 0x00020002, VUK_ERR_AUTHORIZE_FAIL},
        {{"--upgrading"}, "pw", 0x00020002, VUK_ERR_DEVICE_UPGRADING},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? std::string(c.pass) : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        Cam cam(c.args);
        ASSERT_TRUE(cam.ready());
        void *h = nullptr;
        // The silent camera is given one second; the others as long as a
        // busy machine may need, since their answer ends the wait.
        const bool silent = c.rc == VUK_ERR_TIMEOUT;
        EXPECT_EQ(cam.connect(&h, c.version, c.pass, silent ? 1 : camtest::kLoginSeconds), c.rc);
        EXPECT_EQ(h != nullptr, c.rc == VUK_OK);
        if (h)
            vukc_disconnect(h);
    }
}

TEST_F(CamClientConnect, ConnectionLimitOfTheCamera)
{
    Cam cam({"--max-connect", "1"});
    ASSERT_TRUE(cam.ready());
    void *a = nullptr, *b = nullptr;
    ASSERT_EQ(cam.connect(&a), VUK_OK);
    EXPECT_EQ(cam.connect(&b), VUK_ERR_CONN_EXCEED_MAX);
    EXPECT_EQ(b, nullptr);
    vukc_disconnect(a);
}

// A session that ends reports it once, with the reason; the handle is dead afterwards.
TEST_F(CamClientConnect, OneCallbackPerEnd)
{
    struct Case {
        const char *name;
        std::vector<std::string> args;
        bool disconnect;
        int status;
    } cases[] = {
        {"lost", {"--silent-after-login"}, false, VUK_ERR_CONN_ABNORMAL_CLOSE},
        {"closed here", {}, true, VUK_ERR_CONN_ACTIVE_CLOSE},
        // A client takes no note of the camera's logout: the silence after it is a loss.
        {"camera left", {"--logout-after", "100"}, false, VUK_ERR_CONN_ABNORMAL_CLOSE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        seen().clear();
        Cam cam(c.args);
        ASSERT_TRUE(cam.ready());
        void *h = nullptr;
        // A loss is two silent seconds; a session closed here keeps the
        // default heartbeat, so a slow camera cannot turn its close into a loss.
        const uint32_t interval = c.disconnect ? 0 : 1, count = c.disconnect ? 0 : 2;
        ASSERT_EQ(cam.connect(&h, 0x00020002, "pw", camtest::kLoginSeconds, interval, count), VUK_OK);
        if (c.disconnect)
            vukc_disconnect(h);
        ASSERT_TRUE(camtest::waitFor([] {
            std::lock_guard<std::mutex> g(seen().lock);
            return !seen().status.empty();
        }, 20000));
        usleep(300 * 1000); // a second report would come within this
        {
            std::lock_guard<std::mutex> g(seen().lock);
            ASSERT_EQ(seen().status.size(), 1u);
            EXPECT_EQ(seen().status[0].first, h);
            EXPECT_EQ(seen().status[0].second, c.status);
        }
        uint32_t n = 16;
        uint8_t buf[16];
        EXPECT_EQ(vukc_get_datetime(h, 0, buf, &n), VUK_ERR_INVALID_SESSION);
    }
}

// A release ends every session; a new start serves again.
TEST_F(CamClientConnect, ReleaseThenInitAgain)
{
    Cam cam;
    ASSERT_TRUE(cam.ready());
    void *h = nullptr;
    ASSERT_EQ(cam.connect(&h), VUK_OK);
    vukc_release();
    uint32_t n = 16;
    uint8_t buf[16];
    EXPECT_EQ(vukc_get_datetime(h, 0, buf, &n), VUK_ERR_SDK_NOT_INITED);
    vukc_param_s p = camtest::clientParams();
    ASSERT_EQ(vukc_init(&p), VUK_OK);
    void *h2 = nullptr;
    ASSERT_EQ(cam.connect(&h2), VUK_OK);
    n = 16;
    EXPECT_EQ(vukc_get_datetime(h2, 0, buf, &n), VUK_OK);
    EXPECT_EQ(n, 16u);
    vukc_disconnect(h2);
}

} // namespace
