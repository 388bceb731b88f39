// The library's public functions on handles of its server side: a service
// made with sservice_create and a client connection of the same library
// logged in to it over UDP on 127.0.0.1. Sending, lookups, requests, close
// and shutdown all go through the one public face.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera_process.h"
#include "control_support.h"
#include "ss_control_client.h"
#include "ss_server_internal.h"
#include "ss_server_pick.h"
#include "sservice.h"
#include "sservice_server.h"
#include "udp_service_internal.h"
#include "udp_test_support.h"

namespace {

using namespace ctltest;
using udptest::thread_count;
using udptest::wait_until;

const Bytes kKey = {0x3d, 0x91, 0x0e, 0x52, 0xb7, 0x68, 0xc4, 0x29, 0x7f, 0x15, 0xa0, 0xe3, 0x46, 0xdb, 0x8c, 0x01};

int g_threadsBefore = 0;

void start_library()
{
    ASSERT_EQ(sservice_init(), 0);
    ss_control_install();
}

class LibraryEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        udptest::enter_private_netns();
        deploy_ = new TempDeploy(kKey);
        // A first thread may start helper threads of the runtime (sanitizers):
        // counted before the library's own.
        std::thread([] {}).join();
        g_threadsBefore = thread_count();
        start_library();
    }
    void TearDown() override
    {
        sservice_destroy();
        delete deploy_;
    }

private:
    TempDeploy *deploy_ = nullptr;
};

const auto *g_env = ::testing::AddGlobalTestEnvironment(new LibraryEnv);

struct Frame {
    uint8_t channel, streamtype, frametype;
    std::string payload;
};

// Everything the events of one side reported.
struct Side {
    std::mutex m;
    std::vector<int> statuses; // onconnect
    std::atomic<int> closes{0}, openstreams{0};
    std::atomic<int> ends{0}; // onconnect with a close status: a link's last event
    std::atomic<void *> peer{nullptr};
    std::atomic<uint32_t> windowAtCheck{0}; // the peer's receive window during its login
    std::atomic<uint32_t> loginTimeAtConnect{0}; // the peer's login time, asked as the owner hears of it
    std::vector<Frame> frames;

    bool hasStatus(int s)
    {
        std::lock_guard<std::mutex> g(m);
        for (int x : statuses)
            if (x == s)
                return true;
        return false;
    }
    size_t frameCount()
    {
        std::lock_guard<std::mutex> g(m);
        return frames.size();
    }
    Frame frame(size_t i)
    {
        std::lock_guard<std::mutex> g(m);
        return frames.at(i);
    }
};

// The receive window of a peer's transport session, read under its lock.
uint32_t receive_window_of(void *peer)
{
    tree_node *n = ss_srv_find(peer);
    server_clientinfo *p = ss_srv_peer_of(n);
    tree_node *t = p ? udp_service_find_node(__atomic_load_n(&p->pclient, __ATOMIC_ACQUIRE)) : nullptr;
    uint32_t wnd = 0;
    if (streams_kcp_sessioninfo *s = t ? udp_node_session(t) : nullptr) {
        pthread_mutex_lock(&s->mutexhandle);
        wnd = s->pkcp->rcv_wnd;
        pthread_mutex_unlock(&s->mutexhandle);
    }
    release_tree_node_copy(t);
    ss_srv_release(n);
    return wnd;
}

bool credentials_ok(const char *user, const char *pass)
{
    return strcmp(user, "admin") == 0 && strcmp(pass, "pw") == 0;
}

// The service's events carry the service owner's pointer first, a client
// connection's events its own pointer last.
Side *sideOf(void *service, void *user)
{
    return static_cast<Side *>(service ? service : user);
}

