// A service of the stream library over UDP on 127.0.0.1 against test peers:
// logins, refusals, unauthenticated peers, stream channels and their gates.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "ss_control_client.h"
#include "sservice.h"
#include "ss_server_internal.h"
#include "sservice_server.h"
#include "client_conf.h"
#include "stream_peer.h"
#include <cjson/cJSON.h>
#include "test_util.h"
#include "udp_test_support.h"
#include "library_env.h"

namespace {

using srvtest::jsonInt;
using srvtest::jsonStr;
using srvtest::StreamPeer;

using udptest::wait_until;

// Registered while statics are initialised, before the tests run. GoogleTest takes ownership of
// the environment and deletes it; the pointer merely gives the call a place at namespace scope.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new srvtest::LibraryEnv);

// The owner of one service: counts its events.
struct Owner {
    // The test polls these while the library reports events, hence the atomics, and the mutex m
    // around frames. authResult and openstreamResult go the other way: a test sets them to choose
    // what the callbacks answer.
    std::atomic<int> connects{0}, closes{0}, opens{0}, lastStatus{0};
    std::atomic<int> authResult{1};
    std::atomic<int> openstreamResult{0};
    std::atomic<void *> lastPeer{nullptr};
    std::mutex m;
    std::vector<std::vector<uint8_t>> frames;
};

Owner *ownerOf(void *p)
{
    return static_cast<Owner *>(p);
}

// The callbacks of a service. Their first argument is the puserdata given to sservice_create, here
// the Owner, so the lambdas need no captures and convert to plain function pointers. Events not
// set here stay null from the memset.
ss_events events()
{
    ss_events e;
    memset(&e, 0, sizeof e);
    e.onopen = [](void *s, void *c, void *) {
        ownerOf(s)->opens++;
        ownerOf(s)->lastPeer = c;
    };
    // Each status is kept in lastStatus, but just 1 counts as a connect. The ends of a connection
    // come through here too: the tests expect 3, 4 and 5 for a local close, a logout and silence.
    e.onconnect = [](void *s, void *, void *, int status, int) {
        ownerOf(s)->lastStatus = status;
        if (status == 1)
            ownerOf(s)->connects++;
    };
    e.onclose = [](void *s, void *, void *) { ownerOf(s)->closes++; };
    // Wrong credentials give 0 whatever authResult holds. authResult is therefore a second answer,
    // used once admin and pw match.
    e.oncheckauth = [](void *s, void *, void *, char *user, char *pass, int, uint8_t *, int) -> int {
        if (strcmp(user, "admin") != 0 || strcmp(pass, "pw") != 0)
            return 0;
        return ownerOf(s)->authResult.load();
    };
    e.onopenstream = [](void *s, void *, void *, uint8_t, uint8_t, int) -> int {
        return ownerOf(s)->openstreamResult.load();
    };
    e.onmessage_ext = [](void *s, void *, void *, uint8_t, uint8_t, uint8_t, const uint8_t *m, uint32_t n, int) {
        // The bytes are copied under the lock, so a test can compare them long after the callback
        // has returned.
        std::lock_guard<std::mutex> l(ownerOf(s)->m);
        ownerOf(s)->frames.emplace_back(m, m + n);
    };
    return e;
}

// Each test gets a fresh fixture with its own owner and service. start is not part of SetUp
// because the tests choose the connection limit and the encryption themselves.
class Service : public ::testing::Test {
protected:
    // Creates the service on a free port and registers owner as its user data, which is also the
    // key peers() looks it up by.
    void start(int maxconn = 0, uint8_t unenc = 0)
    {
        port = udptest::free_udp_port();
        streams_serviceconf c;
        memset(&c, 0, sizeof c);
        c.servertype = 3;
        c.port = port;
        c.max_connect_counts = maxconn;
        c.puserdata = &owner;
        c.unencryptionflag = unenc;
        ss_events e = events();
        handle = sservice_create(&c, &e);
        ASSERT_NE(handle, nullptr);
    }
    // Deleting the service does not finish at once, so this polls until its handle can no longer
    // be found. The owner is a member of the fixture and would otherwise be gone while callbacks
    // still use it.
    void TearDown() override
    {
        if (handle)
            sservice_server_delete(handle);
        // Removed with its peers (every close reported) before the owner goes.
        EXPECT_TRUE(wait_until([&] {
            // What ss_srv_find returned is given back in each round, before the result is judged;
            // after that just the pointer's value is compared.
            tree_node *n = ss_srv_find(handle);
            ss_srv_release(n);
            return n == nullptr;
        }));
    }
    // The number of connections, or -1 if the service is not found, so a failed lookup cannot pass
    // for an empty service. It also refreshes info, which tests read right after the call.
    int peers()
    {
        return sservice_getserviceinfo(&owner, 1, &info) == 0 ? info.connectcounts : -1;
    }
    // A peer through prelogin and login, both with the same session id, 0x21007. Failures are
    // reported but the peer is returned anyway.
    std::unique_ptr<StreamPeer> loggedIn()
    {
        auto p = std::make_unique<StreamPeer>(port);
        EXPECT_EQ(p->prelogin(0x21000 | 7), 0);
        EXPECT_EQ(p->login("admin", "pw", 0x21000 | 7), 0);
        return p;
    }

