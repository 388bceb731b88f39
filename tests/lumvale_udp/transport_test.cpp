// UDP transport over loopback: plain datagrams of login version 1, KCP
// conversation numbers, one peer per source (server mode in a second
// process), the close pass, foreign senders, the readiness cap and the
// service's start and shutdown.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <unistd.h>

#include "stream_extract_frame.h"
#include "udp_service.h"
#include "udp_service_internal.h"
#include "udp_test_support.h"

using namespace udptest;

namespace {

struct Recorder {
    std::mutex m;
    std::atomic<int> opens{0};
    uint16_t spawnport = 0;          // when set, onopen opens a further connection there
    Recorder *child = nullptr;       // the further connection's recorder
    std::atomic<void *> spawned{nullptr};
    std::vector<std::string> msgs;
    std::vector<void *> handles;

    size_t count()
    {
        std::lock_guard<std::mutex> g(m);
        return msgs.size();
    }
    std::string at(size_t i)
    {
        std::lock_guard<std::mutex> g(m);
        return i < msgs.size() ? msgs[i] : std::string();
    }
};

void *connect_to(uint16_t port, int version, Recorder *r);

void rec_open(void *, void *, void *user)
{
    auto *r = static_cast<Recorder *>(user);
    r->opens++;
    if (r->spawnport)
        r->spawned = connect_to(r->spawnport, 1, r->child);
}

void rec_message(void *, void *client, void *user, uint8_t, const uint8_t *msg, uint32_t size, int type)
{
    auto *r = static_cast<Recorder *>(user);
    std::lock_guard<std::mutex> g(r->m);
    EXPECT_EQ(type, SS_MSG_TYPE_BINARY);
    r->msgs.emplace_back(reinterpret_cast<const char *>(msg), size);
    r->handles.push_back(client);
}

ss_events recorder_events()
{
    ss_events evs;
    memset(&evs, 0, sizeof evs);
    evs.onopen = rec_open;
    evs.onmessage = rec_message;
    return evs;
}

void *connect_to(uint16_t port, int version, Recorder *r)
{
    streams_serverconf conf;
    memset(&conf, 0, sizeof conf);
    conf.servertype = SS_SERVERTYPE_UDP_CLIENT;
    conf.ip = loopback_ip();
    conf.port = port;
    conf.version = version;
    conf.puserdata = r;
    ss_events evs = recorder_events();
    return udp_service_create(0, &conf, &evs);
}

int send_text(void *cli, const std::string &a, const std::string &b = std::string(), uint8_t frametype = 6)
{
    uint8_t *bufs[4] = {(uint8_t *)a.data(), (uint8_t *)b.data(), nullptr, nullptr};
    int lens[4] = {(int)a.size(), (int)b.size(), 0, 0};
    return udp_service_sendframe(cli, 0, 0, frametype, bufs, lens, 2);
}

uint32_t le32(const std::string &d, size_t off)
{
    return (uint32_t)(uint8_t)d[off] | ((uint32_t)(uint8_t)d[off + 1] << 8) |
           ((uint32_t)(uint8_t)d[off + 2] << 16) | ((uint32_t)(uint8_t)d[off + 3] << 24);
}

// Local port of a client connection's socket.
uint16_t client_port(void *cli)
{
    tree_node *n = udp_service_find_node(cli);
    if (!n)
        return 0;
    struct sockaddr_in sa;
    socklen_t l = sizeof sa;
    getsockname(static_cast<udp_cli_conn_t *>(n->data)->client_sock, reinterpret_cast<sockaddr *>(&sa), &l);
    release_tree_node_copy(n);
    return ntohs(sa.sin_port);
}

// What a descriptor number names now ("socket:[inode]"), read from /proc so
// that the test thread never touches a descriptor the close pass may close.
std::string fd_target(int fd)
{
    char buf[128];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// True once the handle is unknown (its node deleted).
bool gone(void *cli)
{
    tree_node *n = udp_service_find_node(cli);
    release_tree_node_copy(n);
    return n == nullptr;
}

// A server of the transport in this process: its peers and their frames.
struct ServerRecord {
    std::mutex m;
    std::vector<void *> opened;
    std::vector<std::pair<void *, std::string>> frames;

    size_t opens()
    {
        std::lock_guard<std::mutex> g(m);
        return opened.size();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> g(m);
        return frames.size();
    }
    void *peer(size_t i)
    {
        std::lock_guard<std::mutex> g(m);
        return i < opened.size() ? opened[i] : nullptr;
    }
};

class UdpTransport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { enter_private_netns(); }
    void SetUp() override { ASSERT_EQ(udp_service_init(), 0); }
    void TearDown() override { EXPECT_EQ(udp_service_destroy(), 0); }
    // Recorders outlive the service: its threads may raise events until it stops.
    Recorder &make_recorder()
    {
        recorders_.emplace_back(new Recorder);
        return *recorders_.back();
    }

    ServerRecord &make_server_record()
    {
        servers_.emplace_back();
        return servers_.back();
    }

private:
    std::vector<std::unique_ptr<Recorder>> recorders_;
    std::deque<ServerRecord> servers_;
};

TEST_F(UdpTransport, ConversationNumberFollowsLoginVersion)
{
    struct Case {
        int version;
        bool plainfirst;
    } cases[] = {{1, true}, {2, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        RawSocket cam;
        Recorder &r = make_recorder();
        void *cli = connect_to(cam.port(), c.version, &r);
        ASSERT_NE(cli, nullptr);
        // Opened within a KCP receive period although the camera said nothing.
        EXPECT_TRUE(wait_until([&] { return r.opens.load() == 1; }));

        ASSERT_EQ(send_text(cli, "hello", "world"), 1);
        std::string d = cam.recv(1000);
        if (c.plainfirst) {
            // No marker, no KCP header: just the joined buffers.
            EXPECT_EQ(d, "helloworld");
            cam.send_to(client_port(cli), "reply");
            ASSERT_TRUE(wait_until([&] { return r.count() == 1; }));
            EXPECT_EQ(r.at(0), "reply");
            uint32_t sid = 0x00021234;
            ASSERT_EQ(udp_service_set_security_ssession(cli, &sid), 0);
            ASSERT_EQ(send_text(cli, "after"), 1);
            d = cam.recv(1000);
            ASSERT_GE(d.size(), 24u);
            EXPECT_EQ(le32(d, 0), 0x1234u);
        } else {
            ASSERT_GE(d.size(), 24u + STREAM_FRAME_HEADER_LEN);
            EXPECT_EQ(le32(d, 0), 0u);
        }
        // A KCP push segment carrying the marker-framed service frame.
        EXPECT_EQ((uint8_t)d[4], 81);
        EXPECT_EQ(d.compare(24, STREAM_FRAME_MARKER_LEN, STREAM_FRAME_MARKER), 0);
        EXPECT_EQ(udp_service_close_client(cli), 0);
    }
}

TEST_F(UdpTransport, ServerModeMakesOnePeerPerSourceAndEchoes)
{
    uint16_t port = free_udp_port();
    PeerProcess peer(UDP_PEER_PATH, port);
    ASSERT_TRUE(wait_until([&] { return !peer.lines_with("ready").empty(); }));

    Recorder &a = make_recorder();
    Recorder &b = make_recorder();
    void *ca = connect_to(port, 2, &a);
    void *cb = connect_to(port, 2, &b);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(cb, nullptr);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(send_text(ca, "alpha-" + std::to_string(i)), 1);
        ASSERT_EQ(send_text(cb, "beta-" + std::to_string(i)), 1);
    }
    ASSERT_TRUE(wait_until([&] { return a.count() == 3 && b.count() == 3; }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.at(i), "alpha-" + std::to_string(i));
        EXPECT_EQ(b.at(i), "beta-" + std::to_string(i));
    }
    // Two sources, two peers, each reporting the client's own port (the
    // peer's report lines may come after its echoes).
    ASSERT_TRUE(wait_until([&] { return peer.lines_with("msg ").size() >= 6; }));
    auto opens = peer.lines_with("open ");
    ASSERT_EQ(opens.size(), 2u);
    std::string ports = opens[0].substr(opens[0].rfind(' ') + 1) + "," + opens[1].substr(opens[1].rfind(' ') + 1);
    EXPECT_NE(ports.find(std::to_string(client_port(ca))), std::string::npos);
    EXPECT_NE(ports.find(std::to_string(client_port(cb))), std::string::npos);
    EXPECT_EQ(peer.lines_with("msg ").size(), 6u);
    EXPECT_EQ(peer.stop(), 0);
}

TEST_F(UdpTransport, ClosePassDeliversTheLastMessageThenClosesTheSocket)
{
    uint16_t port = free_udp_port();
    PeerProcess peer(UDP_PEER_PATH, port);
    ASSERT_TRUE(wait_until([&] { return !peer.lines_with("ready").empty(); }));
    Recorder &r = make_recorder();
    void *cli = connect_to(port, 2, &r);
    ASSERT_NE(cli, nullptr);

    tree_node *n = udp_service_find_node(cli);
    ASSERT_NE(n, nullptr);
    int sock = static_cast<udp_cli_conn_t *>(n->data)->client_sock;
    const std::string held = fd_target(sock);
    ASSERT_NE(held.find("socket:"), std::string::npos);
    ASSERT_EQ(send_text(cli, "goodbye"), 1);
    ASSERT_EQ(udp_service_close_client(cli), 0);
    // Flagged but still held: refused with -2, nothing sent.
    EXPECT_EQ(send_text(cli, "too late"), -2);
    uint32_t budget = 0, waiting = 0;
    uint8_t jam = 0;
    EXPECT_EQ(udp_service_getbuffer_info(cli, &budget, &waiting, &jam), -2);
    release_tree_node_copy(n);

    ASSERT_TRUE(wait_until([&] { return gone(cli); }));
    // Closed by the close pass, which may finish just after the handle left
    // the table: its number may already serve another descriptor of the
    // process, but not that socket.
    EXPECT_TRUE(wait_until([&] { return fd_target(sock) != held; }));
    ASSERT_TRUE(wait_until([&] { return peer.lines_with("msg ").size() == 1; }));
    EXPECT_NE(peer.lines_with("msg ")[0].find("goodbye"), std::string::npos);
    EXPECT_EQ(peer.lines_with("msg ").size(), 1u);
    EXPECT_EQ(send_text(cli, "gone"), -1);
    EXPECT_EQ(udp_service_close_client(cli), -1);
    EXPECT_EQ(peer.stop(), 0);
}

// A segment of conversation 0 that only tells the sender's receive window.
std::string window_segment(uint16_t wnd)
{
    std::string seg(ZKCP_OVERHEAD, '\0');
    seg[4] = (char)ZKCP_CMD_WINS;
    seg[6] = (char)(wnd & 0xff);
    seg[7] = (char)(wnd >> 8);
    return seg;
}

// A message the camera's shut window held back goes out once the window
// opens, even when the connection was closed in between: the update thread
// leaves closed connections alone, so only the close pass can send it.
// The tick of a connection's last engine update, read under its lock.
uint32_t last_update(void *cli)
{
    tree_node *n = udp_service_find_node(cli);
    uint32_t t = 0;
    if (streams_kcp_sessioninfo *s = n ? udp_node_session(n) : nullptr) {
        pthread_mutex_lock(&s->mutexhandle);
        t = s->pkcp->current;
        pthread_mutex_unlock(&s->mutexhandle);
    }
    release_tree_node_copy(n);
    return t;
}

TEST_F(UdpTransport, ClosePassSendsWhatTheWindowHeldBack)
{
    RawSocket cam, other;
    Recorder &r = make_recorder();
    void *cli = connect_to(cam.port(), 2, &r);
    ASSERT_NE(cli, nullptr);
    // Updated after cli in every pass of the update thread.
    void *probe = connect_to(other.port(), 2, &make_recorder());
    ASSERT_NE(probe, nullptr);
    tree_node *n = udp_service_find_node(cli); // held: the close pass waits for it
    ASSERT_NE(n, nullptr);
    streams_kcp_sessioninfo *s = udp_node_session(n);
    const std::string shut = window_segment(0), open = window_segment(128);
    streams_kcp_indata(s, shut.data(), (int)shut.size());
    ASSERT_EQ(send_text(cli, "held back"), 1);
    for (std::string d; !(d = cam.recv(100)).empty();)
        EXPECT_EQ(d.find("held back"), std::string::npos);

    ASSERT_EQ(udp_service_close_client(cli), 0);
    // Once the probe is updated again, any update pass that began before the
    // close is past cli; later passes leave the closed connection alone.
    const uint32_t before = last_update(probe);
    ASSERT_TRUE(wait_until([&] { return last_update(probe) != before; }));
    streams_kcp_indata(s, open.data(), (int)open.size()); // read just before the close
    EXPECT_TRUE(cam.recv(2 * UDP_UPDATE_PERIOD_MS).empty());
    release_tree_node_copy(n);
    ASSERT_TRUE(wait_until([&] { return gone(cli); }));
    bool sent = false;
    for (std::string d; !(d = cam.recv(200)).empty();)
        sent = sent || d.find("held back") != std::string::npos;
    EXPECT_TRUE(sent);
}

void *start_server(uint16_t port, ServerRecord *rec)
{
    streams_serviceconf conf;
    memset(&conf, 0, sizeof conf);
    conf.servertype = SS_SERVERTYPE_UDP_SERVICE;
    conf.port = port;
    conf.puserdata = rec;
    ss_events evs;
    memset(&evs, 0, sizeof evs);
    evs.onopen = [](void *srv, void *peer, void *) {
        auto *r = static_cast<ServerRecord *>(srv);
        std::lock_guard<std::mutex> g(r->m);
        r->opened.push_back(peer);
    };
    evs.onmessage = [](void *srv, void *peer, void *, uint8_t, const uint8_t *msg, uint32_t size, int) {
        auto *r = static_cast<ServerRecord *>(srv);
        std::lock_guard<std::mutex> g(r->m);
        r->frames.emplace_back(peer, std::string(reinterpret_cast<const char *>(msg), size));
    };
    return udp_service_create(1, &conf, &evs);
}

// A station's KCP session on a raw socket: several in turn on one socket
// are new sessions from one address and port.
class RawSession {
public:
    RawSession(RawSocket &sock, uint16_t to) : sock_(sock), to_(to), s_(streams_kcp_create(0))
    {
        streams_kcp_setparam(s_, out, this);
    }
    ~RawSession() { streams_kcp_delete(s_); }
    void send(const std::string &text)
    {
        streams_kcp_outdata(s_, 0, 0, 6, text.data(), nullptr, nullptr, nullptr, (int)text.size(), 0, 0, 0);
    }

private:
    static int out(void *user, const char *buf, int len)
    {
        auto *r = static_cast<RawSession *>(user);
        r->sock_.send_to(r->to_, std::string(buf, (size_t)len));
        return 0;
    }
    RawSocket &sock_;
    uint16_t to_;
    streams_kcp_sessioninfo *s_;
};

// A new session from the address of a peer that is being closed waits for
// that peer to go, then gets a peer of its own; datagrams that open no
// session make no peer.
TEST_F(UdpTransport, NewSessionFromAClosingPeersAddressWaitsForIt)
{
    ServerRecord &rec = make_server_record();
    const uint16_t port = free_udp_port();
    void *srv = start_server(port, &rec);
    ASSERT_NE(srv, nullptr);
    RawSocket station;
    station.send_to(port, window_segment(64));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec.opens(), 0u);

