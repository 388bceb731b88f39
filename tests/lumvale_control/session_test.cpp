// Login, heartbeats, time-outs and logout of client connections over the UDP
// transport on 127.0.0.1, against a scripted camera in a process of its own.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "control_support.h"
#include "camera_process.h"
#include "ss_control_client.h"
#include "sservice.h"
#include "udp_service_internal.h"
#include "udp_test_support.h"
#include "zd_tick.h"

namespace {

using namespace ctltest;

// How long an event may take on a busy machine; waits end as soon as it came.
constexpr int kEventMs = 10000;

// ServiceEnv deploys these sixteen bytes, and SecretsStayOutOfTheLog searches the log for the
// first eight characters of their hex form.
const Bytes kKey = {0xc1, 0x07, 0x5b, 0x92, 0x3e, 0xaa, 0x40, 0x18, 0x6d, 0xf2, 0x21, 0x84, 0x0b, 0x9c, 0x75, 0xe3};

// Brings the service up once for the whole test program, so the tests share one initialised
// service and one deployment.
class ServiceEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        // A network namespace belongs to a thread and is inherited by the threads it starts later,
        // so the switch has to come before sservice_init.
        udptest::enter_private_netns();
        deploy_ = new TempDeploy(kKey);
        // A failed init returns from SetUp here, so ss_control_install runs only on an initialised
        // service.
        ASSERT_EQ(sservice_init(), 0);
        ss_control_install();
    }
    void TearDown() override
    {
        // Reverse of SetUp: the service stops first, so the deployment outlives it.
        sservice_destroy();
        delete deploy_;
    }

private:
    // Owned by this class from SetUp to TearDown; null if SetUp did not get that far, which delete
    // accepts.
    TempDeploy *deploy_ = nullptr;
};

// Registered during static initialisation, before the tests run. googletest takes ownership of the
// environment and deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new ServiceEnv);

// One callback as it was recorded. For "open" and "close" the status and role are stored as 0 and
// carry no meaning.
struct Event {
    std::string kind; // "open", "connect", "close"
    // 1 is a successful login. The other values tell why the connection ended, for example 2 for
    // the login time-out, 3 for a local delete and 5 for silence.
    int status;
    int role;
    // The zd_tick_ms value at the moment the callback ran; the tests use differences between such
    // values, in milliseconds.
    uint64_t at;
};

// The owner of one connection: everything its events reported.
class Owner {
public:
    // The callbacks are static and find their Owner through the user pointer that connectTo put
    // into puserdata. An Owner must therefore live until its connection has sent its last event.
    static void onopen(void *, void *, void *user) { static_cast<Owner *>(user)->add({"open", 0, 0, zd_tick_ms()}); }
    static void onconnect(void *, void *, void *user, int status, int role)
    {
        static_cast<Owner *>(user)->add({"connect", status, role, zd_tick_ms()});
    }
    static void onclose(void *, void *, void *user) { static_cast<Owner *>(user)->add({"close", 0, 0, zd_tick_ms()}); }