    Owner owner;
    uint16_t port = 0;
    void *handle = nullptr;
    streams_service_run_info info;
};

// The plain course of a session: login, a command answered, media in, logout.
TEST_F(Service, PreloginLoginHandshake)
{
    start();
    auto p = loggedIn();
    EXPECT_FALSE(jsonStr(p->lastAnswer, "encryptionkey").empty());
    // The peer may have its answer before the owner has heard of the login, so the counts are
    // waited for.
    EXPECT_TRUE(wait_until([&] { return owner.connects == 1 && owner.opens == 1; }));
    // This call fills info for the two checks below.
    EXPECT_EQ(peers(), 1);
    EXPECT_NE(info.clientinfo[0].logintimestamp, 0u);
    EXPECT_EQ(info.servertype, 3);
    p->sendCmd("{\"operation\":\"handshake\"}");
    EXPECT_TRUE(p->waitCmd("handshake", nullptr));
    // Media from the peer reach the owner decrypted.
    std::vector<uint8_t> cmd(64, 0x5a);
    // sendMedia encrypts with the session key of the login, so equal bytes at the owner show that
    // both sides hold the same key.
    p->sendMedia(0, 16, 6, cmd);
    EXPECT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> l(owner.m);
        return owner.frames.size() == 1 && owner.frames[0] == cmd;
    }));
    // Logging out ends the peer with status 4.
    p->sendCmd("{\"operation\":\"logout\"}");
    EXPECT_TRUE(wait_until([&] { return owner.closes == 1 && owner.lastStatus == 4; }));
    EXPECT_TRUE(wait_until([&] { return peers() == 0; }));
}

// The first row fails in oncheckauth on the password, which gives 0 and so -4. The second has the
// right password but authResult -1, which gives -5. The peer is told the same message for both.
TEST_F(Service, RefusedLogins)
{
    struct Case {
        int auth;
        const char *pass;
        int code, status;
    } cases[] = {{1, "wrong", -4, 7}, {-1, "pw", -5, 8}};
    start();
    for (const Case &c : cases) {
        owner.authResult = c.auth;
        StreamPeer p(port);
        ASSERT_EQ(p.prelogin(0x21000 | 9), 0);
        EXPECT_EQ(p.login("admin", c.pass, 0x21000 | 9), c.code);
        EXPECT_EQ(jsonStr(p.lastAnswer, "msg"), "oncheckauth err");
        EXPECT_TRUE(wait_until([&] { return peers() == 0; }));
    }
    // A refused peer never logged in: its owner hears nothing of it.
    EXPECT_EQ(owner.connects, 0);
    EXPECT_EQ(owner.closes, 0);
    EXPECT_EQ(owner.lastStatus, 0);
}

