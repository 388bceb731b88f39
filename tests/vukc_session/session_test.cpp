// Sessions: connect checks and results, losses and disconnects reported
// once, heartbeat changes, release and a second init, recycled records.
#include "session_env.h"
#include "vukc_lifecycle.h"
#include "vukc_msg_header.h"
#include "vukc_request_engine.h"
#include "vukc_session.h"

using namespace vukt;

namespace {

int tag = 7; // any address serves as the caller's user pointer

// Sends a request with no body and VUK_REQ_TIMEOUT_NONE, so its result tells about the checks and
// the send alone and the fake need not answer.
int ping(void *session)
{
    return _vukc_send_req_recv_rsp(session, 0, 0x10181000, 0, 0, nullptr, 0, VUK_REQ_TIMEOUT_NONE, nullptr,
                                   nullptr);
}

} // namespace

TEST_F(SessionTest, ConnectArgumentChecksInOrder)
{
    // Each case spoils a valid record and names the result and the one log line expected. The case
    // that spoils two fields shows by its log line which check comes first.
    struct Case {
        const char *what;
        void (*change)(vukc_connect_param_s &);
        bool nullSession;
        int rc;
        const char *log;
    } cases[] = {
        {"null session", [](vukc_connect_param_s &) {}, true, VUK_ERR_INVALID_PARAM, "session is null"},
        {"low version 3", [](vukc_connect_param_s &p) { p.version = 0x00010003; }, false, VUK_ERR_INVALID_PARAM,
         "version 10003 is invalid"},
        {"low version wins over empty user",
         [](vukc_connect_param_s &p) {
             // Two faults at once: the version must be the one reported.
             p.version = 3;
             p.username[0] = 0;
         },
         false, VUK_ERR_INVALID_PARAM, "version 3 is invalid"},
        {"empty user", [](vukc_connect_param_s &p) { p.username[0] = 0; }, false, VUK_ERR_INVALID_PARAM,
         "username is null"},
        {"user of 32", [](vukc_connect_param_s &p) { std::memset(p.username, 'u', 32); }, false,
         VUK_ERR_INVALID_DATA_LEN, "username is too long, limit 31 bytes"},
        {"empty password", [](vukc_connect_param_s &p) { p.password[0] = 0; }, false, VUK_ERR_INVALID_PARAM,
         "password is null"},
        {"password of 32", [](vukc_connect_param_s &p) { std::memset(p.password, 'p', 32); }, false,
         VUK_ERR_INVALID_DATA_LEN, "password is too long, limit 31 bytes"},
        {"extend data of 257", [](vukc_connect_param_s &p) { p.extend_data_len = 257; }, false,
         VUK_ERR_INVALID_DATA_LEN, "extend data is too long, limit 256 bytes"},
        {"high version 3", [](vukc_connect_param_s &p) { p.version = 0x00030001; }, false, VUK_ERR_INVALID_PARAM,
         "version 30001 is invalid"},
        {"three dotted numbers", [](vukc_connect_param_s &p) { std::strcpy(p.server_ip, "10.0.1"); }, false,
         VUK_ERR_INVALID_PARAM, "ip is invalid"},
        {"name instead of address", [](vukc_connect_param_s &p) { std::strcpy(p.server_ip, "camera.local"); },
         false, VUK_ERR_INVALID_PARAM, "ip is invalid"},
        {"negative port", [](vukc_connect_param_s &p) { p.server_port = -1; }, false, VUK_ERR_INVALID_PARAM,
         "invalid login data"},
    };
    const uint32_t idle = vuk_client_idle_count();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        cap.clear();
        vukc_connect_param_s p = connectRecord();
        c.change(p);
        // Starts non-null, so the null seen afterwards was written by the refused connect.
        void *h = &tag;
        EXPECT_EQ(c.rc, vukc_connect(&p, c.nullSession ? nullptr : &h));
        EXPECT_EQ(1, cap.count(c.log));
        if (!c.nullSession) {
            EXPECT_EQ(nullptr, h);
        }
    }
    cap.clear();
    void *h = &tag;
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vukc_connect(nullptr, &h));
    EXPECT_EQ(1, cap.count("param is null"));
    EXPECT_EQ(nullptr, h);
    EXPECT_TRUE(fake.conns().empty()) << "no connection may be attempted";
    EXPECT_EQ(idle, vuk_client_idle_count());
}