    // Returns a copy made under the lock, so a test can walk through it while callbacks go on
    // appending.
    std::vector<Event> events()
    {
        std::lock_guard<std::mutex> g(m_);
        return events_;
    }
    // The n-th onconnect (0 first) within ms; status -1 when none came.
    Event waitConnect(size_t n, int ms)
    {
        // The condition is checked before sleeping, so an onconnect that has already come is
        // returned at once. With a short ms, a status of -1 serves the tests as proof that no
        // further onconnect came.
        std::unique_lock<std::mutex> g(m_);
        cv_.wait_for(g, std::chrono::milliseconds(ms), [&] { return connects() > n; });
        // Counts past earlier connects. For n = 1 the first one compares 0 with 1 and moves seen
        // to 1, and the second compares 1 with 1 and is returned.
        size_t seen = 0;
        for (auto &e : events_)
            if (e.kind == "connect" && seen++ == n)
                return e;
        return {"none", -1, 0, 0};
    }

private:
    // Call with m_ held. It takes no lock itself, because waitConnect runs it under m_ and a
    // std::mutex cannot be locked twice by one thread.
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

// Connection settings, with times in seconds. The defaults allow 5 * 3 = 15 seconds of silence and
// 5 seconds for the login.
struct Options {
    int version = 2;
    int interval = 5;
    int counts = 3;
    int connectTimeout = 5;
};

// Opens a client connection to the scripted camera and returns the handle from sservice_connect.
// It does not wait for the login; callers do that with owner.waitConnect(0, ...).
void *connectTo(CameraProcess &cam, Owner &owner, const Options &o)
{
    streams_serverconf c;
    // Fields that are not set below reach sservice_connect as zero; the same goes for the
    // callbacks in ev.
    memset(&c, 0, sizeof c);
    c.servertype = SS_SERVERTYPE_UDP_CLIENT;
    // The same 3 is expected back as the role in a successful onconnect.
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

// Reads param.sessionid from a message. Text that does not parse, or has no such number, gives 0,
// since the cJSON lookups and cJSON_Delete accept null.
uint32_t sessionIdOf(const CameraMsg &m)
{
    cJSON *j = cJSON_Parse(m.text.c_str());
    const cJSON *s = cJSON_GetObjectItem(cJSON_GetObjectItem(j, "param"), "sessionid");
    // Copied out before cJSON_Delete, because s points into the tree that is freed there.
    uint32_t id = cJSON_IsNumber(s) ? uint32_t(s->valuedouble) : 0;
    cJSON_Delete(j);
    return id;
}

// A logged-in connection to a camera with the default script.
struct LoggedIn {
    // Waits for the first onconnect but does not judge it. Tests have to check up.status
    // themselves, because a fatal assertion cannot be used in a constructor.
    explicit LoggedIn(const CameraScript &s = CameraScript{}, const Options &o = Options{}) : cam(s)
    {
        h = connectTo(cam, owner, o);
        up = owner.waitConnect(0, kEventMs);
    }
    ~LoggedIn()
    {
        // Tests may have deleted the handle or lost the connection already; the call then has
        // nothing left to close.
        sservice_delete(h);
        // The closing onconnect is the second one. Waiting for it keeps owner alive while the
        // connection still reports to it, and returns at once if the event was already recorded.
        owner.waitConnect(1, kEventMs);
    }
    // Declared first so that the camera exists when the constructor asks for its port, and is
    // still there when owner is destroyed.
    CameraProcess cam;
    Owner owner;
    void *h = nullptr;
    Event up;
};

TEST(ControlSession, Version2LogsInWithPreloginFirst)
{
    CameraScript s;
    CameraProcess cam(s);
    Owner owner;
    void *h = connectTo(cam, owner, Options{});
    ASSERT_NE(h, nullptr);
    Event e = owner.waitConnect(0, kEventMs);
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.role, 3);
    // onconnect runs on the client's side, while the message list comes from the camera's process,
    // so the test waits until the login has shown up there too.
    ASSERT_TRUE(cam.waitFor("login", kEventMs));
    auto all = cam.messages();
    ASSERT_GE(all.size(), 2u);
    EXPECT_EQ(all[0].op, "prelogin");
    EXPECT_EQ(all[1].op, "login");
    EXPECT_TRUE(all[0].viaKcp);
    // Both carry the same id, with the version in bits 16 to 23.
    uint32_t id = sessionIdOf(all[0]);
    // The low 16 bits start at 4096, or 0x1000, so version 2 gives ids from 0x21000 to 0x2FFFF.
    EXPECT_GE(id, 0x21000u);
    EXPECT_LE(id, 0x2FFFFu);
    EXPECT_EQ(sessionIdOf(all[1]), id);
    // The camera read the credentials under the shared packet key.
    EXPECT_TRUE(udptest::wait_until([&] { return !cam.user().empty(); }, kEventMs));
    EXPECT_EQ(cam.user(), "operator");
    EXPECT_EQ(cam.password(), "line-7-secret");
    // onopen came just before the success.
    auto ev = owner.events();
    ASSERT_GE(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, "open");
    EXPECT_EQ(ev[1].kind, "connect");
    sservice_delete(h);
    // Lets the closing event arrive before the local owner goes out of scope.
    owner.waitConnect(1, kEventMs);
}

// Holds a connection's creation up while its node is already visible to the
// transport's threads, until the camera hears a prelogin or a while passed.
CameraProcess *g_heldCamera = nullptr;

// Does nothing while no camera is set. Otherwise it returns on the first prelogin, or after 300 ms
// without one, so creation is delayed but not blocked for good.
void holdCreation(uint32_t)
{
    if (g_heldCamera)
        g_heldCamera->waitFor("prelogin", 300);
}

TEST(ControlSession, Version2PreloginTravelsInKcpWhenCreationIsSlow)
{
    CameraScript s;
    CameraProcess cam(s);
    Owner owner;
    // The camera is set before the hook and cleared after it, so the hook does not run with a
    // pointer to a camera that is gone.
    g_heldCamera = &cam;
    udp_service_client_added_hook = holdCreation;
    void *h = connectTo(cam, owner, Options{});
    udp_service_client_added_hook = nullptr;
    g_heldCamera = nullptr;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(owner.waitConnect(0, kEventMs).status, 1);
    EXPECT_TRUE(cam.waitFor("login", kEventMs));
    auto all = cam.messages();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all[0].op, "prelogin");
    // A prelogin sent while creation was still held up would have to show here as not carried by
    // KCP.
    EXPECT_TRUE(all[0].viaKcp);
    sservice_delete(h);
    EXPECT_EQ(owner.waitConnect(1, kEventMs).status, 3);
}