ss_events events()
{
    ss_events e;
    memset(&e, 0, sizeof e);
    e.onconnect = [](void *s, void *c, void *u, int status, int) {
        Side *side = sideOf(s, u);
        if (s && status == 1) {
            streams_service_run_clientinfo info;
            memset(&info, 0, sizeof info);
            if (sservice_getclientinfo(c, 0, &info) == 0)
                side->loginTimeAtConnect = info.logintimestamp;
            side->peer = c;
        }
        {
            std::lock_guard<std::mutex> g(side->m);
            side->statuses.push_back(status);
        }
        if (status != 1)
            side->ends++; // nothing of the side is touched after this
    };
    e.onclose = [](void *s, void *, void *u) { sideOf(s, u)->closes++; };
    e.oncheckauth = [](void *s, void *c, void *, char *user, char *pass, int, uint8_t *, int) -> int {
        static_cast<Side *>(s)->windowAtCheck = receive_window_of(c);
        return credentials_ok(user, pass);
    };
    e.onopenstream = [](void *s, void *, void *, uint8_t, uint8_t, int) -> int {
        static_cast<Side *>(s)->openstreams++;
        return 0;
    };
    e.onmessage_ext = [](void *s, void *, void *u, uint8_t ch, uint8_t st, uint8_t ft, const uint8_t *m, uint32_t n,
                         int) {
        Side *side = sideOf(s, u);
        std::lock_guard<std::mutex> g(side->m);
        side->frames.push_back({ch, st, ft, std::string(reinterpret_cast<const char *>(m), n)});
    };
    return e;
}

void *create_service(uint16_t port, void *owner, ss_events e = events())
{
    streams_serviceconf c;
    memset(&c, 0, sizeof c);
    c.servertype = SS_SERVERTYPE_UDP_SERVICE;
    c.port = port;
    c.puserdata = owner;
    return sservice_create(&c, &e);
}

void *connect_client(uint16_t port, Side *owner)
{
    streams_serverconf c;
    memset(&c, 0, sizeof c);
    c.servertype = SS_SERVERTYPE_UDP_CLIENT;
    c.roletype = 5;
    c.ip = udptest::loopback_ip();
    c.port = port;
    strcpy(c.username, "admin");
    strcpy(c.password, "pw");
    c.puserdata = owner;
    c.connect_timeoutsec = 5;
    c.version = 2;
    ss_events e = events();
    return sservice_connect(&c, &e);
}

int send(void *handle, uint8_t channel, uint8_t streamtype, uint8_t frametype, const std::string &data)
{
    uint8_t *bufs[2] = {(uint8_t *)data.data(), nullptr};
    int lens[2] = {(int)data.size(), 0};
    return sservice_stream_senddata(handle, channel, streamtype, frametype, bufs, lens, 0, 0);
}

// A service on a free port with the library's own client logged in to it.
struct Link {
    Side server, station;
    uint16_t port = udptest::free_udp_port();
    void *service = nullptr, *client = nullptr, *peer = nullptr;

    bool up()
    {
        service = create_service(port, &server);
        client = service ? connect_client(port, &station) : nullptr;
        if (!client || !wait_until([&] { return station.hasStatus(1) && server.peer.load() != nullptr; }))
            return false;
        peer = server.peer;
        return true;
    }
};

bool removed(void *handle)
{
    tree_node *n = ss_srv_find(handle);
    ss_srv_release(n);
    return n == nullptr;
}

class ServerFace : public ::testing::Test, public Link {
protected:
    void SetUp() override { ASSERT_TRUE(up()); }
    void TearDown() override
    {
        sservice_delete(client);
        sservice_delete(service);
        // Owners live until every event of theirs went out.
        EXPECT_TRUE(wait_until([&] { return removed(service) && station.ends == 1; }));
    }
};

TEST_F(ServerFace, FramesOnChannelAndPeerHandlesReachTheStation)
{
    void *channel = sservice_streamchannel_open(1, 0);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(sservice_openclosestreamchannel_request(client, 1, 0, 1), 0);
    ASSERT_TRUE(wait_until([&] { return server.openstreams == 1; }));

    // To every consumer of the channel; the key-frame gate holds a P-frame.
    EXPECT_EQ(send(channel, 1, 0, SS_AV_FRAME_TYPE_P, "too early"), 0);
    EXPECT_EQ(send(channel, 1, 0, SS_AV_FRAME_TYPE_I, "key frame"), 0);
    // To the peer itself, on a stream it opened no channel for.
    EXPECT_EQ(send(peer, 2, 16, SS_CMD_TYPE, "answer"), 0);
    ASSERT_TRUE(wait_until([&] { return station.frameCount() == 2; }));
    Frame a = station.frame(0), b = station.frame(1);
    EXPECT_EQ(a.payload, "key frame");
    EXPECT_EQ(a.channel, 1);
    EXPECT_EQ(a.frametype, SS_AV_FRAME_TYPE_I);
    EXPECT_EQ(b.payload, "answer");
    EXPECT_EQ(b.channel, 2);
    EXPECT_EQ(b.streamtype, 16);

    // Closed through the public face: the channel's handle is gone then.
    EXPECT_EQ(sservice_delete(channel), 0);
    EXPECT_TRUE(wait_until([&] { return send(channel, 1, 0, SS_AV_FRAME_TYPE_I, "x") == -2; }));
    EXPECT_EQ(sservice_delete(channel), -1);
    uint8_t *none[2] = {nullptr, nullptr};
    EXPECT_EQ(sservice_stream_senddata(peer, 0, 0, 1, none, nullptr, 0, 0), -1);
}

