// The outgoing queue used by several sending threads while the writer
// empties it into a socket: every frame arrives whole, each sender's in its
// order (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ws_buffer.h"
#include "ws_frame.h"

namespace {

// Sequence numbers in order of arrival. The parser runs on the reading thread alone, so this needs
// no lock.
struct Received {
    std::vector<std::vector<int>> seqs; // per sender
};

// Checks one frame against the senders' layout: byte 0 is the sender, bytes 1 to 3 the sequence
// number with its low byte first, bytes 4 to 7 go unchecked, and byte i from 8 on is seq + i
// modulo 256. For seq 299, bytes 1 and 2 are 0x2B and 0x01, and byte 8 is 307 - 256 = 51.
int take(wsframe_wrapinfo *, void *user, uint8_t *p, uint32_t n, int)
{
    auto *r = static_cast<Received *>(user);
    EXPECT_GE(n, 8u);
    int sender = p[0], seq = p[1] | p[2] << 8 | p[3] << 16;
    for (uint32_t i = 8; i < n; ++i)
        if (p[i] != (uint8_t)(seq + i)) {
            ADD_FAILURE() << "damaged frame";
            break;
        }
    r->seqs[(size_t)sender].push_back(seq);
    return 0;
}

TEST(WsQueueThreads, SendersAndWriterShareTheQueue)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    ws_buffer_info *q = ws_buffer_create();
    ASSERT_NE(q, nullptr);
    constexpr int kSenders = 4, kFrames = 300;
    std::atomic<int> done{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kFrames; ++i) {
                // Sizes climb and wrap: i = 81 gives 8 + 2997 = 3005 bytes, i = 82 gives 8 + 34 =
                // 42.
                std::string f(8 + (size_t)(i * 37 % 3000), '\0');
                f[0] = (char)s;
                f[1] = (char)i;
                f[2] = (char)(i >> 8);
                f[3] = (char)(i >> 16);
                for (size_t k = 8; k < f.size(); ++k)
                    f[k] = (char)(i + k);
                uint8_t *bufs[4] = {(uint8_t *)f.data(), nullptr, nullptr, nullptr};
                int lens[4] = {(int)f.size(), 0, 0, 0};
                EXPECT_EQ(ws_buffer_indata(q, 0, 0, 6, bufs, lens, WS_BINARY_FRAME, s & 1), 0);
            }
            done++;
        });
    std::thread writer([&] {
        // The order of the two tests matters. A sender counts itself done after its last frame is
        // queued, so an empty queue seen after done reaches kSenders stays empty; tested the other
        // way round, a late frame could be left behind.
        while (done < kSenders || ws_buffer_has_data(q)) {
            struct pollfd p = {sv[0], POLLOUT, 0};
            poll(&p, 1, 10);
            EXPECT_EQ(ws_buffer_send(q, sv[0], nullptr), 0);
        }
        // Gives the reading loop its end of file; sv[0] itself stays open until after the joins,
        // so read would otherwise block for good.
        shutdown(sv[0], SHUT_WR);
    });
    Received r;
    r.seqs.resize(kSenders);
    wsframe_wrapinfo *parser = wsframe_wrap_create(0, take, &r);
    uint8_t buf[65536];
    ssize_t n;
    while ((n = read(sv[1], buf, sizeof buf)) > 0) {
        int ret = wsframe_wrap_in_stream(parser, buf, (uint32_t)n);
        while (ret == WSFRAME_HELD)
            ret = wsframe_wrap_continue(parser);
        ASSERT_EQ(ret, WSFRAME_DONE);
    }
    for (auto &t : senders)
        t.join();
    writer.join();
    for (int s = 0; s < kSenders; ++s) {
        // The count comes first: it guards the indexing below, and together with the order check
        // it rules out lost and repeated frames.
        ASSERT_EQ(r.seqs[(size_t)s].size(), (size_t)kFrames);
        for (int i = 0; i < kFrames; ++i)
            EXPECT_EQ(r.seqs[(size_t)s][(size_t)i], i);
    }
    wsframe_wrap_delete(parser);
    ws_buffer_delete(q);
    close(sv[0]);
    close(sv[1]);
}

} // namespace