TEST_F(SessionTest, LimitsAreInclusiveAndDefaultsWrittenBack)
{
    fake.answer = VUK_TRANSPORT_ST_LOGGED_IN;
    vukc_connect_param_s p = connectRecord();
    // The record starts zeroed, so byte 32 stays the terminator after 31 letters.
    std::memset(p.username, 'u', 31);
    std::memset(p.password, 'p', 31);
    uint8_t extra[256] = {1, 2, 3};
    p.extend_data = extra;
    p.extend_data_len = 256;
    // Zero asks for the default; the connect writes the value used into the caller's record, and
    // the same values must reach the transport.
    p.timeout = 0;
    p.server_port = 0;
    void *h = nullptr;
    ASSERT_EQ(VUK_OK, vukc_connect(&p, &h));
    EXPECT_EQ(9101, p.server_port);
    EXPECT_EQ(5u, p.timeout);
    EXPECT_EQ(5u, p.heartbeat_interval);
    EXPECT_EQ(3u, p.heartbeat_timeout);

    auto conf = fake.conns().at(0);
    EXPECT_EQ(VUK_TRANSPORT_SERVER_UDP_CLIENT, conf.servertype);
    EXPECT_EQ(int(VUK_ROLE_PC), conf.role);
    EXPECT_EQ(0x0100007fu, conf.ip);
    EXPECT_EQ(9101, conf.port);
    EXPECT_EQ(std::string(31, 'u'), conf.username);
    EXPECT_EQ(std::string(31, 'p'), conf.password);
    EXPECT_EQ(256, conf.login_data_len);
    EXPECT_EQ(0, std::memcmp(extra, conf.login_data, 256));
    EXPECT_EQ(5, conf.connect_timeout_s);
    EXPECT_EQ(5, conf.heartbeat_interval_s);
    EXPECT_EQ(3, conf.heartbeat_count);
    EXPECT_EQ(2, conf.login_version);
    // The transport gets the session handle as its user pointer, the same value the caller holds.
    EXPECT_EQ(h, conf.conn_user);
    EXPECT_EQ(0x00020001u, vuk_client_get_connect_version(h));
    EXPECT_EQ(0, cap.count("secret")) << "no password in the log";
}

TEST_F(SessionTest, LoginStatusesBecomeConnectResults)
{
    // Pairs a login status with the result the caller must get. 42 is a status with no constant in
    // this table and ends as a time-out.
    struct Case {
        int status;
        int rc;
    } cases[] = {
        {VUK_TRANSPORT_ST_LOGGED_IN, VUK_OK},
        {VUK_TRANSPORT_ST_LOGIN_TIMEOUT, VUK_ERR_TIMEOUT},
        {VUK_TRANSPORT_ST_REFUSED, VUK_ERR_CONN_PASSIVE_CLOSE},
        {VUK_TRANSPORT_ST_LOST, VUK_ERR_CONN_ABNORMAL_CLOSE},
        {VUK_TRANSPORT_ST_TOO_MANY, VUK_ERR_CONN_EXCEED_MAX},
        {VUK_TRANSPORT_ST_BAD_CREDENTIALS, VUK_ERR_AUTHORIZE_FAIL},
        {VUK_TRANSPORT_ST_AUTH_FAILED, VUK_ERR_DEVICE_UPGRADING},
        {42, VUK_ERR_TIMEOUT},
    };
    // Both passes must agree: the answer may come while the connect is waiting, or before the
    // transport's connect call has even returned.
    for (bool sync : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.status) + (sync ? " inside connect" : " later"));
            const uint32_t idle = vuk_client_idle_count();
            const size_t closes = fake.closes().size();
            fake.answer = c.status;
            fake.sync = sync;
            vukc_connect_param_s p = connectRecord(&tag);
            void *h = &tag;
            EXPECT_EQ(c.rc, vukc_connect(&p, &h));
            if (c.rc == VUK_OK) {
                EXPECT_NE(nullptr, h);
                EXPECT_EQ(idle - 1, vuk_client_idle_count());
                vukc_disconnect(h);
                // The close is reported from another thread; that must be over before the idle
                // count is read.
                fake.joinAll();
            } else {
                EXPECT_EQ(nullptr, h);
                EXPECT_EQ(closes, fake.closes().size()) << "the transport ended it already";
            }
            EXPECT_EQ(idle, vuk_client_idle_count());
        }
    }
    // Only the disconnects of the two good connections were reported.
    auto calls = cap.calls();
    // One good status in each of two passes. A failed connect tells its caller by its result
    // alone, with no callback.
    ASSERT_EQ(2u, calls.size());
    for (auto &c : calls)
        EXPECT_EQ(VUK_ERR_CONN_ACTIVE_CLOSE, c.status);
}