TEST(ControlSession, Version1LogsInPlainThenMovesToItsSession)
{
    CameraScript s;
    s.version = 1;
    // The id the camera names in its login answer; it differs from the one the client puts into
    // its login.
    s.sessionid = 0x7A3C51;
    CameraProcess cam(s);
    Owner owner;
    Options o;
    o.version = 1;
    // Brings the first heartbeat after about one second instead of the default five.
    o.interval = 1;
    void *h = connectTo(cam, owner, o);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(owner.waitConnect(0, kEventMs).status, 1);
    ASSERT_TRUE(cam.waitFor("login", kEventMs));
    auto all = cam.messages();
    ASSERT_GE(all.size(), 1u);
    EXPECT_EQ(all[0].op, "login");
    EXPECT_FALSE(all[0].viaKcp);
    // Before the answer the client uses an id of its own, with version 1 in bits 16 to 23.
    EXPECT_EQ(sessionIdOf(all[0]) & 0xFF0000u, 0x10000u);
    EXPECT_TRUE(cam.messages("prelogin").empty());
    // The heartbeat after the login travels in the session the answer named.
    ASSERT_TRUE(cam.waitFor("handshake", kEventMs));
    EXPECT_TRUE(cam.messages("handshake")[0].viaKcp);
    sservice_delete(h);
    owner.waitConnect(1, kEventMs);
}

TEST(ControlSession, HeartbeatsGoOutEveryInterval)
{
    Options o;
    o.interval = 1;
    LoggedIn c(CameraScript{}, o);
    ASSERT_EQ(c.up.status, 1);
    // Three heartbeats give two gaps to measure below, besides the one from the login to the
    // first.
    ASSERT_TRUE(c.cam.waitFor("handshake", kEventMs, 3));
    auto hb = c.cam.messages("handshake");
    // Never early; late only by what a busy machine adds, far below the
    // 5-second default.
    EXPECT_GE(hb[0].at - c.up.at, 900u);
    for (size_t i = 1; i < hb.size(); ++i) {
        EXPECT_GE(hb[i].at - hb[i - 1].at, 900u);
        EXPECT_LE(hb[i].at - hb[i - 1].at, 4000u);
    }
    // The camera answers, so the connection stays.
    EXPECT_EQ(c.owner.waitConnect(1, 10).status, -1);
}

