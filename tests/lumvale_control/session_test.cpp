// Login, heartbeats, time-outs and logout of client connections over the UDP
// transport on 127.0.0.1, against a scripted camera.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "control_support.h"
#include "fake_camera.h"
#include "ss_control_client.h"
#include "sservice.h"
#include "udp_test_support.h"
#include "zd_tick.h"

namespace {

using namespace ctltest;

const Bytes kKey = {0xc1, 0x07, 0x5b, 0x92, 0x3e, 0xaa, 0x40, 0x18, 0x6d, 0xf2, 0x21, 0x84, 0x0b, 0x9c, 0x75, 0xe3};

class ServiceEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        udptest::enter_private_netns();
        deploy_ = new TempDeploy(kKey);
        ASSERT_EQ(sservice_init(), 0);
        ss_control_install();
    }
    void TearDown() override
    {
        sservice_destroy();
        delete deploy_;
    }

private:
    TempDeploy *deploy_ = nullptr;
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new ServiceEnv);

struct Event {
    std::string kind; // "open", "connect", "close"
    int status;
    int role;
    uint64_t at;
};

// The owner of one connection: everything its events reported.
class Owner {
public:
    static void onopen(void *, void *, void *user) { static_cast<Owner *>(user)->add({"open", 0, 0, zd_tick_ms()}); }
    static void onconnect(void *, void *, void *user, int status, int role)
    {
        static_cast<Owner *>(user)->add({"connect", status, role, zd_tick_ms()});
    }
    static void onclose(void *, void *, void *user) { static_cast<Owner *>(user)->add({"close", 0, 0, zd_tick_ms()}); }

    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    // The n-th onconnect (0 first) within ms; status -1 when none came.
    Event waitConnect(size_t n, int ms)
    {
        std::unique_lock<std::mutex> g(m_);
        cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return connects() > n; });
        size_t seen = 0;
        for (auto &e : events_)
            if (e.kind == "connect" && seen++ == n)
                return e;
        return {"none", -1, 0, 0};
    }

private:
    size_t connects() const
    {
        size_t n = 0;
        for (auto &e : events_)
            n += e.kind == "connect";
        return n;
    }
    void add(const Event &e)
    {
        std::lock_guard<std::mutex> g(m_);
        events_.push_back(e);
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

struct Options {
    int version = 2;
    int interval = 5;
    int counts = 3;
    int connectTimeout = 5;
};

void *connectTo(FakeCamera &cam, Owner &owner, const Options &o)
{
    streams_serverconf c;
    memset(&c, 0, sizeof c);
    c.servertype = SS_SERVERTYPE_UDP_CLIENT;
    c.roletype = 3;
    c.ip = udptest::loopback_ip();
    c.port = cam.port();
    strcpy(c.username, "operator");
    strcpy(c.password, "line-7-secret");
    c.puserdata = &owner;
    c.connect_timeoutsec = o.connectTimeout;
    c.heartbeat_timeinterval = o.interval;
    c.heartbeat_timeoutcounts = o.counts;
    c.version = o.version;
    ss_events ev;
    memset(&ev, 0, sizeof ev);
    ev.onopen = Owner::onopen;
    ev.onconnect = Owner::onconnect;
    ev.onclose = Owner::onclose;
    return sservice_connect(&c, &ev);
}

uint32_t sessionIdOf(const CameraMsg &m)
{
    cJSON *j = cJSON_Parse(m.text.c_str());
    const cJSON *s = cJSON_GetObjectItem(cJSON_GetObjectItem(j, "param"), "sessionid");
    uint32_t id = cJSON_IsNumber(s) ? uint32_t(s->valuedouble) : 0;
    cJSON_Delete(j);
    return id;
}

TEST(ControlSession, Version2LogsInWithPreloginFirst)
{
    CameraScript s;
    FakeCamera cam(s);
    Owner owner;
    void *h = connectTo(cam, owner, Options{});
    ASSERT_NE(h, nullptr);
    Event e = owner.waitConnect(0, 3000);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.role, 3);
    auto all = cam.messages();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].op, "prelogin");
    EXPECT_EQ(all[1].op, "login");
    EXPECT_TRUE(all[0].viaKcp);
    // Both carry the same id, with the version in bits 16 to 23.
    uint32_t id = sessionIdOf(all[0]);
    EXPECT_GE(id, 0x21000u);
    EXPECT_LE(id, 0x2FFFFu);
    EXPECT_EQ(sessionIdOf(all[1]), id);
    // The camera read the credentials under the shared packet key.
    EXPECT_EQ(cam.user(), "operator");
    EXPECT_EQ(cam.password(), "line-7-secret");
    // onopen came just before the success.
    auto ev = owner.events();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, "open");
    EXPECT_EQ(ev[1].kind, "connect");
    sservice_delete(h);
    owner.waitConnect(1, 2000);
}