TEST_F(SessionTest, SilentCameraTimesOutAndIsClosedOnce)
{
    const uint32_t idle = vuk_client_idle_count();
    // No answer is set on the fake, so the connect ends on its own time-out.
    vukc_connect_param_s p = connectRecord(&tag);
    void *h = &tag;
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(VUK_ERR_TIMEOUT, vukc_connect(&p, &h));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The wait is the login time-out and half a second: never shorter, and
    // far from the next whole second of a wrong bound.
    EXPECT_GE(ms, 1500);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(1, cap.count("recv no connect response"));
    void *conn = lastConn();
    // The transport has not ended this connection, so the library must close it itself, unlike
    // after a refused login.
    ASSERT_EQ(1u, fake.closes().size());
    EXPECT_EQ(conn, fake.closes()[0]);
    EXPECT_EQ(idle, vuk_client_idle_count());

    // The close, and a login answer that comes too late, change nothing.
    fake.joinAll();
    // The session behind conn has given its record back already; a late status must neither return
    // it twice nor revive it.
    fake.status(conn, VUK_TRANSPORT_ST_LOGGED_IN);
    fake.status(conn, VUK_TRANSPORT_ST_LOST);
    EXPECT_EQ(idle, vuk_client_idle_count());
    EXPECT_TRUE(cap.calls().empty());
}

TEST_F(SessionTest, LossIsReportedOnce)
{
    void *h = connect(&tag);
    void *conn = lastConn();
    const uint32_t idle = vuk_client_idle_count();
    // Only the first status ends the session; the other two find it gone.
    fake.status(conn, VUK_TRANSPORT_ST_LOST);
    fake.status(conn, VUK_TRANSPORT_ST_LOST);
    fake.status(conn, VUK_TRANSPORT_ST_LOCAL_CLOSE);
    auto calls = cap.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(h, calls[0].session);
    EXPECT_EQ(VUK_ERR_CONN_ABNORMAL_CLOSE, calls[0].status);
    EXPECT_EQ(&tag, calls[0].userdata);
    EXPECT_EQ(idle + 1, vuk_client_idle_count());
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, ping(h));
    EXPECT_EQ(0u, vuk_client_get_connect_version(h));
}

TEST_F(SessionTest, DisconnectIsReportedOnceWith116)
{
    void *h = connect(&tag);
    void *conn = lastConn();
    cap.clear();
    vukc_disconnect(h);
    EXPECT_EQ(1, cap.count("ready to disconnect"));
    ASSERT_EQ(1u, fake.closes().size());
    EXPECT_EQ(conn, fake.closes()[0]);
    // The report comes from another thread, hence the polling. The join after it lets a second
    // report arrive, so that the count of one means something.
    ASSERT_TRUE(eventually([&] { return !cap.calls().empty(); }));
    fake.joinAll();
    auto calls = cap.calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(h, calls[0].session);
    EXPECT_EQ(VUK_ERR_CONN_ACTIVE_CLOSE, calls[0].status);
    EXPECT_EQ(&tag, calls[0].userdata);

    vukc_disconnect(h);
    EXPECT_EQ(1, cap.count("is not running"));
    EXPECT_EQ(1u, fake.closes().size());
    vukc_disconnect(nullptr);
    EXPECT_EQ(1, cap.count("session is null"));
}