    RawSession first(station, port);
    first.send("first");
    ASSERT_TRUE(wait_until([&] { return rec.count() == 1; }));
    void *old = rec.peer(0);
    tree_node *held = udp_service_find_node(old); // keeps the closing peer in place
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(udp_service_close_client(old), 0);

    RawSession second(station, port);
    second.send("second");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(rec.opens(), 1u);
    EXPECT_EQ(rec.count(), 1u);

    release_tree_node_copy(held);
    ASSERT_TRUE(wait_until([&] { return rec.count() == 2; }));
    std::lock_guard<std::mutex> g(rec.m);
    ASSERT_EQ(rec.opened.size(), 2u);
    EXPECT_NE(rec.opened[1], old);
    EXPECT_EQ(rec.frames[1].first, rec.opened[1]);
    EXPECT_NE(rec.frames[1].second.find("second"), std::string::npos);
    EXPECT_EQ(udp_service_delete(srv), 0);
}

// One KCP segment of conversation 0 as a station would send it.
std::string segment(uint8_t cmd, uint32_t sn, const std::string &data)
{
    std::string seg(ZKCP_OVERHEAD, '\0');
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            seg[at + i] = (char)(v >> (8 * i));
    };
    seg[4] = (char)cmd;
    seg[6] = (char)128; // the sender's window
    put32(12, sn);
    put32(20, (uint32_t)data.size());
    return seg + data;
}

