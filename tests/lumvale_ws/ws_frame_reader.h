#pragma once
// What a raw peer of the tests reads back: the frames of the transport,
// cut by a parser of the test's own (which takes any masking); and the
// transport's server those peers talk to.
#include <chrono>
#include <string>
#include <vector>

#include "ws_frames.h"
#include "ws_test_support.h"

namespace wstest {

// Frames read from a raw socket with a parser of the test's own.
struct FrameReader {
    std::vector<Event> events;
    std::string raw;
    wsframe_wrapinfo *p = wsframe_wrap_create(0, collect, this);
    ~FrameReader() { wsframe_wrap_delete(p); }
    static int collect(wsframe_wrapinfo *, void *u, uint8_t *d, uint32_t n, int op)
    {
        static_cast<FrameReader *>(u)->events.push_back({op, std::string(reinterpret_cast<char *>(d), n)});
        return 0;
    }
    // Reads until `count` frames are in or ms pass.
    bool read(RawTcp &s, size_t count, int ms = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (events.size() < count && std::chrono::steady_clock::now() < end) {
            std::string d = s.recv_some(1, 50);
            raw += d;
            int r = wsframe_wrap_in_stream(p, reinterpret_cast<uint8_t *>(&d[0]), (uint32_t)d.size());
            while (r == WSFRAME_HELD)
                r = wsframe_wrap_continue(p);
        }
        return events.size() >= count;
    }
};

// The transport with one server on a free port, in a network of its own.
class WsServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { udptest::enter_private_netns(); }
    void SetUp() override
    {
        ASSERT_EQ(ws_socket_init(), 0);
        server = open_server(port, &srv);
        ASSERT_NE(server, nullptr);
    }
    void TearDown() override { EXPECT_EQ(ws_socket_destroy(), 0); }

    uint16_t port = free_tcp_port();
    Recorder srv;
    void *server = nullptr;
};

} // namespace wstest