TEST_F(SessionTest, RecycledRecordIsNotReachableByTheOldHandle)
{
    void *a = connect(&tag);
    // The loss gives the record back, so the next connect can reuse it. The two handles must
    // differ all the same, or a late call with the old one would act on the new session.
    fake.status(lastConn(), VUK_TRANSPORT_ST_LOST);
    void *b = connect();
    void *connB = lastConn();
    EXPECT_NE(a, b);
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, ping(a));
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, vukc_set_heartbeat_param(a, 7, 4));
    vukc_disconnect(a);
    // A loss adds no close, so an entry here could only be the connection of session b.
    EXPECT_TRUE(fake.closes().empty());
    EXPECT_EQ(VUK_OK, ping(b));
    auto frames = fake.frames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(connB, frames[0].conn);
    // A garbage handle is never dereferenced.
    int junk = 0;
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, ping(&junk));
}

TEST_F(SessionTest, HeartbeatChecks)
{
    void *h = connect();
    cap.clear();
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, vukc_set_heartbeat_param(nullptr, 7, 4));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vukc_set_heartbeat_param(h, 0, 4));
    EXPECT_EQ(1, cap.count("invalid interval 0"));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vukc_set_heartbeat_param(h, 7, 0));
    EXPECT_EQ(1, cap.count("invalid timeout 0"));
    EXPECT_TRUE(fake.heartbeats().empty());
    // Two different numbers, so that a swap of interval and count would show.
    EXPECT_EQ(VUK_OK, vukc_set_heartbeat_param(h, 7, 4));
    auto hb = fake.heartbeats();
    ASSERT_EQ(1u, hb.size());
    EXPECT_EQ(lastConn(), hb[0].conn);
    EXPECT_EQ(7, hb[0].interval);
    EXPECT_EQ(4, hb[0].count);
}

TEST_F(SessionTest, TransportRefusalsOfConnectAndSend)
{
    const uint32_t idle = vuk_client_idle_count();
    // The transport refuses to create the connection, so no login status will follow and the
    // record must come back at once.
    fake.failConnect = true;
    vukc_connect_param_s p = connectRecord();
    void *h = nullptr;
    EXPECT_EQ(VUK_ERR_NO_MEMORY, vukc_connect(&p, &h));
    EXPECT_EQ(1, cap.count("create connection (13) failed"));
    EXPECT_EQ(idle, vuk_client_idle_count());
    fake.failConnect = false;

    h = connect();
    // The caller gets one general send error; the transport's own code appears only in the log.
    // The 64 bytes there are a whole frame, as ping() has no body.
    fake.sendResult = -2;
    EXPECT_EQ(VUK_ERR_SEND_FAIL, ping(h));
    EXPECT_EQ(1, cap.count("send 64 data failed with -2"));
}

TEST_F(SessionTest, ReleaseClosesConnectionsQuietlyAndInitWorksAgain)
{
    void *a = connect(&tag);
    void *b = connect(&tag);
    vukc_param_s p = initRecord();
    cap.clear();
    EXPECT_EQ(VUK_ERR_SDK_ALREADY_INITED, vukc_init(&p));
    EXPECT_EQ(1, cap.count("sdk is running already"));

    vukc_release();
    EXPECT_EQ(2u, fake.closes().size());
    fake.joinAll(); // the transport reports both closes
    // The reports come after the release, when a callback could reach a caller that has already
    // shut down.
    EXPECT_TRUE(cap.calls().empty());
    // The library state is checked before the handle. After the next init the same handle gives
    // VUK_ERR_INVALID_SESSION instead.
    EXPECT_EQ(VUK_ERR_SDK_NOT_INITED, ping(a));
    EXPECT_EQ(VUK_ERR_SDK_NOT_INITED, vukc_set_heartbeat_param(a, 5, 3));
    vukc_release(); // twice is harmless

    const int starts = fake.starts();
    ASSERT_EQ(VUK_OK, vukc_init(&p));
    EXPECT_EQ(starts + 1, fake.starts()) << "the transport is asked again and reused";
    // Old handles must not come alive with the new init, even where a record is used again.
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, ping(a));
    EXPECT_EQ(VUK_ERR_INVALID_SESSION, ping(b));
    void *c = connect(&tag);
    EXPECT_EQ(VUK_OK, ping(c));
    EXPECT_EQ(0x20002, vukc_get_version());
}