TEST_F(ServerFace, PeersAreFoundByHandleAndByTheirPointer)
{
    streams_service_run_clientinfo info;
    ASSERT_EQ(sservice_getclientinfo(peer, 0, &info), 0);
    EXPECT_EQ(info.ip, udptest::loopback_ip());
    EXPECT_NE(info.port, 0);
    EXPECT_EQ(info.servertype, SS_SERVERTYPE_UDP_SERVICE);
    EXPECT_EQ(info.roletype, 5);
    EXPECT_NE(info.logintimestamp, 0u);
    // Already when the owner hears of the login.
    EXPECT_NE(server.loginTimeAtConnect.load(), 0u);
    // A service or a channel is no connection.
    EXPECT_EQ(sservice_getclientinfo(service, 0, &info), -3);
    EXPECT_EQ(sservice_getclientinfo(&server, 1, &info), -3);

    int tag = 0;
    EXPECT_EQ(sservice_getclientinfo(&tag, 1, &info), -2);
    EXPECT_EQ(sservice_bind_usrdata(peer, &tag), 0);
    memset(&info, 0, sizeof info);
    ASSERT_EQ(sservice_getclientinfo(&tag, 1, &info), 0);
    EXPECT_EQ(info.ip, udptest::loopback_ip());
    // The client side of the same link is found by its own pointer.
    ASSERT_EQ(sservice_getclientinfo(&station, 1, &info), 0);
    EXPECT_EQ(info.servertype, SS_SERVERTYPE_UDP_CLIENT);
    EXPECT_EQ(sservice_getclientinfo((void *)0x7fffffff, 0, &info), -2);
}

TEST_F(ServerFace, ControlMessagesGoToAPeerNode)
{
    LogCapture log;
    tree_node *node = ss_srv_find(peer);
    ASSERT_NE(node, nullptr);
    std::string text = "{\"operation\":\"openclose_streamchannel_res\", \"code\":0, \"param\":{\"channel\":42, "
                       "\"streamtype\":0}}";
    EXPECT_EQ(sservice_send_cmd_bynode(node, (uint8_t *)text.c_str(), (int)text.size() + 1, 0), 0);
    ss_srv_release(node);
    // The station read it, decrypted with the key of its login.
    EXPECT_TRUE(wait_until([&] { return log.contains("openclosestreamchannel_response_deal channel: 42"); }));
}

TEST_F(ServerFace, DeletingAPeerOrTheServiceClosesItsPeers)
{
    EXPECT_EQ(sservice_delete(peer), 0);
    EXPECT_TRUE(wait_until([&] { return server.hasStatus(3) && removed(peer); }));
    EXPECT_EQ(server.closes, 1);
    streams_service_run_clientinfo info;
    EXPECT_EQ(sservice_getclientinfo(peer, 0, &info), -2);
    EXPECT_EQ(sservice_delete(peer), -1);

    // The station logs in again; the service goes with that peer.
    sservice_delete(client);
    ASSERT_TRUE(wait_until([&] { return station.ends == 1; }));
    server.peer = nullptr;
    Side again;
    void *second = connect_client(port, &again);
    ASSERT_TRUE(wait_until([&] { return again.hasStatus(1) && server.peer.load() != nullptr; }));
    void *secondPeer = server.peer;
    EXPECT_EQ(sservice_delete(service), 0);
    EXPECT_TRUE(wait_until([&] { return removed(service) && removed(secondPeer) && server.ends == 2; }));
    EXPECT_EQ(sservice_delete(service), -1);
    sservice_delete(second);
    EXPECT_TRUE(wait_until([&] { return again.ends == 1; }));
}

