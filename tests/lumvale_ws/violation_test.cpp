// A hostile peer against raw sockets of the test: each break of RFC 6455 as
// a row with what goes back on the wire (a close code, or a 400 answer to
// the opening request), and a peer that floods pings and never reads, whose
// cost in memory stays bounded. The client's side is in conn_test.cpp.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "ws_frame_reader.h"

using namespace wstest;

namespace {

const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
const std::string kUp = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
const std::string kKeyLine = std::string("Sec-WebSocket-Key: ") + kKey + "\r\n";
const std::string kV13 = "Sec-WebSocket-Version: 13\r\n";
const std::string kRequest = "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + kUp + kKeyLine + kV13 + "\r\n";
const std::string kNotUtf8 = "\xc3\x28";

// A frame whose first byte (FIN, reserved bits, opcode) is given as is.
std::string with_first(std::string f, uint8_t first)
{
    f[0] = (char)first;
    return f;
}

// The close frame's payload for a code; none for 0.
std::string code_bytes(uint16_t code)
{
    return code ? std::string{(char)(code >> 8), (char)(code & 0xFF)} : std::string();
}

// Resident memory of this process (the server runs in it), in KiB.
long rss_kib()
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long kib = -1;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmRSS: %ld kB", &kib) == 1)
            break;
    fclose(f);
    return kib;
}

class WsViolations : public WsServerTest {
protected:
    // A raw client through the handshake.
    std::unique_ptr<RawTcp> open_raw()
    {
        const int opened = srv.opens;
        auto c = std::make_unique<RawTcp>(port);
        EXPECT_TRUE(c->connected());
        EXPECT_TRUE(c->send_all(kRequest));
        EXPECT_EQ(c->recv_some(129, 3000).rfind("HTTP/1.1 101 ", 0), 0u);
        EXPECT_TRUE(wait_until([&] { return srv.opens == opened + 1; }));
        return c;
    }
};

struct FrameRow {
    const char *name;
    std::string wire; // what the client sends after the handshake
    uint16_t code;    // the close code that comes back; 0: a close without one
};

TEST_F(WsViolations, ServerFailsEachViolationWithItsCloseCode)
{
    const std::vector<FrameRow> rows = {
        {"unmasked frame from a client", frame(WS_BINARY_FRAME, "plain", false), 1002},
        {"unmasked ping from a client", frame(WS_PING_FRAME, "p", false), 1002},
        {"RSV1 set", with_first(frame(WS_BINARY_FRAME, "x", true), 0x80 | 0x40 | WS_BINARY_FRAME), 1002},
        {"RSV2 set", with_first(frame(WS_TEXT_FRAME, "x", true), 0x80 | 0x20 | WS_TEXT_FRAME), 1002},
        {"RSV3 set on a ping", with_first(frame(WS_PING_FRAME, "x", true), 0x80 | 0x10 | WS_PING_FRAME), 1002},
        {"text not UTF-8", frame(WS_TEXT_FRAME, "ab" + kNotUtf8, true), 1007},
        {"text with an overlong form", frame(WS_TEXT_FRAME, "\xc0\xaf", true), 1007},
        {"text with a surrogate", frame(WS_TEXT_FRAME, "\xed\xa0\x80", true), 1007},
        {"text above U+10FFFF", frame(WS_TEXT_FRAME, "\xf4\x90\x80\x80", true), 1007},
        {"text cut in its last character", frame(WS_TEXT_FRAME, "ok\xe2\x82", true), 1007},
        {"text not UTF-8 across fragments",
         frame(WS_TEXT_FRAME, "a\xe2\x82", true, false) + frame(WS_TEXT_CONTINUEFRAME, "(", true), 1007},
        {"close with 1005", frame(WS_CLOSING_FRAME, code_bytes(1005), true), 1002},
        {"close with 1006", frame(WS_CLOSING_FRAME, code_bytes(1006), true), 1002},
        {"close with 1015", frame(WS_CLOSING_FRAME, code_bytes(1015), true), 1002},
        {"close with 999", frame(WS_CLOSING_FRAME, code_bytes(999), true), 1002},
        {"close with 2000", frame(WS_CLOSING_FRAME, code_bytes(2000), true), 1002},
        {"close with a one-byte body", frame(WS_CLOSING_FRAME, "\x03", true), 1002},
        {"close with a reason not UTF-8", frame(WS_CLOSING_FRAME, code_bytes(1000) + kNotUtf8, true), 1007},
        // Valid closes are echoed; one without a code gets none back.
        {"close without a code", frame(WS_CLOSING_FRAME, "", true), 0},
        {"close with 1001 and a reason", frame(WS_CLOSING_FRAME, code_bytes(1001) + "bye \xc3\xa9", true), 1001},
        {"close with 4000", frame(WS_CLOSING_FRAME, code_bytes(4000), true), 4000},
    };
    int closes = 0;
    for (const FrameRow &row : rows) {
        SCOPED_TRACE(row.name);
        auto c = open_raw();
        ASSERT_TRUE(c->send_all(row.wire));
        FrameReader back;
        ASSERT_TRUE(back.read(*c, 1));
        EXPECT_EQ(back.events.back().opcode, WS_CLOSING_FRAME);
        EXPECT_EQ(back.events.back().payload, code_bytes(row.code));
        EXPECT_TRUE(c->wait_closed(3000));
        ++closes;
        EXPECT_TRUE(wait_until([&] { return srv.closes == closes; }));
    }
    EXPECT_EQ(srv.count(), 0u) << "nothing of a broken frame reaches the owner";
}