TEST_F(SessionTest, ReleaseDuringALoginEndsTheWait)
{
    void *h = &tag;
    int rc = 0;
    std::thread t([&] {
        vukc_connect_param_s p = connectRecord();
        // Far longer than the release should need, so that the release and not the time-out ends
        // this wait.
        p.timeout = 10;
        rc = vukc_connect(&p, &h);
    });
    // Without this the release could run before the connect has begun, and the connect would fail
    // as not initialised.
    ASSERT_TRUE(eventually([&] { return !fake.conns().empty(); }));
    const uint32_t idle = vuk_client_idle_count();
    vukc_release();
    t.join();
    // rc and h are plain variables written by the thread, so they are read only after the join.
    EXPECT_EQ(VUK_ERR_CONN_ACTIVE_CLOSE, rc);
    EXPECT_EQ(nullptr, h);
    EXPECT_EQ(idle + 1, vuk_client_idle_count());
    ASSERT_EQ(1u, fake.closes().size());
    fake.joinAll();
    EXPECT_TRUE(cap.calls().empty());
}

TEST_F(SessionTest, LossRightAfterLoginFailsTheConnect)
{
    // The login is accepted and lost before the waiting caller takes the
    // answer: the caller gets the loss as its result, and no callback names
    // a handle the caller never received.
    const uint32_t idle = vuk_client_idle_count();
    fake.answer = VUK_TRANSPORT_ST_LOGGED_IN;
    // With sync set both statuses come inside the connect call, so their order is fixed and not
    // left to a race.
    fake.thenStatus = VUK_TRANSPORT_ST_LOST;
    fake.sync = true;
    vukc_connect_param_s p = connectRecord(&tag);
    void *h = &tag;
    EXPECT_EQ(VUK_ERR_CONN_ABNORMAL_CLOSE, vukc_connect(&p, &h));
    EXPECT_EQ(nullptr, h);
    EXPECT_TRUE(cap.calls().empty());
    EXPECT_TRUE(fake.closes().empty());
    EXPECT_EQ(idle, vuk_client_idle_count());
}