TEST(ControlSession, Version1LogsInPlainThenMovesToItsSession)
{
    CameraScript s;
    s.version = 1;
    s.sessionid = 0x7A3C51;
    FakeCamera cam(s);
    Owner owner;
    Options o;
    o.version = 1;
    o.interval = 1;
    void *h = connectTo(cam, owner, o);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(owner.waitConnect(0, 3000).status, 1);
    auto all = cam.messages();
    ASSERT_GE(all.size(), 1u);
    EXPECT_EQ(all[0].op, "login");
    EXPECT_FALSE(all[0].viaKcp);
    EXPECT_EQ(sessionIdOf(all[0]) & 0xFF0000u, 0x10000u);
    EXPECT_TRUE(cam.messages("prelogin").empty());
    // The heartbeat after the login travels in the session the answer named.
    ASSERT_TRUE(cam.waitFor("handshake", 2500));
    EXPECT_TRUE(cam.messages("handshake")[0].viaKcp);
    sservice_delete(h);
    owner.waitConnect(1, 2000);
}

TEST(ControlSession, HeartbeatsGoOutEveryInterval)
{
    CameraScript s;
    FakeCamera cam(s);
    Owner owner;
    Options o;
    o.interval = 1;
    void *h = connectTo(cam, owner, o);
    Event up = owner.waitConnect(0, 3000);
    ASSERT_EQ(up.status, 1);
    ASSERT_TRUE(cam.waitFor("handshake", 4000, 3));
    auto hb = cam.messages("handshake");
    EXPECT_GE(hb[0].at - up.at, 900u);
    for (size_t i = 1; i < hb.size(); ++i) {
        EXPECT_GE(hb[i].at - hb[i - 1].at, 900u);
        EXPECT_LE(hb[i].at - hb[i - 1].at, 1400u);
    }
    // The camera answers, so the connection stays.
    EXPECT_EQ(owner.waitConnect(1, 10).status, -1);
    sservice_delete(h);
    owner.waitConnect(1, 2000);
}

TEST(ControlSession, SilenceClosesWithTheTimeoutStatus)
{
    CameraScript s;
    s.silentAfterLogin = true;
    FakeCamera cam(s);
    Owner owner;
    Options o;
    o.interval = 1;
    o.counts = 2;
    void *h = connectTo(cam, owner, o);
    ASSERT_NE(h, nullptr);
    Event up = owner.waitConnect(0, 3000);
    ASSERT_EQ(up.status, 1);
    Event down = owner.waitConnect(1, 4000);
    EXPECT_EQ(down.status, 5);
    // Silence is measured from the last received message, the login answer.
    EXPECT_GE(down.at - up.at, 1900u);
    EXPECT_LE(down.at - up.at, 2600u);
    auto ev = owner.events();
    EXPECT_EQ(ev[ev.size() - 2].kind, "close");
    // No logout for a connection that was lost; heartbeats went out until then.
    EXPECT_TRUE(cam.messages("logout").empty());
    EXPECT_GE(cam.messages("handshake").size(), 1u);
}

TEST(ControlSession, LocalDeleteSendsLogout)
{
    CameraScript s;
    FakeCamera cam(s);
    Owner owner;
    void *h = connectTo(cam, owner, Options{});
    ASSERT_EQ(owner.waitConnect(0, 3000).status, 1);
    EXPECT_EQ(sservice_delete(h), 0);
    EXPECT_EQ(owner.waitConnect(1, 2000).status, 3);
    EXPECT_TRUE(cam.waitFor("logout", 2000));
    EXPECT_EQ(cam.messages("logout")[0].text, "{\"operation\":\"logout\"}");
    // The handle is gone once the connection was removed.
    EXPECT_TRUE(udptest::wait_until([&] { return sservice_delete(h) == -1; }, 2000));
}