TEST_F(ServerFace, AcceptedLoginOpensThePeersReceiveWindow)
{
    // While its login was checked the peer could make the service hold
    // only a little; once accepted it has the full window.
    EXPECT_EQ(server.windowAtCheck.load(), (uint32_t)STREAMS_KCP_GUARD_WND);
    EXPECT_EQ(receive_window_of(peer), (uint32_t)STREAMS_KCP_WND);
}

// Outside the fixture: it stops the whole library and starts it again.
TEST(ServerShutdown, DestroyClosesServicesAndJoinsEveryThread)
{
    Link l;
    ASSERT_TRUE(l.up());
    Side &server = l.server, &station = l.station;
    void *service = l.service, *peer = l.peer;
    const uint16_t port = l.port;

    EXPECT_EQ(sservice_destroy(), 0);
    // Both ends were told, once each, with a local close.
    EXPECT_EQ(server.closes, 1);
    EXPECT_TRUE(server.hasStatus(3));
    EXPECT_EQ(station.closes, 1);
    EXPECT_TRUE(station.hasStatus(3));
    EXPECT_TRUE(removed(service));
    EXPECT_TRUE(removed(peer));
    EXPECT_EQ(thread_count(), g_threadsBefore);
    // The service's port is free again.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    struct sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_ANY);
    sa.sin_port = htons(port);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
    close(fd);

    start_library();
}

// A station's own debug answer lists the services of its process.
TEST(ServerDebug, StationAnswerListsTheServices)
{
    Link l;
    ASSERT_TRUE(l.up());

    CameraProcess cam{CameraScript{}};
    Side camOwner;
    void *toCamera = connect_client(cam.port(), &camOwner);
    ASSERT_TRUE(wait_until([&] { return camOwner.hasStatus(1); }));
    cam.post("{\"operation\":\"get_debuginfo_info\", \"timestamp\":31}");
    ASSERT_TRUE(cam.waitFor("set_debuginfo_info", 10000));
    cJSON *j = cJSON_Parse(cam.messages("set_debuginfo_info")[0].text.c_str());
    ASSERT_NE(j, nullptr);
    const cJSON *list = cJSON_GetObjectItem(j, "service_info");
    ASSERT_EQ(cJSON_GetArraySize(list), 1);
    const cJSON *s = cJSON_GetArrayItem(list, 0);
    EXPECT_EQ(cJSON_GetObjectItem(s, "servertype")->valueint, SS_SERVERTYPE_UDP_SERVICE);
    EXPECT_EQ(cJSON_GetObjectItem(s, "connectcounts")->valueint, 1);
    const cJSON *peer = cJSON_GetArrayItem(cJSON_GetObjectItem(s, "service_info_list"), 0);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(cJSON_GetObjectItem(peer, "roletype")->valueint, 5);
    EXPECT_EQ((uint32_t)cJSON_GetObjectItem(peer, "ip")->valuedouble, udptest::loopback_ip());
    cJSON_Delete(j);

    sservice_delete(toCamera);
    sservice_delete(l.client);
    sservice_delete(l.service);
    EXPECT_TRUE(wait_until([&] { return removed(l.service) && l.station.ends == 1 && camOwner.ends == 1; }));
}

// The service owner's view of its peers, by peer handle.
struct PeerBook {
    std::mutex m;
    std::vector<void *> peers; // in login order
    std::map<void *, int> closes, ends, endStatus;
    std::atomic<void *> closeFrom{nullptr}, closeTo{nullptr};

    size_t count()
    {
        std::lock_guard<std::mutex> g(m);
        return peers.size();
    }
    int closesOf(void *p)
    {
        std::lock_guard<std::mutex> g(m);
        return closes[p];
    }
    int endsOf(void *p)
    {
        std::lock_guard<std::mutex> g(m);
        return ends[p];
    }
    int statusOf(void *p)
    {
        std::lock_guard<std::mutex> g(m);
        return endStatus[p];
    }
};