TEST(ControlSession, SilenceClosesWithTheTimeoutStatus)
{
    CameraScript s;
    s.silentAfterLogin = true;
    CameraProcess cam(s);
    Owner owner;
    Options o;
    o.interval = 1;
    // Differs from the default of three, so the measured time shows that the given count is used.
    o.counts = 4;
    void *h = connectTo(cam, owner, o);
    ASSERT_NE(h, nullptr);
    Event up = owner.waitConnect(0, kEventMs);
    ASSERT_EQ(up.status, 1);
    Event down = owner.waitConnect(1, 2 * kEventMs);
    EXPECT_EQ(down.status, 5);
    // Silence is measured from the last received message, the login answer:
    // four intervals, not the default three, and far from the default 15 s.
    EXPECT_GE(down.at - up.at, 3900u);
    EXPECT_LE(down.at - up.at, 10000u);
    auto ev = owner.events();
    // The last event is the closing onconnect, so the one before it must be onclose.
    EXPECT_EQ(ev[ev.size() - 2].kind, "close");
    // No logout for a connection that was lost; heartbeats went out until then.
    EXPECT_TRUE(cam.messages("logout").empty());
    EXPECT_GE(cam.messages("handshake").size(), 1u);
}

TEST(ControlSession, LocalDeleteSendsLogout)
{
    LoggedIn c;
    ASSERT_EQ(c.up.status, 1);
    // 0 means that the delete was accepted; the end itself is reported later through onconnect
    // with status 3.
    EXPECT_EQ(sservice_delete(c.h), 0);
    EXPECT_EQ(c.owner.waitConnect(1, kEventMs).status, 3);
    EXPECT_TRUE(c.cam.waitFor("logout", kEventMs));
    EXPECT_EQ(c.cam.messages("logout")[0].text, "{\"operation\":\"logout\"}");
    // The handle is gone once the connection was removed.
    EXPECT_TRUE(udptest::wait_until([&] { return sservice_delete(c.h) == -1; }, kEventMs));
}

TEST(ControlSession, RefusedLoginsEndWithTheirStatus)
{
    // Each row names the refused step, the code in the answer, whether the answer has a code at
    // all, and the status the owner must get. Without a code the status is 5, even though the row
    // holds 0.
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
        CameraProcess cam(s);
        Owner owner;
        ASSERT_NE(connectTo(cam, owner, Options{}), nullptr);
        Event e = owner.waitConnect(0, kEventMs);
        EXPECT_EQ(e.status, c.status);
        auto ev = owner.events();
        // Just onclose and then onconnect: a refused login brings no onopen.
        ASSERT_EQ(ev.size(), 2u);
        EXPECT_EQ(ev[0].kind, "close");
        EXPECT_TRUE(cam.messages("logout").empty());
        // A refused prelogin must stop the exchange before the credentials are sent.
        if (c.prelogin) {
            EXPECT_TRUE(cam.messages("login").empty());
        }
    }
}

TEST(ControlSession, SilentCameraEndsAtTheLoginTimeout)
{
    CameraScript s;
    s.answer = false;
    CameraProcess cam(s);
    Owner owner;
    Options o;
    o.connectTimeout = 1;
    // Taken before the connection is made, so the measured time cannot come out shorter than the
    // real wait.
    uint64_t start = zd_tick_ms();
    ASSERT_NE(connectTo(cam, owner, o), nullptr);
    Event e = owner.waitConnect(0, kEventMs);
    EXPECT_EQ(e.status, 2);
    // Never early; far from the 15-s silence that would end it otherwise.
    EXPECT_GE(e.at - start, 1000u);
    EXPECT_LE(e.at - start, 5000u);
    ASSERT_TRUE(cam.waitFor("prelogin", kEventMs));
    // The unanswered prelogin reaches the camera once; it is not repeated while the login time
    // runs.
    EXPECT_EQ(cam.messages("prelogin").size(), 1u);
    EXPECT_TRUE(cam.messages("logout").empty());
}