TEST_F(WsViolations, RequestsThatAreNotRfc6455AreAnswered400)
{
    const std::string host = "Host: 127.0.0.1\r\n";
    const std::vector<std::pair<const char *, std::string>> rows = {
        {"POST over HTTP/1.0, a one-character key, version 8",
         "POST /chat HTTP/1.0\r\n" + host + kUp + "Sec-WebSocket-Key: k\r\nSec-WebSocket-Version: 8\r\n\r\n"},
        {"POST", "POST /chat HTTP/1.1\r\n" + host + kUp + kKeyLine + kV13 + "\r\n"},
        {"HTTP/1.0", "GET /chat HTTP/1.0\r\n" + host + kUp + kKeyLine + kV13 + "\r\n"},
        {"version 8", "GET /chat HTTP/1.1\r\n" + host + kUp + kKeyLine + "Sec-WebSocket-Version: 8\r\n\r\n"},
        {"no version", "GET /chat HTTP/1.1\r\n" + host + kUp + kKeyLine + "\r\n"},
        {"a one-character key", "GET /chat HTTP/1.1\r\n" + host + kUp + "Sec-WebSocket-Key: k\r\n" + kV13 + "\r\n"},
        {"a key of 12 bytes", "GET /chat HTTP/1.1\r\n" + host + kUp + "Sec-WebSocket-Key: AAAAAAAAAAAAAAAA\r\n" +
                                  kV13 + "\r\n"},
        {"no upgrade", "GET /chat HTTP/1.1\r\n" + host + kKeyLine + kV13 + "\r\n"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.first);
        RawTcp c(port);
        ASSERT_TRUE(c.connected());
        ASSERT_TRUE(c.send_all(row.second));
        const std::string answer = c.recv_some(SIZE_MAX, 3000);
        EXPECT_EQ(answer.rfind("HTTP/1.1 400 ", 0), 0u) << answer;
        EXPECT_NE(answer.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos) << answer;
        EXPECT_TRUE(c.wait_closed(3000));
    }
    EXPECT_EQ(srv.opens.load(), 0);
}

// A peer that sends empty pings and never reads: its pongs count against the
// send budget, so the queue stops growing and the peer is closed (1008)
// instead of the server keeping every pong.
TEST_F(WsViolations, PingFloodWithoutReadingStaysBoundedAndIsClosed)
{
    auto c = open_raw();
    const long before = rss_kib();
    ASSERT_GT(before, 0);
    struct timeval tv = {10, 0};
    setsockopt(c->fd(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string chunk;
    while (chunk.size() < 64 * 1024)
        chunk += frame(WS_PING_FRAME, "", true);
    std::atomic<size_t> sent{0};
    std::thread flood([&] {
        // 60 MiB at most; the server's close ends it sooner.
        while (sent < 60u * 1024 * 1024 && c->send_all(chunk))
            sent += chunk.size();
    });
    long peak = before;
    const bool closed = wait_until(
        [&] {
            peak = std::max(peak, rss_kib());
            return srv.closes == 1;
        },
        60000);
    flood.join();
    EXPECT_TRUE(closed) << sent.load() << " bytes of pings sent";
    EXPECT_LT(peak - before, 64 * 1024) << "KiB more while flooded";
    EXPECT_LT(sent.load(), 60u * 1024 * 1024) << "closed before the flood ended";
    EXPECT_TRUE(c->wait_closed(5000));
}

} // namespace