TEST(ControlSession, RefusedLoginsEndWithTheirStatus)
{
    struct {
        bool prelogin;
        int code;
        bool hascode;
        int status;
    } cases[] = {
        {false, -4, true, 7}, {false, -5, true, 8}, {false, -3, true, 5}, {false, 12, true, 4},
        {false, -2, true, 6}, {false, -1, true, 5}, {false, 0, false, 5}, {true, -4, true, 7},
        {true, -2, true, 6},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.prelogin) + " " + std::to_string(c.code));
        CameraScript s;
        s.hascode = c.hascode;
        (c.prelogin ? s.preloginCode : s.loginCode) = c.code;
        FakeCamera cam(s);
        Owner owner;
        ASSERT_NE(connectTo(cam, owner, Options{}), nullptr);
        Event e = owner.waitConnect(0, 3000);
        EXPECT_EQ(e.status, c.status);
        auto ev = owner.events();
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_EQ(ev[0].kind, "close");
        EXPECT_TRUE(cam.messages("logout").empty());
        if (c.prelogin) {
            EXPECT_TRUE(cam.messages("login").empty());
        }
    }
}

TEST(ControlSession, SilentCameraEndsAtTheLoginTimeout)
{
    CameraScript s;
    s.answer = false;
    FakeCamera cam(s);
    Owner owner;
    Options o;
    o.connectTimeout = 1;
    uint64_t start = zd_tick_ms();
    ASSERT_NE(connectTo(cam, owner, o), nullptr);
    Event e = owner.waitConnect(0, 3000);
    EXPECT_EQ(e.status, 2);
    EXPECT_GE(e.at - start, 1000u);
    EXPECT_LE(e.at - start, 1500u);
    EXPECT_EQ(cam.messages("prelogin").size(), 1u);
    EXPECT_TRUE(cam.messages("logout").empty());
}

TEST(ControlSession, KeyThatIsNotOneVectorIsRefused)
{
    for (const char *key : {"QUJD", "QUJDREVGR0hJSktMTU5PUFFSUw==", "not base64 at all!"}) {
        SCOPED_TRACE(key);
        CameraScript s;
        s.preloginKeyText = key;
        FakeCamera cam(s);
        Owner owner;
        ASSERT_NE(connectTo(cam, owner, Options{}), nullptr);
        EXPECT_EQ(owner.waitConnect(0, 3000).status, 5);
        // The camera heard why, and no login was sent.
        auto r = cam.messages("prelogin_response");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].text, "{\"operation\":\"prelogin_response\",\"code\":-1,\"msg\":\"getdecrypt_key err\"}");
        EXPECT_TRUE(cam.messages("login").empty());
    }
}

TEST(ControlSession, HeartbeatChangeIsSentAndApplied)
{
    CameraScript s;
    s.answerHandshake = false;
    FakeCamera cam(s);
    Owner owner;
    void *h = connectTo(cam, owner, Options{});
    ASSERT_EQ(owner.waitConnect(0, 3000).status, 1);
    // 0 keeps the defaults rather than ending the connection.
    EXPECT_EQ(sservice_set_heartbeat_info(h, 0, 0), 0);
    ASSERT_TRUE(cam.waitFor("set_heartbeat_info", 2000));
    EXPECT_EQ(cam.messages("set_heartbeat_info")[0].text,
              "{\"operation\":\"set_heartbeat_info\", \"param\":{\"heartbeat_timeinterval\":5, "
              "\"heartbeat_timeoutcounts\":3}}");
    EXPECT_EQ(owner.waitConnect(1, 300).status, -1);
    // One second and a count of one: the silent camera is dropped quickly.
    uint64_t t = zd_tick_ms();
    EXPECT_EQ(sservice_set_heartbeat_info(h, 1, 1), 0);
    Event down = owner.waitConnect(1, 3000);
    EXPECT_EQ(down.status, 5);
    EXPECT_GE(down.at - t, 900u);
    EXPECT_EQ(sservice_set_heartbeat_info(reinterpret_cast<void *>(uintptr_t(0x7fffffff)), 5, 3), -1);
}

} // namespace
