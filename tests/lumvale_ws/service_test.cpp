// The stream service over WebSocket between two processes: a client
// connection (server type 11) logs in to a service (server type 1) running in
// ws_stream_peer, exchanges command and media frames (encrypted with the
// session key, the first bytes of media skipped by the frame offset) and
// closes with a logout.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>

#include "deploy_key.h"
#include "ss_control_client.h"
#include "sservice.h"
#include "sservice_server.h"
#include "ws_frames.h"
#include "ws_test_support.h"

using namespace wstest;

namespace {

const std::vector<uint8_t> kKey = {0x5a, 0x17, 0xc3, 0x08, 0x9e, 0x61, 0xf2, 0x44,
                                   0x3b, 0xd0, 0x26, 0x7f, 0x81, 0x1c, 0xe5, 0x92};

// What the client's callbacks saw. They fill it while the test thread polls, so the two vectors
// are read and written under m; closes is atomic and needs no lock.
struct Station {
    std::mutex m;
    std::vector<int> statuses;
    std::vector<Event> media; // frame type and payload
    std::atomic<int> closes{0};

    bool has(int status)
    {
        std::lock_guard<std::mutex> g(m);
        return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(m);
        return media.size();
    }
};

// Callbacks that record into the Station passed as puserdata. The other members stay null, and a
// payload is copied into a string, so nothing recorded points into the caller's buffer.
ss_events station_events()
{
    ss_events e;
    memset(&e, 0, sizeof e);
    e.onconnect = [](void *, void *, void *u, int status, int) {
        auto *s = static_cast<Station *>(u);
        std::lock_guard<std::mutex> g(s->m);
        s->statuses.push_back(status);
    };
    e.onclose = [](void *, void *, void *u) { static_cast<Station *>(u)->closes++; };
    e.onmessage_ext = [](void *, void *, void *u, uint8_t, uint8_t, uint8_t ft, const uint8_t *msg, uint32_t size,
                         int) {
        auto *s = static_cast<Station *>(u);
        std::lock_guard<std::mutex> g(s->m);
        s->media.push_back({ft, std::string(reinterpret_cast<const char *>(msg), size)});
    };
    return e;
}

// The parameter is the login version that connect() puts in the configuration; the client runs in
// this process and the service in a Child that each test starts.
class WsStreamService : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() { udptest::enter_private_netns(); }
    void SetUp() override
    {
        // Set before a test body starts its Child, because a process receives its environment when
        // it starts.
        setenv("WS_PEER_USER", "operator", 1);
        setenv("WS_PEER_PASSWORD", "s3cret pass", 1);
        ASSERT_EQ(sservice_init(), 0);
        ss_control_install();
    }
    void TearDown() override
    {
        EXPECT_EQ(sservice_destroy(), 0);
        unsetenv("WS_PEER_USER");
        unsetenv("WS_PEER_PASSWORD");
    }

    // Begins a connection and returns its handle. A non-null handle does not mean the login
    // succeeded: the wrong-password test gets one too, and the outcome arrives later as a status
    // in station.
    void *connect(uint16_t port, const char *password)
    {
        streams_serverconf c;
        memset(&c, 0, sizeof c);
        c.servertype = SS_SERVERTYPE_WS_CLIENT;
        c.roletype = 3;
        c.ip = loopback_ip();
        c.port = port;
        strcpy(c.username, "operator");
        strcpy(c.password, password);
        c.puserdata = &station;
        c.connect_timeoutsec = 5;
        c.version = GetParam();
        ss_events e = station_events();
        return sservice_connect(&c, &e);
    }

    // Sends a and b as the two buffers of one frame. The 1 and 0 before the frame type are the
    // numbers the peer prints back in its "media 1 0" lines.
    int send(void *h, uint8_t ft, const std::string &a, const std::string &b, int offset)
    {
        uint8_t *bufs[2] = {(uint8_t *)a.data(), (uint8_t *)b.data()};
        int lens[2] = {(int)a.size(), (int)b.size()};
        return sservice_stream_senddata(h, 1, 0, ft, bufs, lens, offset, 0);
    }