TEST(ControlSession, KeyThatIsNotOneVectorIsRefused)
{
    // By its length the first text holds 3 bytes and the second 19, and the third is not base64.
    // The three cases must end alike.
    for (const char *key : {"QUJD", "QUJDREVGR0hJSktMTU5PUFFSUw==", "not base64 at all!"}) {
        SCOPED_TRACE(key);
        CameraScript s;
        s.preloginKeyText = key;
        CameraProcess cam(s);
        Owner owner;
        ASSERT_NE(connectTo(cam, owner, Options{}), nullptr);
        EXPECT_EQ(owner.waitConnect(0, kEventMs).status, 5);
        // The camera heard why, and no login was sent.
        ASSERT_TRUE(cam.waitFor("prelogin_response", kEventMs));
        auto r = cam.messages("prelogin_response");
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0].text, "{\"operation\":\"prelogin_response\",\"code\":-1,\"msg\":\"getdecrypt_key err\"}");
        EXPECT_TRUE(cam.messages("login").empty());
    }
}

TEST(ControlSession, HeartbeatChangeIsSentAndApplied)
{
    CameraScript s;
    // Unanswered heartbeats let the silence grow, which the second change below depends on.
    s.answerHandshake = false;
    LoggedIn c(s);
    ASSERT_EQ(c.up.status, 1);
    CameraProcess &cam = c.cam;
    Owner &owner = c.owner;
    void *h = c.h;
    // 0 keeps the defaults rather than ending the connection.
    EXPECT_EQ(sservice_set_heartbeat_info(h, 0, 0), 0);
    ASSERT_TRUE(cam.waitFor("set_heartbeat_info", kEventMs));
    EXPECT_EQ(cam.messages("set_heartbeat_info")[0].text,
              "{\"operation\":\"set_heartbeat_info\", \"param\":{\"heartbeat_timeinterval\":5, "
              "\"heartbeat_timeoutcounts\":3}}");
    // A literal interval of 0 would end the silent connection almost at once; 300 ms without a
    // second onconnect shows that it did not.
    EXPECT_EQ(owner.waitConnect(1, 300).status, -1);
    // One second and a count of one: the silent camera is dropped quickly.
    uint64_t t = zd_tick_ms();
    EXPECT_EQ(sservice_set_heartbeat_info(h, 1, 1), 0);
    Event down = owner.waitConnect(1, kEventMs);
    EXPECT_EQ(down.status, 5);
    // 1 s times a count of 1 gives 1000 ms, less 100 ms of tolerance.
    EXPECT_GE(down.at - t, 900u);
    // A handle that belongs to no connection is refused with -1.
    EXPECT_EQ(sservice_set_heartbeat_info(reinterpret_cast<void *>(uintptr_t(0x7fffffff)), 5, 3), -1);
}