// A station that logs in again from the same address and port right after a
// refusal gets its answers at once, not its login time-out: the refused
// session must not swallow the new one's first segments.
TEST_F(Service, NewSessionFromTheAddressOfARefusedPeer)
{
    start();
    // Each round leaves one refused and one ended session behind on the service, so later rounds
    // also meet what earlier ones left.
    for (int round = 0; round < 3; ++round) {
        StreamPeer p(port);
        ASSERT_EQ(p.prelogin(0x21000 | 5), 0);
        ASSERT_EQ(p.login("admin", "wrong", 0x21000 | 5), -4);
        // A new KCP state on the old socket looks like a restarted station: same address and port,
        // numbering from the start. The key has to go too, since the new session begins with a
        // prelogin sent without one.
        p.startKcp(0);
        p.dropKey();
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(p.prelogin(0x21000 | 6), 0);
        EXPECT_EQ(p.login("admin", "pw", 0x21000 | 6), 0);
        // Well inside the login time-out even on a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2500));
        // Refused logins are not counted, so the count grows by one a round.
        EXPECT_TRUE(wait_until([&] { return owner.connects == round + 1; }));
        EXPECT_EQ(peers(), 1);
        p.sendCmd("{\"operation\":\"logout\"}");
        // The waits on peers() do not drive this peer's transport; pump does, and so gets the
        // logout out before p is destroyed.
        p.pump(20);
        EXPECT_TRUE(wait_until([&] { return peers() == 0; }));
    }
}

// 0x31000 carries a 3 where the other tests have a 2. The refusal also removes the peer, without a
// close from either side.
TEST_F(Service, PreloginVersionThreeRefused)
{
    start();
    StreamPeer p(port);
    EXPECT_EQ(p.prelogin(0x31000), -3);
    EXPECT_EQ(jsonStr(p.lastAnswer, "msg"), "param err");
    EXPECT_TRUE(wait_until([&] { return peers() == 0; }));
}

// With a limit of 1 the second peer is turned away at prelogin, before it shows any credentials.
// first has to stay in scope, since its session is what fills the service.
TEST_F(Service, ConnectionLimit)
{
    start(1);
    auto first = loggedIn();
    StreamPeer second(port);
    EXPECT_EQ(second.prelogin(0x21000 | 8), -2);
    EXPECT_EQ(jsonStr(second.lastAnswer, "msg"), "over max connect");
    EXPECT_TRUE(wait_until([&] { return peers() == 1; }));
}

// Before login, p tries a command and q tries media. Neither gets through: p hears no answer, the
// owner gets no frame, and both peers are dropped.
TEST_F(Service, UnauthenticatedPeerIsRefusedAndClosed)
{
    start();
    StreamPeer p(port);
    p.sendCmd("{\"operation\":\"handshake\"}");
    EXPECT_TRUE(wait_until([&] { return peers() == 0; }));
    EXPECT_FALSE(p.waitCmd("handshake", nullptr, 300));
    StreamPeer q(port);
    q.sendMedia(0, 16, 6, std::vector<uint8_t>(64, 1));
    q.pump(300);
    EXPECT_TRUE(wait_until([&] { return peers() == 0; }));
    std::lock_guard<std::mutex> l(owner.m);
    EXPECT_TRUE(owner.frames.empty());
}

// 24 peers send a prelogin and stop there. The service keeps 16 of them even though start set no
// limit, and the other 8 get no answer at all, unlike the -2 of a full service.
TEST_F(Service, UnauthenticatedPeersAreBounded)
{
    start();
    // The peers are held by pointer because each hands its own address to its KCP callback and
    // must not move when the vector grows.
    std::vector<std::unique_ptr<StreamPeer>> many;
    for (int i = 0; i < 24; ++i) {
        many.push_back(std::make_unique<StreamPeer>(port));
        many.back()->sendCmd("{\"operation\":\"prelogin\", \"param\":{\"sessionid\":135169}}");
    }
    for (auto &p : many)
        p->pump(20);
    EXPECT_TRUE(wait_until([&] { return peers() == 16; }));
    // Waits on after 16 is reached, so that a late seventeenth peer would be noticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(peers(), 16);
    int answered = 0;
    for (auto &p : many)
        answered += p->waitCmd("prelogin_response", nullptr, 100) ? 1 : 0;
    EXPECT_EQ(answered, 16);
}

