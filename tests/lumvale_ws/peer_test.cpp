// The transport against a real peer: Debian's python3-websockets, started by
// the test on 127.0.0.1, as a server (echo, pings, fragments, its close, a
// reader that stops, a peer killed mid-send) and as 100 clients at once.
#include <gtest/gtest.h>

#include "ws_frames.h"
#include "ws_test_support.h"

using namespace wstest;

namespace {

class WsPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { udptest::enter_private_netns(); }
    void SetUp() override { ASSERT_EQ(ws_socket_init(), 0); }
    void TearDown() override { EXPECT_EQ(ws_socket_destroy(), 0); }

    // Members: the transport's last events reach them during TearDown.
    Recorder r, srv;

    // A client connection to the Python server, open.
    void *open_to(PythonServer &py)
    {
        EXPECT_NE(py.port(), 0) << "python3-websockets missing? (tools/install-deps.sh)";
        void *h = connect_client(py.port(), &r);
        EXPECT_NE(h, nullptr);
        EXPECT_TRUE(wait_until([&] { return r.opens == 1; }, 30000));
        EXPECT_FALSE(py.wait_line("open").empty());
        return h;
    }

    // Open, with a server that reads one more message and then stops reading.
    void *open_stalled(PythonServer &py)
    {
        void *h = open_to(py);
        py.say("stall");
        EXPECT_FALSE(py.wait_line("stalled").empty());
        return h;
    }
};

std::string numbered(uint32_t seq, size_t n)
{
    std::string s = pattern(n, (int)seq);
    for (int i = 0; i < 4 && (size_t)i < n; ++i)
        s[(size_t)i] = (char)(seq >> (24 - 8 * i));
    return s;
}

TEST_F(WsPeer, ServerEchoesFramesOfEverySizeByteForByte)
{
    // Without the peer's keepalive: on a loaded machine the 1 MiB frame takes
    // seconds each way, and a pong queued behind it would miss the peer's
    // one-second ping time-out, which ends the connection. The pings have a
    // test of their own.
    PythonServer py(0, false);
    void *h = open_to(py);
    const size_t sizes[] = {0, 125, 126, 65535, 65536, 1u << 20};
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::string data = numbered((uint32_t)i, sizes[i]);
        ASSERT_EQ(send_frame(h, data), 1);
        ASSERT_TRUE(wait_until([&] { return r.count() == i + 1; }, 60000))
            << "the peer " << (py.count("closed") ? py.lines_with("closed").front() : "still open");
        EXPECT_TRUE(r.message(i) == data);
        // The peer's report line may come after its echo.
        EXPECT_TRUE(wait_until([&] { return py.count("msg " + std::to_string(sizes[i]) + " ") == 1; }));
    }
    std::lock_guard<std::mutex> g(r.m);
    EXPECT_EQ(r.types, std::vector<int>(6, 2));
}

TEST_F(WsPeer, ConnectionLivesThroughTheServersPings)
{
    PythonServer py; // pings every 200 ms and gives up after 1 s without a pong
    void *h = open_to(py);
    // Three seconds is the property under test: some fifteen pings answered.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(r.closes.load(), 0);
    EXPECT_EQ(py.count("closed"), 0u);
    ASSERT_EQ(send_frame(h, "still here"), 1);
    EXPECT_TRUE(wait_until([&] { return r.count() == 1; }));
}

TEST_F(WsPeer, FragmentedMessageArrivesOnce)
{
    PythonServer py;
    void *h = open_to(py);
    ASSERT_EQ(send_frame(h, "fragment 100000", 6, 1), 1); // a text command to the peer
    ASSERT_TRUE(wait_until([&] { return r.count() == 1; }, 5000));
    std::string expected(100000, '\0');
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = (char)((i * 7 + 3) & 0xFF);
    EXPECT_TRUE(r.message(0) == expected);
    // Nothing else follows: an echo round trip comes next.
    ASSERT_EQ(send_frame(h, "after"), 1);
    ASSERT_TRUE(wait_until([&] { return r.count() == 2; }));
    EXPECT_EQ(r.message(1), "after");
}

TEST_F(WsPeer, ServersCloseGivesExactlyOneOnclose)
{
    PythonServer py;
    void *h = open_to(py);
    ASSERT_EQ(send_frame(h, "close", 6, 1), 1);
    ASSERT_TRUE(wait_until([&] { return r.closes == 1; }, 5000));
    // Our answer echoed its code.
    EXPECT_EQ(py.wait_line("closed "), "closed 1000");
    EXPECT_EQ(send_frame(h, "late"), -1);
    EXPECT_EQ(ws_socket_destroy(), 0);
    EXPECT_EQ(r.closes.load(), 1);
    ASSERT_EQ(ws_socket_init(), 0);
}