namespace {

// Guards g_alarmSessions, as the callback may run on a camera thread while a test reads the list.
std::mutex g_alarmMutex;
std::vector<void *> g_alarmSessions;

void recordAlarm(void *session, uint8_t, uint8_t *, uint32_t, void *)
{
    std::lock_guard<std::mutex> g(g_alarmMutex);
    g_alarmSessions.push_back(session);
}

std::vector<void *> alarmSessions()
{
    std::lock_guard<std::mutex> g(g_alarmMutex);
    return g_alarmSessions;
}

// The library started again with an alarm callback that records sessions.
void restartWithAlarms()
{
    vukc_release();
    vukc_param_s p = initRecord();
    p.alarm_cb = recordAlarm;
    // ASSERT_EQ only leaves this function, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(VUK_OK, vukc_init(&p));
    std::lock_guard<std::mutex> g(g_alarmMutex);
    g_alarmSessions.clear();
}

// An alarm the camera pushes on its own.
std::vector<uint8_t> alarmPush()
{
    // The frame is a header followed by the two bytes of an empty JSON object; the header states a
    // body length of 2.
    const std::vector<uint8_t> body = {'{', '}'};
    vuk_msg_header_s h;
    vuk_msg_header_init(&h, VUK_MSG_CMD(VUK_MSG_ALARM_PUSH_REQ, 1), 0, VUK_STREAM_CMD, 0, 0, 0,
                        uint32_t(body.size()));
    // Sized by the wire length and filled from the struct, so the struct must not be larger than
    // VUK_MSG_HEADER_LEN.
    std::vector<uint8_t> out(VUK_MSG_HEADER_LEN);
    std::memcpy(out.data(), &h, sizeof h);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace

// A camera may push a message as soon as it accepted the login, before the
// waiting caller took its handle: no callback may name a handle its caller
// never received, whether the connect then succeeds or fails.
TEST_F(SessionTest, MessagesOfAConnectingSessionReachNoCallback)
{
    ASSERT_NO_FATAL_FAILURE(restartWithAlarms());
    fake.answer = VUK_TRANSPORT_ST_LOGGED_IN;
    fake.sync = true;

    // Pushed, then the login is lost: the connect fails.
    fake.afterAnswer = [this] {
        fake.message(lastConn(), 0, VUK_STREAM_CMD, alarmPush());
        fake.status(lastConn(), VUK_TRANSPORT_ST_LOST);
    };
    vukc_connect_param_s cp = connectRecord(&tag);
    void *h = &tag;
    EXPECT_EQ(VUK_ERR_CONN_ABNORMAL_CLOSE, vukc_connect(&cp, &h));
    EXPECT_EQ(nullptr, h);
    EXPECT_TRUE(alarmSessions().empty());

    // Pushed, and the connect succeeds: only what comes after it arrives.
    fake.afterAnswer = [this] { fake.message(lastConn(), 0, VUK_STREAM_CMD, alarmPush()); };
    h = connect(&tag);
    ASSERT_NE(nullptr, h);
    // The push came from inside the connect, on the very thread that had yet to take the handle.
    // Waiting there for the handle would never end, so the message is dropped.
    EXPECT_TRUE(alarmSessions().empty());
    // The caller now holds the handle, so this one arrives, and only this one.
    fake.message(lastConn(), 0, VUK_STREAM_CMD, alarmPush());
    EXPECT_EQ(alarmSessions(), std::vector<void *>{h});
    vukc_disconnect(h);
    fake.joinAll();
}

// From the transport's own thread, a message right behind the accepted login
// is not lost: it waits until the caller holds the session.
TEST_F(SessionTest, MessageRightAfterTheLoginReachesTheCallersHandle)
{
    ASSERT_NO_FATAL_FAILURE(restartWithAlarms());
    // No fake.answer is set here: this thread plays the camera, so the connect really waits while
    // the status and the message come from elsewhere.
    std::thread camera([this] {
        ASSERT_TRUE(eventually([this] { return lastConn() != nullptr; }));
        fake.status(lastConn(), VUK_TRANSPORT_ST_LOGGED_IN);
        fake.message(lastConn(), 0, VUK_STREAM_CMD, alarmPush());
    });
    vukc_connect_param_s cp = connectRecord(&tag);
    cp.timeout = 10;
    void *h = nullptr;
    EXPECT_EQ(VUK_OK, vukc_connect(&cp, &h));
    camera.join();
    ASSERT_NE(nullptr, h);
    // The callback may come after the connect has returned, so the list is polled and not read
    // once.
    EXPECT_TRUE(eventually([] { return !alarmSessions().empty(); }));
    EXPECT_EQ(alarmSessions(), std::vector<void *>{h});
    vukc_disconnect(h);
    fake.joinAll();
}

TEST_F(SessionTest, ReleaseBeforeTheCallerTookTheLogin)
{
    const uint32_t idle = vuk_client_idle_count();
    fake.answer = VUK_TRANSPORT_ST_LOGGED_IN;
    fake.sync = true;
    // Releases the library from inside the connect, after the login was accepted. The result must
    // be the close, not the success that was already on its way.
    fake.afterAnswer = [] { vukc_release(); };
    vukc_connect_param_s p = connectRecord(&tag);
    void *h = &tag;
    EXPECT_EQ(VUK_ERR_CONN_ACTIVE_CLOSE, vukc_connect(&p, &h));
    EXPECT_EQ(nullptr, h);
    // The login had succeeded, so the connection is live and must be closed, once.
    ASSERT_EQ(1u, fake.closes().size());
    EXPECT_EQ(lastConn(), fake.closes()[0]);
    fake.joinAll();
    EXPECT_TRUE(cap.calls().empty()) << "nothing is reported after the release";
    EXPECT_EQ(idle, vuk_client_idle_count());
}

TEST(SessionNotInited, EverythingRefused)
{
    // No fixture here: it would initialise the library, so the fake and the log are set up by
    // hand.
    FakeTransport::instance().install();
    Capture::instance().clear();
    // The log callback normally comes with vukc_init(), which has not run.
    utl_log_set_callback(Capture::log);
    vukc_connect_param_s p = connectRecord();
    void *h = nullptr;
    EXPECT_EQ(VUK_ERR_SDK_NOT_INITED, vukc_connect(&p, &h));
    EXPECT_EQ(1, Capture::instance().count("sdk is not inited"));
    int junk = 0;
    EXPECT_EQ(VUK_ERR_SDK_NOT_INITED, vukc_set_heartbeat_param(&junk, 5, 3));
    EXPECT_EQ(VUK_ERR_SDK_NOT_INITED, ping(&junk));
    vukc_disconnect(&junk);
    EXPECT_EQ(0x20002, vukc_get_version());

    // A refused init must leave the library uninitialised: vukc_sdk_is_inited() is still false
    // after all three attempts.
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vukc_init(nullptr));
    vukc_param_s bad = initRecord();
    bad.role = 0;
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vukc_init(&bad));
    bad.role = 7;
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vukc_init(&bad));
    EXPECT_EQ(1, Capture::instance().count("invalid role 7"));
    EXPECT_FALSE(vukc_sdk_is_inited());
    utl_log_set_callback(nullptr);
}