TEST_F(Service, ChannelGates)
{
    start();
    void *ch = sservice_streamchannel_open(1, 0);
    ASSERT_NE(ch, nullptr);
    // A channel and stream type can be open once at a time; a second open gives null.
    EXPECT_EQ(sservice_streamchannel_open(1, 0), nullptr);
    auto p = loggedIn();
    p->sendCmd("{\"operation\":\"openclose_streamchannel\", \"param\":{\"channel\":1, \"streamtype\":0, "
               "\"openflag\":1}}");
    std::string res;
    ASSERT_TRUE(p->waitCmd("openclose_streamchannel_res", &res));
    EXPECT_EQ(jsonInt(res, "code"), 0);

    // Sends 200 equal bytes, so the fill value tells which frame arrived. The data may come in two
    // pieces; the second is empty here. A frame held back by a gate still counts as sent, hence
    // the expected 0 each time.
    auto send = [&](uint8_t type, uint8_t fill) {
        std::vector<uint8_t> f(200, fill);
        uint8_t *b[2] = {f.data(), nullptr};
        int l[2] = {(int)f.size(), 0};
        EXPECT_EQ(sservice_server_senddata(ch, 1, 0, type, b, l, 0, 0), 0);
    };
    send(2, 0x21); // P before any I-frame: skipped
    send(4, 0x41); // audio while off: skipped
    send(1, 0x11); // I-frame (partly encrypted on the wire)
    send(2, 0x22);
    send(4, 0x42); // still off
    p->sendCmd("{\"operation\":\"setaudiomute\", \"param\":{\"openaudioflag\":1,\"channel\":1,\"streamtype\":0}}");
    // Sends the request and gives the service time to act on it. Without this the next audio frame
    // could still meet a closed gate.
    p->pump(200);
    send(4, 0x43);
    ASSERT_TRUE(wait_until([&] {
        p->pump(10);
        return p->media.size() >= 3;
    }));
    // Three frames are due: 0x11, 0x22 and 0x43. The extra time lets a frame that slipped past a
    // gate arrive before the exact count is taken.
    p->pump(200);
    ASSERT_EQ(p->media.size(), 3u);
    EXPECT_EQ(p->media[0].frametype, 1);
    EXPECT_EQ(p->media[0].payload, std::vector<uint8_t>(200, 0x11));
    EXPECT_EQ(p->media[1].payload, std::vector<uint8_t>(200, 0x22));
    EXPECT_EQ(p->media[2].payload, std::vector<uint8_t>(200, 0x43));

    // Closing the channel removes its consumers: nothing more arrives.
    EXPECT_EQ(sservice_streamchannel_close(ch), 0);
    // A service handle is not a channel: -2, where a handle that does not exist gives -1.
    EXPECT_EQ(sservice_streamchannel_close(handle), -2);
    // send expects 0 on the closed channel as well; that no fourth frame arrives is what shows the
    // consumer is gone.
    send(1, 0x12);
    p->pump(200);
    EXPECT_EQ(p->media.size(), 3u);
}

// Two ways to end up without a stream: silence for a channel nobody opened, and code -1 when the
// owner's onopenstream gives anything like the 3 set here instead of 0.
TEST_F(Service, ChannelOpenRefusedOrMissing)
{
    start();
    void *ch = sservice_streamchannel_open(2, 1);
    ASSERT_NE(ch, nullptr);
    auto p = loggedIn();
    // A channel that is not open gets no answer.
    p->sendCmd("{\"operation\":\"openclose_streamchannel\", \"param\":{\"channel\":9, \"openflag\":1}}");
    EXPECT_FALSE(p->waitCmd("openclose_streamchannel_res", nullptr, 300));
    // The owner refuses: code -1 and no consumer.
    owner.openstreamResult = 3;
    p->sendCmd("{\"operation\":\"openclose_streamchannel\", \"param\":{\"channel\":2, \"streamtype\":1, "
               "\"openflag\":1}}");
    std::string res;
    ASSERT_TRUE(p->waitCmd("openclose_streamchannel_res", &res));
    EXPECT_EQ(jsonInt(res, "code"), -1);
    std::vector<uint8_t> f(10, 1);
    uint8_t *b[2] = {f.data(), nullptr};
    int l[2] = {10, 0};
    // Type 1 is an I-frame, which would pass the gate of any consumer. An empty media list
    // therefore means that there is no consumer, not that a frame was skipped.
    sservice_server_senddata(ch, 2, 1, 1, b, l, 0, 0);
    p->pump(200);
    EXPECT_TRUE(p->media.empty());
    sservice_streamchannel_close(ch);
}