// Out-of-order segments a peer's session holds, read under its lock.
struct Held {
    uint32_t segments, window, maxframe;
};

Held held_by(void *peer)
{
    Held h{0, 0, 0};
    tree_node *n = udp_service_find_node(peer);
    if (streams_kcp_sessioninfo *s = n ? udp_node_session(n) : nullptr) {
        pthread_mutex_lock(&s->mutexhandle);
        h = {s->pkcp->nrcv_buf, s->pkcp->rcv_wnd, s->pframeinfo->maxframelen};
        pthread_mutex_unlock(&s->mutexhandle);
    }
    release_tree_node_copy(n);
    return h;
}

// Sends a window probe and returns once the server answered it, so every
// datagram sent before it was read.
void probe_answered(RawSocket &station, uint16_t port)
{
    station.send_to(port, segment(ZKCP_CMD_WASK, 0, ""));
    bool answered = false;
    for (int i = 0; i < 2000 && !answered; ++i) {
        std::string d = station.recv(10000);
        ASSERT_FALSE(d.empty()) << "no answer to the window probe";
        for (size_t at = 0; at + ZKCP_OVERHEAD <= d.size(); at += ZKCP_OVERHEAD + le32(d, at + 20))
            answered = answered || (uint8_t)d[at + 4] == ZKCP_CMD_WINS;
    }
    ASSERT_TRUE(answered);
}