void *create_booked_service(uint16_t port, PeerBook *book)
{
    ss_events e = events();
    e.onconnect = [](void *s, void *c, void *, int status, int) {
        auto *b = static_cast<PeerBook *>(s);
        std::lock_guard<std::mutex> g(b->m);
        if (status == 1) {
            b->peers.push_back(c);
        } else {
            b->ends[c]++;
            b->endStatus[c] = status;
        }
    };
    e.onclose = [](void *s, void *c, void *) {
        auto *b = static_cast<PeerBook *>(s);
        {
            std::lock_guard<std::mutex> g(b->m);
            b->closes[c]++;
        }
        if (c == b->closeFrom.load())
            sservice_delete(b->closeTo.load());
    };
    e.oncheckauth = [](void *, void *, void *, char *user, char *pass, int, uint8_t *, int) -> int {
        return credentials_ok(user, pass);
    };
    e.onopenstream = [](void *, void *, void *, uint8_t, uint8_t, int) -> int { return 0; };
    return create_service(port, book, e);
}

bool has_consumer_of(void *peer)
{
    const uint32_t id = uint32_t(uintptr_t(peer));
    return !ss_srv_pick([id](tree_node *n) {
                return n->type == SS_SRV_NODE_CONSUMER &&
                       static_cast<streamchannel_consumerinfo *>(n->data)->clientnodeid == id;
            }).empty();
}

// Control messages the stations received: (connection handle, text).
std::mutex g_receivedMutex;
std::vector<std::pair<void *, std::string>> g_received;

void recording_oncommand(tree_node *node, const char *text, uint32_t len)
{
    {
        std::lock_guard<std::mutex> g(g_receivedMutex);
        g_received.emplace_back(reinterpret_cast<void *>(uintptr_t(node->nodeid)), std::string(text, strnlen(text, len)));
    }
    ss_control_oncommand(node, text, len);
}

bool received(void *client, const std::string &text)
{
    std::lock_guard<std::mutex> g(g_receivedMutex);
    for (auto &r : g_received)
        if (r.first == client && r.second == text)
            return true;
    return false;
}

TEST(ServerCloseReports, PeerClosedFromAnotherPeersOnCloseIsStillReported)
{
    ss_client_hooks hooks;
    memset(&hooks, 0, sizeof hooks);
    hooks.onopen = ss_control_onopen;
    hooks.oncommand = recording_oncommand;
    hooks.onpass = ss_control_onpass;
    hooks.onprevclose = ss_control_onprevclose;
    sservice_set_client_hooks(&hooks);

    PeerBook book;
    const uint16_t port = udptest::free_udp_port();
    void *service = create_booked_service(port, &book);
    ASSERT_NE(service, nullptr);
    Side stationA, stationB;
    void *clientA = connect_client(port, &stationA);
    ASSERT_TRUE(wait_until([&] { return stationA.hasStatus(1) && book.count() == 1; }, 10000));
    void *clientB = connect_client(port, &stationB);
    ASSERT_TRUE(wait_until([&] { return stationB.hasStatus(1) && book.count() == 2; }, 10000));
    void *peerA = book.peers[0], *peerB = book.peers[1];

    // B consumes a channel, so its close has a consumer to drop.
    void *channel = sservice_streamchannel_open(7, 0);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(sservice_openclosestreamchannel_request(clientB, 7, 0, 1), 0);
    ASSERT_TRUE(wait_until([&] { return has_consumer_of(peerB); }, 10000));

    // A's onclose closes B while the timer is still reporting A.
    book.closeFrom = peerA;
    book.closeTo = peerB;
    ASSERT_EQ(sservice_delete(peerA), 0);
    EXPECT_TRUE(wait_until([&] { return book.endsOf(peerB) == 1 && removed(peerB); }, 10000));
    for (void *p : {peerA, peerB}) {
        EXPECT_EQ(book.closesOf(p), 1);
        EXPECT_EQ(book.endsOf(p), 1);
        EXPECT_EQ(book.statusOf(p), 3);
    }
    // B's consumer went with it, and B's station heard the goodbye.
    EXPECT_TRUE(wait_until([&] { return !has_consumer_of(peerB); }, 10000));
    EXPECT_TRUE(wait_until([&] { return received(clientB, "{\"operation\":\"logout\"}"); }, 10000));

    ss_control_install();
    sservice_delete(clientA);
    sservice_delete(clientB);
    sservice_delete(channel);
    sservice_delete(service);
    EXPECT_TRUE(wait_until(
        [&] { return removed(service) && stationA.ends == 1 && stationB.ends == 1; }, 10000));
}

} // namespace