// Neither answer carries a key, so the peer never sets one and keeps sending its commands
// unencrypted. The handshake shows that the service reads them that way.
TEST_F(Service, WithoutEncryption)
{
    start(0, 1);
    StreamPeer p(port);
    EXPECT_EQ(p.prelogin(0x21000 | 3), 0);
    EXPECT_TRUE(jsonStr(p.lastAnswer, "encryptionkey").empty());
    EXPECT_EQ(p.login("admin", "pw", 0x21000 | 3), 0);
    EXPECT_TRUE(jsonStr(p.lastAnswer, "encryptionkey").empty());
    p.sendCmd("{\"operation\":\"handshake\"}");
    EXPECT_TRUE(p.waitCmd("handshake", nullptr));
}

// The station's own client connection against the service: login, a stream
// channel opened by request, gates, and the debug answer naming the service.
struct ClientSide {
    // Written by the client's callbacks and polled by the test; m guards both frames and debug.
    std::atomic<int> status{0};
    std::mutex m;
    std::vector<std::pair<int, std::vector<uint8_t>>> frames; // frame type, payload
    std::string debug;
};

TEST_F(Service, StationClientOpensAStream)
{
    start();
    void *ch = sservice_streamchannel_open(0, 1);
    ASSERT_NE(ch, nullptr);
    ClientSide cs;
    streams_serverconf c = srvtest::clientConf(port, 2, "pw", &cs, 3);
    ss_events e;
    memset(&e, 0, sizeof e);
    // On a client connection the user data arrives as the third argument, not as the first one as
    // with a service.
    e.onconnect = [](void *, void *, void *u, int status, int) { static_cast<ClientSide *>(u)->status = status; };
    e.onmessage_ext = [](void *, void *, void *u, uint8_t, uint8_t, uint8_t ft, const uint8_t *m, uint32_t n, int) {
        auto *cs = static_cast<ClientSide *>(u);
        std::lock_guard<std::mutex> l(cs->m);
        cs->frames.emplace_back(ft, std::vector<uint8_t>(m, m + n));
    };
    void *client = sservice_connect(&c, &e);
    ASSERT_NE(client, nullptr);
    // Both ends have to report the login: the client may be connected before the owner's event has
    // come.
    ASSERT_TRUE(wait_until([&] { return cs.status == 1 && owner.connects == 1; }));

    EXPECT_EQ(sservice_openclosestreamchannel_request(client, 0, 1, 1), 0);
    ASSERT_TRUE(wait_until([&] {
        streams_service_run_info i;
        return sservice_getserviceinfo(&owner, 1, &i) == 0 && i.connectcounts == 1;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the open reaches the service
    auto send = [&](uint8_t type, uint8_t fill) {
        std::vector<uint8_t> f(300, fill);
        uint8_t *b[2] = {f.data(), nullptr};
        int l[2] = {(int)f.size(), 0};
        sservice_server_senddata(ch, 0, 1, type, b, l, 0, 0);
    };
    // The P frame and the audio frame (type 5) are sent too early and skipped; the I-frame passes.
    // With the audio frame after the request that makes two frames, filled with 3 and 4.
    send(2, 1);
    send(5, 2);
    send(1, 3);
    EXPECT_EQ(sservice_setaudiomute_request(client, 0, 1, 1), 0);
    // The 0 above says that the request was sent, not that the service has acted on it, so the
    // audio frame waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    send(5, 4);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> l(cs.m);
        return cs.frames.size() >= 2;
    }));
    {
        std::lock_guard<std::mutex> l(cs.m);
        ASSERT_EQ(cs.frames.size(), 2u);
        EXPECT_EQ(cs.frames[0].first, 1);
        EXPECT_EQ(cs.frames[0].second, std::vector<uint8_t>(300, 3));
        EXPECT_EQ(cs.frames[1].first, 5);
    }

    // The callback is a plain function pointer and cannot capture cs, so it is reached through a
    // static.
    static ClientSide *g_cs;
    g_cs = &cs;
    EXPECT_EQ(sservice_get_service_debuginfo(client, nullptr, [](void *, void *json) {
                  // Printing returns null when it fails, which leaves debug empty. The text
                  // belongs to this callback and is freed here; the json tree is not.
                  char *t = cJSON_PrintUnformatted(static_cast<cJSON *>(json));
                  std::lock_guard<std::mutex> l(g_cs->m);
                  g_cs->debug = t ? t : "";
                  cJSON_free(t);
              }),
              0);
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard<std::mutex> l(cs.m);
        return !cs.debug.empty();
    }));
    {
        std::lock_guard<std::mutex> l(cs.m);
        // The text is printed without spaces, so these searches have to be written without them
        // too.
        EXPECT_NE(cs.debug.find("\"service_info\":[{\"servertype\":3"), std::string::npos) << cs.debug;
        EXPECT_NE(cs.debug.find("\"connectcounts\":1"), std::string::npos) << cs.debug;
    }
    // The client goes first, so that the service sees a connection close while the owner can still
    // count it.
    sservice_delete(client);
    EXPECT_TRUE(wait_until([&] { return owner.closes == 1; }));
    sservice_streamchannel_close(ch);
}