    // Built with the fixture, so it exists before SetUp calls sservice_init, and it is destroyed
    // after TearDown has stopped the service.
    TempDeploy deploy{TempDeploy::keyLine(kKey)};
    uint16_t port = free_tcp_port();
    Station station;
};

// At most the first 8 bytes as two hex digits each; an empty string gives an empty one. The cast
// to uint8_t matters: a negative char would be widened to ffffffc3 and cut to "ff" by the
// three-byte buffer.
std::string hex8(const std::string &s)
{
    std::string out;
    char b[3];
    for (size_t i = 0; i < s.size() && i < 8; ++i) {
        snprintf(b, sizeof b, "%02x", (uint8_t)s[i]);
        out += b;
    }
    return out;
}

TEST_P(WsStreamService, LogsInExchangesFramesAndCloses)
{
    Child peer({WS_STREAM_PEER_PATH, std::to_string(port)});
    // Connecting waits for this line, so the attempt does not race the start of the other process.
    ASSERT_FALSE(peer.wait_line("ready").empty());
    void *h = connect(port, "s3cret pass");
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(wait_until([&] { return station.has(1); }, 8000));
    // The 3 is the roletype that connect() sets.
    EXPECT_EQ(peer.wait_line("login "), "login operator role 3 accepted");
    EXPECT_EQ(peer.wait_line("connect "), "connect 1 3");

    struct Row {
        uint8_t frametype;
        std::string first, second;
        int offset;
        std::string arrives; // what the service gets
    };
    const std::string cmd = pattern(64, 1) + "{\"cmd\":1}";
    const std::string big = pattern(300, 2), small = pattern(100, 3), pframe = pattern(1000, 4);
    // The offset counts over both buffers joined: the first I-frame gives 2 bytes from its first
    // buffer and 2 from its second, so 296 of 300 arrive. The P-frame arrives as 990 of 1000,
    // while the command keeps its 73 bytes despite an offset of 4. The 100-byte I-frame is shorter
    // than the 128-byte encrypted part, and the last row covers an empty payload.
    const std::vector<Row> rows = {
        // a command: encrypted whole, no offset skipped
        {SS_CMD_TYPE, cmd.substr(0, 64), cmd.substr(64), 4, cmd},
        // an I-frame: its first 128 bytes encrypted; the offset skips 4 bytes over WebSocket
        {SS_AV_FRAME_TYPE_I, big.substr(0, 2), big.substr(2), 4, big.substr(4)},
        {SS_AV_FRAME_TYPE_I, small, "", 0, small},
        {SS_AV_FRAME_TYPE_P, pframe, "", 10, pframe.substr(10)},
        {SS_AV_FRAME_TYPE_A, "", "", 0, ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const Row &r = rows[i];
        ASSERT_EQ(send(h, r.frametype, r.first, r.second, r.offset), 0);
        // The sizes 73, 296, 100, 990 and 0 differ, so a line from an earlier row cannot satisfy
        // the count of 1. For the empty row the line ends in a space.
        const std::string line = "media 1 0 " + std::to_string(r.frametype) + " " + std::to_string(r.arrives.size()) +
                                 " " + hex8(r.arrives);
        EXPECT_TRUE(wait_until([&] { return peer.count(line) == 1; })) << line;
        // Sent back whole.
        ASSERT_TRUE(wait_until([&] { return station.count() == i + 1; }));
        // Taken after the wait, not before: station.count() locks the same mutex, which is not
        // recursive.
        std::lock_guard<std::mutex> g(station.m);
        EXPECT_EQ(station.media[i].opcode, r.frametype);
        EXPECT_TRUE(station.media[i].payload == r.arrives);
    }

    // Deleting the handle is what ends the session here. Status 3 is waited for, but closes is
    // read at once, so the test requires onclose to have run by the time that status is recorded.
    EXPECT_EQ(sservice_delete(h), 0);
    ASSERT_TRUE(wait_until([&] { return station.has(3); }));
    EXPECT_EQ(station.closes.load(), 1);
    // The service saw the logout: the peer left with flag 4.
    EXPECT_FALSE(peer.wait_line("closed").empty());
    EXPECT_EQ(peer.wait_line("connect 4"), "connect 4 3");
}

TEST_P(WsStreamService, WrongPasswordIsRefused)
{
    Child peer({WS_STREAM_PEER_PATH, std::to_string(port)});
    ASSERT_FALSE(peer.wait_line("ready").empty());
    // The handle is not kept; ending the service in TearDown is left to clean up after it.
    ASSERT_NE(connect(port, "guess"), nullptr);
    // The answer -4 comes before the service closes the connection: the
    // owner hears the refusal, not the loss.
    EXPECT_TRUE(wait_until([&] { return station.has(7); }, 8000));
    EXPECT_FALSE(station.has(5));
    EXPECT_EQ(peer.wait_line("login "), "login operator role 3 refused");
    // Read after the "login" line has come: a refused login must not have produced a connect
    // report before it.
    EXPECT_EQ(peer.count("connect"), 0u);
}

// Both tests run once per version, four runs in all.
INSTANTIATE_TEST_SUITE_P(LoginVersions, WsStreamService, ::testing::Values(1, 2));

// Peers that have not logged in, over WebSocket: raw connections of the
// test's own to a service in this process.
class WsServicePeers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { udptest::enter_private_netns(); }
    void SetUp() override
    {
        ASSERT_EQ(sservice_init(), 0);
        streams_serviceconf c;
        memset(&c, 0, sizeof c);
        c.servertype = SS_SERVERTYPE_WS_SERVICE;
        c.port = port;
        ss_events e;
        // No callbacks are set: these tests judge the service by what their sockets see.
        memset(&e, 0, sizeof e);
        ASSERT_NE(sservice_create(&c, &e), nullptr);
    }
    void TearDown() override { EXPECT_EQ(sservice_destroy(), 0); }

    // A WebSocket connection through its handshake, not logged in.
    std::unique_ptr<RawTcp> open_raw()
    {
        auto c = std::make_unique<RawTcp>(port);
        // The request carries neither Host nor Connection, so these tests also depend on the
        // server accepting it without them.
        c->send_all("GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n");
        EXPECT_NE(c->recv_some(129, 3000).find("101 Switching"), std::string::npos);
        return c;
    }

    TempDeploy deploy{TempDeploy::keyLine(kKey)};
    uint16_t port = free_tcp_port();
};

TEST_F(WsServicePeers, MediaBeforeLoginClosesThePeer)
{
    auto c = open_raw();
    // The explicit length 9 keeps the zero bytes, at which a plain C string would end. "data" is
    // appended separately because its "da" would be read as more hex digits of the last \x00.
    const std::string media = std::string("\x02\x04\x00\x00\x00\x01\x00\x02\x00", 9) + "data";
    c->send_all(frame(WS_BINARY_FRAME, media, true));
    EXPECT_TRUE(c->wait_closed(3000));
}

TEST_F(WsServicePeers, NoMoreThanSixteenPeersWithoutLogin)
{
    // Holding the connections here keeps them open, so all 16 still count when the next one
    // arrives.
    std::vector<std::unique_ptr<RawTcp>> peers;
    for (int i = 0; i < 16; ++i)
        peers.push_back(open_raw());
    auto extra = open_raw(); // its handshake completes; the service then refuses it
    EXPECT_TRUE(extra->wait_closed(3000));
    // Refusing the seventeenth must not cost the earlier ones their place; each is watched for 20
    // ms, about a third of a second in total.
    for (auto &p : peers)
        EXPECT_FALSE(p->wait_closed(20));
}

} // namespace