TEST_F(WsPeer, StoppedReaderRefusesOldVideoNotCommandsThenDrainsInOrder)
{
    PythonServer py(4096, false);
    void *h = open_stalled(py);
    // The first frame is still read, then the peer stops; what the sockets do
    // not hold stays queued here.
    const int kFrames = 64;
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(send_frame(h, numbered((uint32_t)i, 64 * 1024)), 1);
    uint32_t budget = 0, waiting = 0;
    uint8_t jam = 0;
    ASSERT_TRUE(wait_until(
        [&] { return ws_getbuffer_info(h, &budget, &waiting, &jam) == 0 && jam == 1; }, 10000));
    EXPECT_EQ(budget, 1024u * 1024u);
    EXPECT_EQ(send_frame(h, numbered(1000, 100), SS_AV_FRAME_TYPE_I), 2);
    EXPECT_EQ(send_frame(h, numbered(1001, 100), SS_AV_FRAME_TYPE_P), 2);
    EXPECT_EQ(send_frame(h, numbered(kFrames, 100), SS_CMD_TYPE), 1);

    py.say("resume");
    ASSERT_TRUE(wait_until([&] { return py.count("msg ") == (size_t)kFrames + 1; }, 30000));
    std::vector<std::string> got = py.lines_with("msg ");
    for (int i = 0; i <= kFrames; ++i)
        EXPECT_EQ(got[(size_t)i], "msg " + std::to_string(i < kFrames ? 64 * 1024 : 100) + " " + std::to_string(i));
    ASSERT_TRUE(wait_until([&] { return r.count() == (size_t)kFrames + 1; }, 30000));
    ASSERT_TRUE(wait_until([&] { return ws_getbuffer_info(h, &budget, &waiting, &jam) == 0 && jam == 0; }));
    EXPECT_EQ(send_frame(h, numbered(1002, 100), SS_AV_FRAME_TYPE_I), 1);
    EXPECT_EQ(r.closes.load(), 0);
}

TEST_F(WsPeer, PeerKilledDuringABigSendGivesOneOncloseAndNoSigpipe)
{
    PythonServer py(4096, false);
    void *h = open_stalled(py);
    ASSERT_EQ(send_frame(h, "first"), 1);
    const std::string big = pattern(10 * 1000 * 1000, 5);
    ASSERT_EQ(send_frame(h, big), 1);
    uint32_t budget = 0, waiting = 0;
    uint8_t jam = 0;
    // Under way: part of it left, part of it still here.
    ASSERT_TRUE(wait_until([&] {
        return ws_getbuffer_info(h, &budget, &waiting, &jam) == 0 && waiting > 0 && waiting < big.size();
    }));
    py.signal(SIGKILL);
    py.wait_exit();
    ASSERT_TRUE(wait_until([&] { return r.closes == 1; }, 5000));
    EXPECT_EQ(ws_socket_destroy(), 0);
    EXPECT_EQ(r.closes.load(), 1);
    ASSERT_EQ(ws_socket_init(), 0);
}

TEST_F(WsPeer, HundredClientsOnOurServer)
{
    srv.echo = true;
    const uint16_t port = free_tcp_port();
    ASSERT_NE(open_server(port, &srv), nullptr);
    Child clients({kPython, WS_PEER_SCRIPT, "clients", std::to_string(port), "100"});
    const std::string done = clients.wait_line("done ", 60000);
    EXPECT_EQ(done, "done 100") << (clients.lines_with("error").empty() ? "" : clients.lines_with("error")[0]);
    EXPECT_EQ(clients.count("ok "), 100u);
    EXPECT_EQ(srv.opens.load(), 100);
    // Their masked frames arrived whole.
    std::lock_guard<std::mutex> g(srv.m);
    ASSERT_EQ(srv.messages.size(), 100u);
    for (const std::string &m : srv.messages)
        EXPECT_EQ(m.compare(0, 7, "client "), 0);
}

TEST(WsService, StartAndDestroyJoinTheThreeThreads)
{
    std::thread([] {}).join(); // runtime helper threads start first
    const int before = udptest::thread_count();
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(ws_socket_init(), 0);
        EXPECT_EQ(udptest::thread_count(), before + 3);
        EXPECT_EQ(ws_socket_init(), -1);
        EXPECT_EQ(ws_socket_destroy(), 0);
        EXPECT_EQ(udptest::thread_count(), before);
    }
    EXPECT_EQ(ws_socket_destroy(), 0); // stopped already: nothing to do
}

} // namespace
