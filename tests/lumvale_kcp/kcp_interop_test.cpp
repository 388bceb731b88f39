// Our KCP sessions against an independent KCP implementation (the npm package
// node-kcp) over UDP on 127.0.0.1: frames go to the peer, which cuts the byte
// stream and sends every frame back as a standard KCP message.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "kcp_link.h"
#include "stream_kcp.h"
#include "zd_tick.h"

namespace {

const char *const kNodeDir = KCP_NODE_DIR;
const char *const kPeer = KCP_PEER_JS;

struct Peer {
    pid_t pid = -1;
    int in = -1;  // its stdin: closing it ends the peer
    int port = 0;
};

bool start_peer(Peer &p, uint32_t conv)
{
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0)
        return false;
    p.pid = fork();
    if (p.pid == 0) {
        dup2(out[1], 1);
        dup2(in[0], 0);
        close(out[0]);
        close(in[1]);
        std::string c = std::to_string(conv);
        execlp("node", "node", kPeer, kNodeDir, c.c_str(), (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    p.in = in[1];
    FILE *f = fdopen(out[0], "r");
    char line[64] = {};
    bool ok = f && fgets(line, sizeof(line), f) && sscanf(line, "PORT %d", &p.port) == 1;
    if (f)
        fclose(f);
    return ok;
}

void stop_peer(Peer &p)
{
    if (p.in >= 0)
        close(p.in);
    if (p.pid > 0) {
        kill(p.pid, SIGTERM);
        waitpid(p.pid, nullptr, 0);
    }
}

struct Udp {
    int fd = -1;
    sockaddr_in to{};
};

int udp_out(void *user, const char *buf, int len)
{
    auto *u = static_cast<Udp *>(user);
    return (int)sendto(u->fd, buf, (size_t)len, 0, reinterpret_cast<const sockaddr *>(&u->to), sizeof(u->to));
}

class KcpInterop : public ::testing::Test {
protected:
    // The peer is installed by tools/install-deps.sh; a test run never fetches it.
    void SetUp() override
    {
        const std::string addon = std::string(kNodeDir) + "/node_modules/node-kcp/build/Release/kcp.node";
        ASSERT_EQ(access(addon.c_str(), R_OK), 0)
            << "the KCP peer (npm package node-kcp) is missing: run tools/install-deps.sh (" << addon << ")";
        zd_set_tick_source(nullptr);
    }
};

} // namespace

TEST_F(KcpInterop, FramesRoundTripThroughAStandardPeer)
{
    const uint16_t conv = 0x2bcd;
    Peer peer;
    ASSERT_TRUE(start_peer(peer, conv)) << "node peer did not start";

    Udp udp;
    udp.fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(udp.fd, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp.fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)), 0);
    udp.to.sin_family = AF_INET;
    udp.to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    udp.to.sin_port = htons((uint16_t)peer.port);

    streams_kcp_sessioninfo *s = streams_kcp_create(conv);
    ASSERT_NE(s, nullptr);
    streams_kcp_setparam(s, udp_out, &udp);

    // Sizes whose framed length is not a multiple of the segment size (the
    // only frames whose numbering differs from the published send), from one
    // segment to several 34,816-byte blocks; the echo comes back as one
    // standard message of up to 127 fragments.
    std::vector<std::string> sent;
    uint32_t seed = 1;
    for (size_t n : {0ul, 1ul, 100ul, 1361ul, 1363ul, 5000ul, 34801ul, 34803ul, 50000ul, 100000ul, 150000ul}) {
        ASSERT_NE((n + STREAM_FRAME_HEADER_LEN) % 1376, 0u);
        sent.push_back(kcptest::random_bytes(n, seed++));
    }

    std::vector<std::string> got;
    size_t next = 0;
    uint64_t last_update = 0;
    const uint64_t deadline = zd_tick_ms() + 30000;
    char dgram[65536];
    while (got.size() < sent.size() && zd_tick_ms() < deadline) {
        // A few frames at a time, so the peer's echo and our sends overlap.
        if (next < sent.size() && next < got.size() + 3) {
            const std::string &f = sent[next++];
            ASSERT_EQ(streams_kcp_outdata(s, 0, 0, SS_CMD_TYPE, f.data(), nullptr, nullptr, nullptr, (int)f.size(),
                                          0, 0, 0),
                      1);
        }
        pollfd pfd{udp.fd, POLLIN, 0};
        if (poll(&pfd, 1, 5) > 0) {
            ssize_t n;
            while ((n = recv(udp.fd, dgram, sizeof(dgram), MSG_DONTWAIT)) > 0)
                streams_kcp_indata(s, dgram, (int)n);
        }
        if (zd_tick_ms() - last_update >= 10) {
            streams_kcp_update(s);
            last_update = zd_tick_ms();
        }
        int len = 0;
        while (char *f = streams_kcp_get_onefragment_buffer(s, &len)) {
            got.emplace_back(f, (size_t)len);
            streams_kcp_releasedata_buffer(s);
        }
    }
    stop_peer(peer);
    streams_kcp_delete(s);
    close(udp.fd);

    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(got[i], sent[i]) << "frame " << i << " of " << sent[i].size() << " bytes";
}