// Sends data segments sn first..last (sn 1 is never sent, so all of them
// wait out of order) and one oversized segment; in groups small enough for
// the socket's buffer, each group read before the next goes.
void flood_out_of_order(RawSocket &station, uint16_t port, uint32_t first, uint32_t last)
{
    const std::string full(ZKCP_MTU_DEF - ZKCP_OVERHEAD, 'd');
    for (uint32_t sn = first; sn <= last; ++sn) {
        station.send_to(port, segment(ZKCP_CMD_PUSH, sn, full));
        if ((sn - first) % 32 == 31)
            ASSERT_NO_FATAL_FAILURE(probe_answered(station, port));
    }
    station.send_to(port, segment(ZKCP_CMD_PUSH, 1, full + "too long"));
    ASSERT_NO_FATAL_FAILURE(probe_answered(station, port));
}

// Anyone can start a peer on a server. Until its login is accepted its
// session holds only a few out-of-order segments and takes short frames;
// a data segment longer than the segment size is never held.
TEST_F(UdpTransport, PeerHoldsLittleUntilItsLoginIsAccepted)
{
    ServerRecord &rec = make_server_record();
    const uint16_t port = free_udp_port();
    void *srv = start_server(port, &rec);
    ASSERT_NE(srv, nullptr);
    RawSocket station;
    station.send_to(port, segment(ZKCP_CMD_PUSH, 0, "start"));
    ASSERT_TRUE(wait_until([&] { return rec.opens() == 1; }, 10000));
    void *peer = rec.peer(0);

    ASSERT_NO_FATAL_FAILURE(flood_out_of_order(station, port, 2, 300));
    Held h = held_by(peer);
    EXPECT_EQ(h.window, (uint32_t)STREAMS_KCP_GUARD_WND);
    EXPECT_EQ(h.segments, (uint32_t)STREAMS_KCP_GUARD_WND - 1); // sn 2 .. rcv_nxt + window - 1
    EXPECT_EQ(h.maxframe, (uint32_t)STREAMS_KCP_GUARD_MAXFRAME);

    // The login was accepted: the full window and frame size.
    EXPECT_EQ(udp_service_open_receive(peer), 0);
    ASSERT_NO_FATAL_FAILURE(flood_out_of_order(station, port, 2, 300));
    h = held_by(peer);
    EXPECT_EQ(h.window, (uint32_t)STREAMS_KCP_WND);
    EXPECT_EQ(h.segments, 299u);
    EXPECT_EQ(h.maxframe, (uint32_t)STREAM_EXFRAME_DEFAULT_MAXLEN);

    // Only peers have such limits.
    EXPECT_EQ(udp_service_open_receive(srv), -2);
    EXPECT_EQ(udp_service_open_receive(reinterpret_cast<void *>(uintptr_t(0x7ffffff1))), -1);
    EXPECT_EQ(udp_service_delete(srv), 0);
}