TEST_F(SessionTest, HugeConnectionCountMakesABoundedPool)
{
    vukc_release();
    vukc_param_s p = initRecord();
    p.conn_max_num = 0xffffffffu;
    ASSERT_EQ(VUK_OK, vukc_init(&p));
    // Records made in advance stop at 1024; more come when needed.
    EXPECT_EQ(vuk_client_idle_count(), 1024u);
    void *h = connect();
    EXPECT_EQ(VUK_OK, ping(h));
}

TEST_F(SessionTest, LoginDataNeedsPointerAndLength)
{
    fake.answer = VUK_TRANSPORT_ST_LOGGED_IN;
    vukc_connect_param_s p = connectRecord();
    // The length has no pointer with it, so the connect succeeds and passes on no login data. The
    // length limit still counts without a pointer, as the case of 257 bytes shows.
    p.extend_data_len = 10;
    void *h = nullptr;
    ASSERT_EQ(VUK_OK, vukc_connect(&p, &h));
    EXPECT_EQ(0, fake.conns().back().login_data_len);
    // Above 65535, the highest port. The refusal comes before the transport is asked, so the count
    // of connections stays at one.
    p.server_port = 70000;
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vukc_connect(&p, &h));
    EXPECT_EQ(1u, fake.conns().size());
}

namespace {
std::vector<std::pair<int, std::string>> g_levels;
void levelLog(uint8_t level, const char *text)
{
    g_levels.emplace_back(level, text);
}
} // namespace

TEST(SessionLog, TransportLevelsAreMapped)
{
    vukc_param_s p = initRecord();
    p.log_cb = levelLog;
    FakeTransport::instance().install();
    ASSERT_EQ(VUK_OK, vukc_init(&p));
    // Drops the lines the init itself may have logged.
    g_levels.clear();
    // 1 to 4 have a level of their own; 0 and 9 lie outside on both sides and fall back to debug.
    for (int level : {1, 2, 3, 4, 0, 9})
        vuk_session_on_log(level, "line");
    // Copied before the release, whose own log lines could land in g_levels too.
    const auto got = g_levels;
    vukc_release();
    const std::vector<std::pair<int, std::string>> expect = {
        {VUK_LOG_LEVEL_ERROR, "line"}, {VUK_LOG_LEVEL_WARN, "line"}, {VUK_LOG_LEVEL_INFO, "line"},
        {VUK_LOG_LEVEL_VERBOSE, "line"}, {VUK_LOG_LEVEL_DEBUG, "line"}, {VUK_LOG_LEVEL_DEBUG, "line"}};
    EXPECT_EQ(expect, got);
    utl_log_set_callback(nullptr);
}
