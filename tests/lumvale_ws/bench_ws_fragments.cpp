// One message of a million one-byte fragments (7 MB on the wire, each
// fragment masked as a client sends it) into the transport's server over
// loopback, and the same bytes into a frame parser alone: the CPU time of
// the process until the message is delivered once, whole. Reassembly is
// amortised linear; the target is under 2 s of CPU.
//
//   bench_ws_fragments [fragments]
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <string>

#include "ws_frames.h"
#include "ws_test_support.h"

using namespace wstest;

namespace {

double cpuSeconds()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double wallSeconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Fragments of one binary message, byte i being (i * 7) & 0xFF.
std::string fragments(size_t n)
{
    std::string wire;
    wire.reserve(n * 7);
    for (size_t i = 0; i < n; ++i)
        wire += frame(i == 0 ? WS_BINARY_FRAME : WS_TEXT_CONTINUEFRAME, std::string(1, (char)((i * 7) & 0xFF)), true,
                      i + 1 == n, (uint32_t)i);
    return wire;
}

bool wholeMessage(const std::string &m, size_t n)
{
    if (m.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if ((uint8_t)m[i] != (uint8_t)((i * 7) & 0xFF))
            return false;
    return true;
}

struct Collected {
    std::string message;
    int count = 0;
};

int collect(wsframe_wrapinfo *, void *u, uint8_t *d, uint32_t n, int)
{
    auto *c = static_cast<Collected *>(u);
    c->message.assign(reinterpret_cast<char *>(d), n);
    ++c->count;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const size_t n = argc > 1 ? strtoul(argv[1], nullptr, 10) : 1000000;
    const double limit = 2.0;
    udptest::enter_private_netns();
    const std::string wire = fragments(n);
    printf("%zu one-byte fragments, %zu bytes on the wire\n", n, wire.size());

    // The parser alone, in receive-sized inputs.
    {
        Collected got;
        wsframe_wrapinfo *p = wsframe_wrap_create(0, collect, &got);
        std::string copy = wire;
        const double cpu0 = cpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t off = 0; off < copy.size(); off += WS_RECV_BUF_SIZE) {
            const uint32_t len = (uint32_t)std::min<size_t>(WS_RECV_BUF_SIZE, copy.size() - off);
            int r = wsframe_wrap_in_stream(p, reinterpret_cast<uint8_t *>(&copy[off]), len);
            while (r == WSFRAME_HELD)
                r = wsframe_wrap_continue(p);
        }
        const double cpu = cpuSeconds() - cpu0;
        printf("parser:    cpu %.3f s, wall %.3f s, %s\n", cpu, wallSeconds(t0),
               got.count == 1 && wholeMessage(got.message, n) ? "one whole message" : "MESSAGE WRONG");
        wsframe_wrap_delete(p);
    }

    // The server over loopback.
    if (ws_socket_init() != 0) {
        fprintf(stderr, "ws_socket_init failed\n");
        return 2;
    }
    const uint16_t port = free_tcp_port();
    Recorder srv;
    if (!open_server(port, &srv)) {
        fprintf(stderr, "server failed\n");
        return 2;
    }
    RawTcp c(port);
    const std::string request = "GET /chat HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    if (!c.send_all(request) || c.recv_some(129, 3000).rfind("HTTP/1.1 101 ", 0) != 0) {
        fprintf(stderr, "handshake failed\n");
        return 2;
    }
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    c.send_all(wire);
    const bool delivered = wait_until([&] { return srv.count() == 1; }, 600000);
    const double cpu = cpuSeconds() - cpu0;
    const bool whole = delivered && wholeMessage(srv.message(0), n);
    printf("server:    cpu %.3f s, wall %.3f s, %s (target: cpu under %.1f s)\n", cpu, wallSeconds(t0),
           whole ? "one whole message" : "MESSAGE WRONG", limit);
    ws_socket_destroy();
    return whole && cpu < limit ? 0 : 1;
}