TEST_F(Service, SilentPeerTimesOutAndLocalCloseSendsLogout)
{
    start();
    StreamPeer quiet(port);
    ASSERT_EQ(quiet.prelogin(0x21000 | 11), 0);
    // Heartbeat interval 1 and count 1. quiet is not pumped after this, so it sends nothing more.
    ASSERT_EQ(quiet.login("admin", "pw", 0x21000 | 11, 1, 1), 0);
    ASSERT_TRUE(wait_until([&] { return owner.connects == 1; }));
    // One second of silence ends it with status 5.
    EXPECT_TRUE(wait_until([&] { return owner.closes == 1 && owner.lastStatus == 5; }, 3000));

    auto p = loggedIn();
    ASSERT_TRUE(wait_until([&] { return owner.connects == 2; }));
    // onopen stored the latest peer, which is now p; quiet has already closed.
    void *peer = owner.lastPeer;
    // A frame handed in from outside reaches the owner as if it came over the network.
    std::vector<uint8_t> frame = {2, 4, 0, 0, 0, 0, 16, 6, 1, 9, 8, 7, 6};
    // Of the 13 bytes the owner is to see the last 4; the 9 before them are the frame's header.
    EXPECT_EQ(threadpool_deal_message_cb((uint32_t)(uintptr_t)peer, frame.data(), (int)frame.size(), 2), 0);
    {
        std::lock_guard<std::mutex> l(owner.m);
        ASSERT_EQ(owner.frames.size(), 1u);
        EXPECT_EQ(owner.frames[0], std::vector<uint8_t>({9, 8, 7, 6}));
    }
    // Given a peer's handle instead of the service's, this ends that one connection: the peer is
    // sent a logout and the owner gets status 3.
    EXPECT_EQ(sservice_server_delete(peer), 0);
    EXPECT_TRUE(p->waitCmd("logout", nullptr));
    EXPECT_TRUE(wait_until([&] { return owner.closes == 2 && owner.lastStatus == 3; }));
    // The closed peer's handle no longer leads anywhere, so the same frame is refused.
    EXPECT_EQ(threadpool_deal_message_cb((uint32_t)(uintptr_t)peer, frame.data(), (int)frame.size(), 2), -1);
}

// Runs without the fixture, so 12345 names nothing. The calls have to fail with a code, not touch
// the handle as a pointer.
TEST(ServiceApi, BadArguments)
{
    streams_service_run_info info;
    EXPECT_EQ(sservice_create(nullptr, nullptr), nullptr);
    EXPECT_EQ(sservice_getserviceinfo(nullptr, 0, &info), -1);
    EXPECT_EQ(sservice_getserviceinfo((void *)12345, 0, &info), -2);
    EXPECT_EQ(sservice_streamchannel_close((void *)12345), -1);
    EXPECT_EQ(sservice_setaudiomute_request((void *)12345, 0, 0, 1), -1);
    EXPECT_EQ(sservice_openclosestreamchannel_request((void *)12345, 0, 0, 1), -1);
    EXPECT_EQ(threadpool_deal_message_cb(12345, nullptr, 0, 2), -1);
    int len[2] = {0, 0};
    // A missing buffer array is caught before the handle is looked up and gives -1. With an array
    // present the unknown handle is what fails, with -2.
    EXPECT_EQ(sservice_server_senddata((void *)12345, 0, 0, 1, nullptr, len, 0, 0), -1);
    uint8_t *b[2] = {nullptr, nullptr};
    EXPECT_EQ(sservice_server_senddata((void *)12345, 0, 0, 1, b, len, 0, 0), -2);
}

} // namespace