TEST_F(UdpTransport, ForeignSenderNeverReachesTheConnection)
{
    RawSocket cam, stranger;
    Recorder &r = make_recorder();
    void *cli = connect_to(cam.port(), 1, &r);
    ASSERT_NE(cli, nullptr);
    uint16_t local = client_port(cli);
    ASSERT_NE(local, 0);
    for (int i = 0; i < 5; ++i)
        stranger.send_to(local, "intruder");
    cam.send_to(local, "camera");
    ASSERT_TRUE(wait_until([&] { return r.count() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    ASSERT_EQ(r.count(), 1u);
    EXPECT_EQ(r.at(0), "camera");
}

TEST_F(UdpTransport, EventHandlersMayOpenConnections)
{
    RawSocket cam;
    Recorder &r = make_recorder();
    r.spawnport = cam.port();
    r.child = &make_recorder();
    void *cli = connect_to(cam.port(), 2, &r);
    ASSERT_NE(cli, nullptr);
    ASSERT_TRUE(wait_until([&] { return r.spawned.load() != nullptr; }));
    EXPECT_EQ(send_text(r.spawned.load(), "from the spawned one"), 1);
    EXPECT_EQ(cam.recv(1000), "from the spawned one");
}

TEST_F(UdpTransport, SocketsBeyondOneRoundAreStillWatched)
{
    // More sockets than every lane takes in one round together.
    const int n = UDP_MAX_POLL_SOCKETS * UDP_RECV_LANES + 8;
    RawSocket cam;
    std::vector<Recorder *> recs;
    std::vector<void *> clis;
    for (int i = 0; i < n; ++i) {
        recs.push_back(&make_recorder());
        void *c = connect_to(cam.port(), 1, recs.back());
        ASSERT_NE(c, nullptr);
        clis.push_back(c);
    }
    for (void *c : clis)
        cam.send_to(client_port(c), "ping");
    EXPECT_TRUE(wait_until([&] {
        for (auto &r : recs)
            if (r->count() != 1)
                return false;
        return true;
    }, 5000));
}

TEST_F(UdpTransport, TableAnswersForUnknownHandles)
{
    void *unknown = reinterpret_cast<void *>(uintptr_t{0x7fffffff});
    uint32_t ip = 0, sid = 5;
    uint16_t port = 0;
    EXPECT_EQ(udp_service_getaddress(unknown, &ip, &port), -1);
    EXPECT_EQ(udp_service_getaddress(nullptr, &ip, &port), -1);
    EXPECT_EQ(send_text(unknown, "x"), -1);
    EXPECT_EQ(udp_service_close_client(unknown), -1);
    EXPECT_EQ(udp_service_delete(unknown), -1);
    EXPECT_EQ(udp_service_set_security_ssession(unknown, &sid), 0);
    EXPECT_EQ(udp_service_bind_extdata(unknown, nullptr), 0);
    EXPECT_EQ(udp_service_getvideo_frameinfo(unknown, nullptr, 0, nullptr, 0), -1);

    RawSocket cam;
    Recorder &r = make_recorder();
    void *cli = connect_to(cam.port(), 2, &r);
    ASSERT_NE(cli, nullptr);
    EXPECT_EQ(udp_service_getaddress(cli, &ip, &port), 0);
    EXPECT_EQ(ip, loopback_ip());
    EXPECT_EQ(port, cam.port());
    EXPECT_EQ(udp_service_getvideo_frameinfo(cli, nullptr, 0, nullptr, 0), -2); // not a peer
    uint32_t budget = 0, waiting = 1;
    uint8_t jam = 1;
    EXPECT_EQ(udp_service_getbuffer_info(cli, &budget, &waiting, &jam), 0);
    EXPECT_GT(budget, 0u);
    EXPECT_EQ(jam, 0);
    // A second session id leaves the session it has in place.
    EXPECT_EQ(udp_service_set_security_ssession(cli, &sid), 0);
    ASSERT_EQ(send_text(cli, "still conv 0"), 1);
    std::string d = cam.recv(1000);
    ASSERT_GE(d.size(), 4u);
    EXPECT_EQ(le32(d, 0), 0u);
}

TEST(UdpTransportLifecycle, StartAndShutdownJoinEveryThread)
{
    enter_private_netns();
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(udp_service_init(), 0);
        EXPECT_EQ(udp_service_init(), -1);
        RawSocket cam;
        Recorder r; // outlives the service: destroyed below
        void *cli = connect_to(cam.port(), 2, &r);
        ASSERT_NE(cli, nullptr);
        streams_serviceconf sconf;
        memset(&sconf, 0, sizeof sconf);
        sconf.servertype = SS_SERVERTYPE_UDP_SERVICE;
        sconf.port = 0;
        ss_events evs = recorder_events();
        void *srv = udp_service_create(1, &sconf, &evs);
        ASSERT_NE(srv, nullptr);
        EXPECT_EQ(send_text(cli, "bye"), 1);
        EXPECT_EQ(udp_service_destroy(), 0);
        EXPECT_TRUE(gone(cli));
    }
    EXPECT_EQ(udp_service_create(0, nullptr, nullptr), nullptr);
    EXPECT_EQ(udp_service_destroy(), 0);
}

} // namespace