TEST(ControlSession, ClientAnswersTheCamerasDebugQuery)
{
    LoggedIn c;
    ASSERT_EQ(c.up.status, 1);
    // This is 2^52 + 1, which a double still holds exactly. Printed with 15 digits it would come
    // back as 4503599627370500.
    c.cam.post("{\"operation\":\"get_debuginfo_info\", \"timestamp\":4503599627370497}");
    ASSERT_TRUE(c.cam.waitFor("set_debuginfo_info", kEventMs));
    std::string text = c.cam.messages("set_debuginfo_info")[0].text;
    // The timestamp comes back as the same integer.
    EXPECT_NE(text.find("\"timestamp\":4503599627370497,"), std::string::npos) << text;
    cJSON *j = cJSON_Parse(text.c_str());
    ASSERT_NE(j, nullptr);
    // Compares the first eight characters; what follows them is free to change.
    EXPECT_EQ(std::string(cJSON_GetObjectItem(j, "version")->valuestring).substr(0, 8), "V1.1.8_B");
    const cJSON *sys = cJSON_GetObjectItem(j, "system_info");
    for (const char *k : {"openmempool", "max_mem_size", "connect_mem_size", "realconnect_mem_size",
                          "allmax_connect_counts", "max_malloc_mem_size", "used_mem_size", "used_mem_data_size"})
        EXPECT_TRUE(cJSON_IsNumber(cJSON_GetObjectItem(sys, k))) << k;
    const cJSON *svc = cJSON_GetObjectItem(j, "service_info");
    EXPECT_TRUE(cJSON_IsArray(svc));
    EXPECT_EQ(cJSON_GetArraySize(svc), 0);
    cJSON_Delete(j);

    // With a source of services, their list goes into the answer.
    ss_control_set_service_info_source([]() -> void * {
        cJSON *a = cJSON_CreateArray();
        cJSON *o = cJSON_CreateObject();
        cJSON_AddNumberToObject(o, "servertype", 3);
        cJSON_AddItemToArray(a, o);
        return a;
    });
    c.cam.post("{\"operation\":\"get_debuginfo_info\", \"timestamp\":5}");
    // The first answer is still in the camera's list, so the test waits for two and reads index 1.
    ASSERT_TRUE(c.cam.waitFor("set_debuginfo_info", kEventMs, 2));
    // The source is global to the process; left in place, it would still be set for the tests that
    // follow.
    ss_control_set_service_info_source(nullptr);
    EXPECT_NE(c.cam.messages("set_debuginfo_info")[1].text.find("\"service_info\":[{\"servertype\":3}]"),
              std::string::npos);
}

// Guards the two variables below, which the callback writes while the test polls them.
std::mutex g_debugMutex;
std::string g_debugText;
void *g_debugUser = nullptr;

// Stores the text of the answer and the user pointer. The printed string belongs to this function
// and is freed here; the json tree is not.
void onDebug(void *user, void *json)
{
    char *t = cJSON_PrintUnformatted(static_cast<cJSON *>(json));
    std::lock_guard<std::mutex> g(g_debugMutex);
    g_debugText = t;
    g_debugUser = user;
    cJSON_free(t);
}

TEST(ControlSession, DebugAnswerReachesTheCallback)
{
    LoggedIn c;
    ASSERT_EQ(c.up.status, 1);
    // Only its address counts: the callback must hand back the same pointer.
    int tag = 0;
    EXPECT_EQ(sservice_get_service_debuginfo(c.h, &tag, onDebug), 0);
    ASSERT_TRUE(c.cam.waitFor("get_debuginfo_info", kEventMs));
    EXPECT_TRUE(udptest::wait_until([] {
        std::lock_guard<std::mutex> g(g_debugMutex);
        return !g_debugText.empty();
    }));
    // Locked only after the wait, since the polling function takes the same mutex and would
    // deadlock if it were already held.
    std::lock_guard<std::mutex> g(g_debugMutex);
    EXPECT_EQ(g_debugUser, &tag);
    EXPECT_NE(g_debugText.find("\"version\":\"cam\""), std::string::npos);
    EXPECT_EQ(sservice_get_service_debuginfo(reinterpret_cast<void *>(uintptr_t(0x7ffffffe)), &tag, onDebug), -1);
}

TEST(ControlSession, ClientRefusesALoginFromThePeer)
{
    // A new connection for each operation, because the first refusal already ends the one it was
    // sent on.
    for (const char *op : {"login", "prelogin"}) {
        SCOPED_TRACE(op);
        LoggedIn c;
        ASSERT_EQ(c.up.status, 1);
        c.cam.post(std::string("{\"operation\":\"") + op + "\"}");
        EXPECT_EQ(c.owner.waitConnect(1, kEventMs).status, 5);
        // The reply is named after the request, so "login" is answered by "login_response" with
        // code -1.
        std::string reply = std::string(op) + "_response";
        ASSERT_TRUE(c.cam.waitFor(reply, kEventMs));
        EXPECT_EQ(c.cam.messages(reply)[0].text,
                  "{\"operation\":\"" + reply + "\",\"code\":-1,\"msg\":\"internal err\"}");
    }
}

