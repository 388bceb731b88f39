// Connections of the transport against the test's own raw TCP sockets, where
// every byte on the wire is chosen or read: the handshake both ways and its
// refusals, frames split anywhere with pings between fragments, close and
// size limits, local close, the table operations, and a client that opens
// only on a right "101" and fails on masked frames from its server.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "ws_frame_reader.h"

using namespace wstest;

namespace {

// The two belong together: kAccept is the answer the handshake must give to kKey. The client tests
// reuse the same accept text as a wrong one, because their client sends a key of its own.
const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
const char kAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Wraps header lines into a complete request. Each line in headers has to bring its own CRLF,
// since the CRLF added here is the empty line that ends the request.
std::string request(const std::string &headers)
{
    return "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

const std::string kRequest = request(std::string("Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ") +
                                     kKey + "\r\nSec-WebSocket-Version: 13\r\n");

// Adds a checked handshake to the server fixture. Its tests read the server's side of the story
// from srv, which counts opens and closes and keeps the messages, while the raw client shows what
// went over the wire.
class WsConn : public WsServerTest {
protected:
    // A raw client through the handshake; the answer is checked.
    std::unique_ptr<RawTcp> open_raw()
    {
        // EXPECT is used throughout because ASSERT returns without a value and cannot stand in a
        // function that returns one. A failed handshake is therefore reported, but the caller
        // still gets the connection.
        auto c = std::make_unique<RawTcp>(port);
        EXPECT_TRUE(c->connected());
        EXPECT_TRUE(c->send_all(kRequest));
        // 129 is the exact length of the answer: 34 bytes of status line, 20 of Upgrade, 21 of
        // Connection, 22 of accept name, 28 of accept value and 4 for the two line ends. Another
        // header in the answer would need a new number here and in the other handshake reads.
        std::string ans = c->recv_some(129, 3000);
        EXPECT_EQ(ans, "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Accept: " +
                           std::string(kAccept) + "\r\n\r\n");
        return c;
    }
};

TEST_F(WsConn, RequestByteByByteWithFramesBehindTheEmptyLine)
{
    RawTcp c(port);
    ASSERT_TRUE(c.connected());
    const std::string first = frame(WS_BINARY_FRAME, "right behind", true);
    // Stops one byte short, so the server holds everything but the final line feed and must not
    // have opened yet.
    for (size_t i = 0; i + 1 < kRequest.size(); ++i) {
        ASSERT_TRUE(c.send_all(kRequest.substr(i, 1)));
        if (i % 16 == 0) // separate reads on the other side, most of the time
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(srv.opens.load(), 0);
    // The last byte of the request and a whole frame leave in one send. A server that drops what
    // it read beyond the empty line would lose this message.
    ASSERT_TRUE(c.send_all(kRequest.substr(kRequest.size() - 1) + first));
    ASSERT_TRUE(wait_until([&] { return srv.count() == 1; }));
    EXPECT_EQ(srv.message(0), "right behind");
    EXPECT_EQ(srv.opens.load(), 1);
    EXPECT_NE(c.recv_some(129, 3000).find(kAccept), std::string::npos);
}

TEST_F(WsConn, AnySplitOverTheSocketGivesTheSameMessagesAndPongs)
{
    std::mt19937 rng(7);
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        {
            // srv lives for the whole test, so what the previous run recorded has to go before
            // counts and contents are compared again.
            std::lock_guard<std::mutex> g(srv.m);
            srv.messages.clear();
            srv.types.clear();
        }
        std::string wire;
        std::vector<Event> expected;
        // A server reads masked frames only.
        make_stream(rng, true, &wire, &expected);
        auto c = open_raw();
        size_t off = 0;
        while (off < wire.size()) {
            // Run 1 sends pieces of 1 to 7 bytes, which cut through frame headers and masking
            // keys; the other runs send 1 to 3000 bytes. The fixed seed repeats the same stream
            // and cuts each time.
            size_t n = std::min(wire.size() - off, (size_t)(1 + rng() % (run == 1 ? 7 : 3000)));
            ASSERT_TRUE(c->send_all(wire.substr(off, n)));
            off += n;
        }
        std::vector<std::string> messages, pongs;
        std::vector<int> types;
        for (const Event &e : expected) {
            // A ping's payload is expected back in a pong, in the order sent. A pong calls for
            // nothing, neither a message nor an answer, and what remains must reach onmessage with
            // its opcode as the type.
            if (e.opcode == WS_PING_FRAME)
                pongs.push_back(e.payload);
            else if (e.opcode != WS_PONG_FRAME) {
                messages.push_back(e.payload);
                types.push_back(e.opcode);
            }
        }
        ASSERT_TRUE(wait_until([&] { return srv.count() == messages.size(); }, 10000));
        FrameReader back;
        ASSERT_TRUE(back.read(*c, pongs.size()));
        std::vector<std::string> got;
        for (const Event &e : back.events) {
            EXPECT_EQ(e.opcode, WS_PONG_FRAME);
            got.push_back(e.payload);
        }
        EXPECT_EQ(got, pongs);
        // The second byte of a frame holds the mask flag in its top bit and the payload length in
        // the other seven.
        EXPECT_EQ((uint8_t)back.raw[1] & 0x80, 0) << "a server does not mask";
        std::lock_guard<std::mutex> g(srv.m);
        EXPECT_TRUE(srv.messages == messages);
        EXPECT_EQ(srv.types, types);
    }
}

struct RefusedRequest {
    const char *name;
    std::string text;
};

TEST_F(WsConn, RefusedRequestsCloseTheConnection)
{
    // Each row breaks one thing. The 8200 bytes of padding pass 8 KiB (8192) although the request
    // is complete, while the last row passes it without any line end after the first line, so the
    // limit has to work on unfinished input too.
    const std::vector<RefusedRequest> rows = {
        {"no upgrade", request(std::string("Connection: Upgrade\r\nSec-WebSocket-Key: ") + kKey + "\r\n")},
        {"no key", request("Upgrade: websocket\r\n")},
        {"over-long key", request("Upgrade: websocket\r\nSec-WebSocket-Key: " + std::string(100, 'k') + "\r\n")},
        {"over 8 KiB", request("Upgrade: websocket\r\nX-Pad: " + std::string(8200, 'p') + "\r\n")},
        {"never ends", "GET /chat HTTP/1.1\r\n" + std::string(9000, 'x')},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        RawTcp c(port);
        ASSERT_TRUE(c.connected());
        // The result is not checked, because the server may close while the long rows are still
        // being sent.
        c.send_all(r.text);
        EXPECT_TRUE(c.wait_closed(3000));
    }
    EXPECT_EQ(srv.opens.load(), 0);
    // Lower-case names are the same names.
    RawTcp ok(port);
    // This request has no Connection header either and is expected to open, so the "no key" and
    // "over-long key" rows above are refused for their key and not for that gap.
    ok.send_all(request(std::string("upgrade: websocket\r\nsec-websocket-key: ") + kKey +
                        "\r\nsec-websocket-version: 13\r\n"));
    EXPECT_NE(ok.recv_some(129, 3000).find(kAccept), std::string::npos);
    EXPECT_TRUE(wait_until([&] { return srv.opens == 1; }));
}

TEST_F(WsConn, SilentHandshakeIsClosedAfterFiveSeconds)
{
    RawTcp c(port);
    ASSERT_TRUE(c.connected());
    c.send_all("GET /chat HTTP/1.1\r\n");
    // The clock starts after connecting and sending, a little later than the server's own can. The
    // 100 ms allowance below covers that, and the 9000 ms wait must stay longer than the handshake
    // timeout.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.wait_closed(9000));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(WS_HANDSHAKE_TIMEOUT_MS - 100));
}

TEST_F(WsConn, CloseFrameIsAnsweredWithItsCode)
{
    auto c = open_raw();
    ASSERT_TRUE(wait_until([&] { return srv.opens == 1; }));
    // The payload is the code 4000 (0x0FA0) followed by the reason "going", 7 bytes in all. The
    // answer must repeat the two code bytes and leave out the reason.
    c->send_all(frame(WS_CLOSING_FRAME, std::string("\x0f\xa0going", 7), true));
    FrameReader back;
    ASSERT_TRUE(back.read(*c, 1));
    EXPECT_EQ(back.events[0].opcode, WS_CLOSING_FRAME);
    EXPECT_EQ(back.events[0].payload, "\x0f\xa0");
    EXPECT_TRUE(c->wait_closed(3000));
    EXPECT_TRUE(wait_until([&] { return srv.closes == 1; }));
}

TEST_F(WsConn, OversizedFrameClosesWith1009)
{
    auto c = open_raw();
    ASSERT_TRUE(wait_until([&] { return srv.opens == 1; }));
    // 2^32 + 1 announced: never read as 1.
    std::string hdr = "\x82\xff";
    // The second header byte 0xFF means masked with an 8-byte length, here 0x0000000100000001. Cut
    // to 32 bits that would be 1, and the 4-byte key and single "x" behind it would make a
    // complete message, which the count at the end rules out. The explicit 8 keeps the zero bytes
    // in the string.
    hdr += std::string("\x00\x00\x00\x01\x00\x00\x00\x01", 8) + "mask" + "x";
    c->send_all(hdr);
    FrameReader back;
    ASSERT_TRUE(back.read(*c, 1));
    EXPECT_EQ(back.events[0].opcode, WS_CLOSING_FRAME);
    EXPECT_EQ(back.events[0].payload, "\x03\xf1"); // 1009
    EXPECT_TRUE(c->wait_closed(3000));
    EXPECT_TRUE(wait_until([&] { return srv.closes == 1; }));
    EXPECT_EQ(srv.count(), 0u);
}

TEST_F(WsConn, LocalCloseSendsCloseFrameAndNoOnclose)
{
    auto c = open_raw();
    ASSERT_TRUE(wait_until([&] { return srv.opens == 1; }));
    void *peer = srv.opened[0];
    ASSERT_EQ(send_frame(peer, "last words"), 1);
    // The frame queued just before must still go out ahead of the close frame, so closing may not
    // discard pending output.
    EXPECT_EQ(ws_close_client(peer), 0);
    FrameReader back;
    ASSERT_TRUE(back.read(*c, 2));
    EXPECT_EQ(back.events[0].payload, "last words");
    EXPECT_EQ(back.events[1].opcode, WS_CLOSING_FRAME);
    EXPECT_EQ(back.events[1].payload, "\x03\xe8"); // 1000
    EXPECT_TRUE(c->wait_closed(3000));
    // A result of -1 means the handle is no longer known. The close count is read only after that
    // point, and stays 0 because the close was asked for locally.
    EXPECT_TRUE(wait_until([&] { return ws_getaddress(peer, nullptr, nullptr) == -1; }));
    EXPECT_EQ(srv.closes.load(), 0);
}

TEST_F(WsConn, TableOperationsOnPeersClientsAndServers)
{
    auto c = open_raw();
    ASSERT_TRUE(wait_until([&] { return srv.opens == 1; }));
    void *peer = srv.opened[0];
    struct sockaddr_in local;
    socklen_t l = sizeof local;
    // The raw client's local address is what the server sees as its peer. The transport reports
    // the port in host order and the address with its first octet lowest, hence ntohs here and
    // loopback_ip() above.
    getsockname(c->fd(), reinterpret_cast<sockaddr *>(&local), &l);
    uint32_t ip = 0;
    uint16_t pport = 0;
    EXPECT_EQ(ws_getaddress(peer, &ip, &pport), 0);
    EXPECT_EQ(ip, loopback_ip());
    EXPECT_EQ(pport, ntohs(local.sin_port));
    // Two different refusals: -2 for a handle that exists but is a server, -1 for a value that is
    // no handle at all.
    EXPECT_EQ(ws_getaddress(server, &ip, &pport), -2);
    EXPECT_EQ(ws_getaddress(reinterpret_cast<void *>(uintptr_t{0xFFFFFFF0}), &ip, &pport), -1);

    streams_service_run_client_channelinfo info[4];
    // Starts at -1 so that the 0 expected below proves the call wrote it.
    int count = -1;
    EXPECT_EQ(ws_getvideo_frameinfo(peer, info, 4, &count, 0), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ws_getvideo_frameinfo(server, info, 4, &count, 0), -2);
    uint32_t budget = 0, waiting = 1;
    uint8_t jam = 1;
    EXPECT_EQ(ws_getbuffer_info(peer, &budget, &waiting, &jam), 0);
    EXPECT_EQ(budget, 1024u * 1024u);

    Recorder other;
    // Binding succeeds on a peer, yet its next message still arrives at srv and not at other.
    EXPECT_EQ(ws_socket_bind_extdata(peer, &other), 0);
    c->send_all(frame(WS_BINARY_FRAME, "to the new value", true));
    ASSERT_TRUE(wait_until([&] { return srv.count() == 1; })); // server events carry the server's value
    EXPECT_EQ(ws_socket_bind_extdata(reinterpret_cast<void *>(uintptr_t{0xFFFFFFF0}), &other), -1);

    streams_wrap_function t;
    // Filled with 0xff so that the null expected in set_security_ssession has to be written by the
    // call rather than left over.
    memset(&t, 0xff, sizeof t);
    EXPECT_EQ(ws_socket_get_funtion(&t), 0);
    EXPECT_EQ(t.set_security_ssession, nullptr);
    EXPECT_EQ(t.sendframe, ws_sendframe);
    EXPECT_EQ(t.getclientinfo, ws_getaddress);

    EXPECT_EQ(ws_socket_delete(server), 0);
    EXPECT_TRUE(c->wait_closed(3000)); // the server takes its peers along
    EXPECT_EQ(srv.closes.load(), 0);
}

// Here the transport is the client and the test plays the server by hand. The namespace is entered
// before the first fixture object exists, so listener binds inside it. The members outlive
// TearDown, so r, which is handed to the transport, is still there while ws_socket_destroy runs.
class WsClientConn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { udptest::enter_private_netns(); }
    void SetUp() override { ASSERT_EQ(ws_socket_init(), 0); }
    void TearDown() override { EXPECT_EQ(ws_socket_destroy(), 0); }

    // Our client's request as the raw server reads it; its key.
    std::string take_request(RawTcp &s)
    {
        std::string req;
        // An empty read ends the loop, so a client that sends too little fails the checks below
        // instead of hanging the test.
        while (req.find("\r\n\r\n") == std::string::npos) {
            std::string d = s.recv_some(1, 3000);
            if (d.empty())
                break;
            req += d;
        }
        const std::string name = "Sec-WebSocket-Key: ";
        size_t at = req.find(name);
        EXPECT_NE(at, std::string::npos);
        EXPECT_NE(req.find("\r\nHost: 127.0.0.1:" + std::to_string(listener.port()) + "\r\n"), std::string::npos);
        // A key is 16 bytes in base64, which makes 24 characters. Without the npos test, at +
        // name.size() would wrap round to 18 and return unrelated text.
        return at == std::string::npos ? std::string() : req.substr(at + name.size(), 24);
    }

    RawListener listener;
    Recorder r;
};

TEST_F(WsClientConn, WrongOrMissingAcceptClosesWithOnclose)
{
    const std::vector<std::string> answers = {
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n",
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n",
        "HTTP/1.1 400 Bad Request\r\n\r\n",
    };
    // r is shared by all rows, so the closes add up and each row waits for one more than the last.
    int expected = 0;
    for (const std::string &a : answers) {
        SCOPED_TRACE(a);
        ASSERT_NE(connect_client(listener.port(), &r), nullptr);
        RawTcp s(AdoptFd{listener.accept_one(3000)});
        take_request(s);
        s.send_all(a);
        ++expected;
        EXPECT_TRUE(wait_until([&] { return r.closes == expected; }));
        EXPECT_TRUE(s.wait_closed(3000));
    }
    EXPECT_EQ(r.opens.load(), 0);
}

TEST_F(WsClientConn, MasksItsFramesAnswersPingsAndRefusesOversizedFrames)
{
    void *h = connect_client(listener.port(), &r);
    ASSERT_NE(h, nullptr);
    // The TCP side may be up, but no answer has been sent yet, so sending must be refused with -3
    // and nothing queued: the first frame read back later is "one".
    EXPECT_EQ(send_frame(h, "too early"), -3);
    RawTcp s(AdoptFd{listener.accept_one(3000)});
    const std::string key = take_request(s);
    char accept[WS_ACCEPT_TEXT_SIZE];
    ASSERT_EQ(wpparser_get_acceptkey(key.data(), (int)key.size(), accept), 0);
    // Answer and a first frame in one send.
    s.send_all("HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\nconnection: upgrade\r\n"
               "sec-websocket-accept: " +
               std::string(accept) + "\r\n\r\n" + frame(WS_TEXT_FRAME, "hello", false));
    ASSERT_TRUE(wait_until([&] { return r.opens == 1 && r.count() == 1; }));
    EXPECT_EQ(r.message(0), "hello");

    ASSERT_EQ(send_frame(h, "one"), 1);
    ASSERT_EQ(send_frame(h, "two"), 1);
    s.send_all(frame(WS_PING_FRAME, "are you there", false));
    FrameReader back;
    ASSERT_TRUE(back.read(s, 3));
    EXPECT_EQ(back.events[0].payload, "one");
    EXPECT_EQ(back.events[1].payload, "two");
    EXPECT_EQ(back.events[2].opcode, WS_PONG_FRAME);
    EXPECT_EQ(back.events[2].payload, "are you there");
    // Every frame masked, each with its own key.
    ASSERT_GE(back.raw.size(), 18u);
    // Both frames take 9 bytes: 2 of header, 4 of key and 3 of payload. The second therefore
    // starts at 9, with its mask flag at 10 and its key at 11 to 14, and the two together fill the
    // 18 bytes asked for above.
    EXPECT_NE((uint8_t)back.raw[1] & 0x80, 0);
    EXPECT_NE((uint8_t)back.raw[10] & 0x80, 0);
    EXPECT_NE(back.raw.substr(2, 4), back.raw.substr(11, 4));

    // Only the header is sent, announcing 0x01000000 bytes, so the client has to refuse on the
    // length alone. A fresh reader keeps the earlier frames out of the check.
    s.send_all(std::string("\x82\x7f\x00\x00\x00\x00\x01\x00\x00\x00", 10)); // 16 MiB
    FrameReader closing;
    ASSERT_TRUE(closing.read(s, 1));
    EXPECT_EQ(closing.events[0].opcode, WS_CLOSING_FRAME);
    EXPECT_EQ(closing.events[0].payload, "\x03\xf1");
    EXPECT_TRUE(wait_until([&] { return r.closes == 1; }));
    EXPECT_TRUE(s.wait_closed(3000));
}

// The accept value of a client key.
std::string accept_of(const std::string &key)
{
    // Returned as a C string, so the call has to leave the text null-terminated.
    char accept[WS_ACCEPT_TEXT_SIZE];
    EXPECT_EQ(wpparser_get_acceptkey(key.data(), (int)key.size(), accept), 0);
    return accept;
}

// The client opens only on "101" with the accept of its own key, and fails
// the connection (1002) on a masked frame from the server.
TEST_F(WsClientConn, OnlyA101WithItsAcceptOpensAndMaskedFramesFail)
{
    const std::string up = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    // The rows are functions because the right accept is known only once the client's key has been
    // read. The first two carry it and fail on status or version alone; the third has the right
    // status line and a foreign accept.
    const std::vector<std::pair<const char *, std::function<std::string(const std::string &)>>> answers = {
        {"200 with the right accept",
         [&](const std::string &a) { return "HTTP/1.1 200 OK\r\n" + up + "Sec-WebSocket-Accept: " + a + "\r\n\r\n"; }},
        {"101 over HTTP/1.0",
         [&](const std::string &a) {
             return "HTTP/1.0 101 Switching Protocols\r\n" + up + "Sec-WebSocket-Accept: " + a + "\r\n\r\n";
         }},
        {"101 with another key's accept",
         [&](const std::string &) {
             return "HTTP/1.1 101 Switching Protocols\r\n" + up +
                    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
         }},
    };
    int closes = 0;
    for (const auto &row : answers) {
        SCOPED_TRACE(row.first);
        ASSERT_NE(connect_client(listener.port(), &r), nullptr);
        RawTcp s(AdoptFd{listener.accept_one(3000)});
        s.send_all(row.second(accept_of(take_request(s))));
        ++closes;
        EXPECT_TRUE(wait_until([&] { return r.closes == closes; }));
        EXPECT_TRUE(s.wait_closed(3000));
    }
    EXPECT_EQ(r.opens.load(), 0);

    // Now the answer is right in every part, so the client opens, and the masked frame sent along
    // with it must then fail the connection. closes still holds the count of the refused rows, so
    // one more is expected.
    ASSERT_NE(connect_client(listener.port(), &r), nullptr);
    RawTcp s(AdoptFd{listener.accept_one(3000)});
    s.send_all("HTTP/1.1 101 Switching Protocols\r\n" + up + "Sec-WebSocket-Accept: " + accept_of(take_request(s)) +
               "\r\n\r\n" + frame(WS_BINARY_FRAME, "masked by a server", true));
    FrameReader back;
    ASSERT_TRUE(back.read(s, 1));
    EXPECT_EQ(back.events.back().opcode, WS_CLOSING_FRAME);
    // 0x03EA is 1002, the protocol error code.
    EXPECT_EQ(back.events.back().payload, std::string("\x03\xea", 2));
    EXPECT_TRUE(wait_until([&] { return r.closes == closes + 1; }));
    EXPECT_EQ(r.opens.load(), 1);
    EXPECT_EQ(r.count(), 0u);
}

} // namespace