TEST(ControlSession, HostileMessagesLeaveTheConnectionUp)
{
    Options o;
    o.interval = 1;
    LoggedIn c(CameraScript{}, o);
    ASSERT_EQ(c.up.status, 1);
    for (const char *m : {"not json", "[1,2]", "{\"operation\":5}", "{\"operation\":\"reboot\"}",
                          "{\"operation\":\"login_response\",\"code\":-4,\"msg\":\"late\"}",
                          "{\"operation\":\"prelogin_response\",\"code\":0,\"encryptionkey\":\"QUJD\"}",
                          "{\"operation\":\"openclose_streamchannel\", \"param\":{\"channel\":9}}",
                          "{\"operation\":\"openclose_streamchannel_res\", \"code\":3}",
                          "{\"operation\":\"get_debuginfo_info\", \"timestamp\":\"now\"}",
                          "{\"operation\":\"set_heartbeat_info\", \"param\":{\"heartbeat_timeinterval\":0}}",
                          "{\"operation\":\"logout\"}"})
        c.cam.post(m);
    // Heartbeats go on and nothing ends the connection.
    size_t before = c.cam.messages("handshake").size();
    ASSERT_TRUE(c.cam.waitFor("handshake", kEventMs, before + 2));
    EXPECT_EQ(c.owner.waitConnect(1, 10).status, -1);
    // The debug query with a text as timestamp gets no answer.
    EXPECT_TRUE(c.cam.messages("set_debuginfo_info").empty());
    EXPECT_TRUE(c.cam.messages("login_response").empty());
}

} // namespace

namespace {

TEST(ControlSession, SecretsStayOutOfTheLog)
{
    // Created before the connections, so that their whole life is captured.
    LogCapture log;
    {
        CameraScript s;
        s.loginCode = -4;
        CameraProcess cam(s);
        Owner owner;
        ASSERT_NE(connectTo(cam, owner, Options{}), nullptr);
        EXPECT_EQ(owner.waitConnect(0, kEventMs).status, 7);
    }
    {
        // A successful login is needed as well as the refused one, since the two take different
        // paths through the logging code. The block ends the connection before the log is read.
        LoggedIn c;
        ASSERT_EQ(c.up.status, 1);
    }
    // These two lines must be present; they also show that the capture worked, without which the
    // searches below would pass on an empty log.
    EXPECT_TRUE(log.contains("login_toresponse fail code = -4 msg = refused"));
    EXPECT_TRUE(log.contains("sservice_check_prev_close"));
    for (auto &l : log.lines()) {
        EXPECT_EQ(l.find("line-7-secret"), std::string::npos) << l;
        // Eight hex characters are searched for rather than the full key, so a key that was logged
        // in part is found too.
        EXPECT_EQ(l.find(hex(kKey).substr(0, 8)), std::string::npos) << l;
    }
}

TEST(ControlSession, LoginThatCannotBeBuiltEndsAtTheLoginTimeout)
{
    // A deployment without the packet key: the credentials cannot be encrypted.
    std::string keep = getenv("ZENDREL_DEPLOY_CONF") ? getenv("ZENDREL_DEPLOY_CONF") : "";
    CameraScript s;
    s.version = 1;
    CameraProcess cam(s);
    Owner owner;
    Options o;
    // Version 1 has no prelogin, so the login with its credentials would be the first message the
    // camera hears.
    o.version = 1;
    o.connectTimeout = 1;
    {
        // Has to stay in place until the connection has ended, hence the wait inside the same
        // block.
        vukt::DeployFile noKey("passwordKey=00112233445566778899aabbccddeeff\n");
        ASSERT_NE(connectTo(cam, owner, o), nullptr);
        EXPECT_EQ(owner.waitConnect(0, kEventMs).status, 2);
    }
    // Puts the earlier deployment back for the tests that follow.
    setenv("ZENDREL_DEPLOY_CONF", keep.c_str(), 1);
    // The login that could not be built was not sent in some other form: the camera heard nothing.
    EXPECT_TRUE(cam.messages().empty());
}

} // namespace
