// The test camera's search answers end to end, inside network namespaces of
// the test's own: the station's search library finds the camera by broadcast
// and by listening, its parser reads the answer, and network settings and
// factory test mode reach the camera and change what it answers.
#include <arpa/inet.h>
#include <endian.h>
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "camera_process.h"
#include "netns_sandbox.h"
#include "search_test_support.h"
#include "testcam_search.h"
#include "vukc_sadp.h"

namespace {

using searchtest::stationView;

// Runs the test camera against the station's search library and checks what the station sees
// before and after set-up requests. SetUp enters a fresh network namespace, fills the environment
// and registers onSearch, which copies incoming answers into g_answers; the tests take them out
// again by kind with waitAnswer. The context that came with an answer is handed back with a
// settings or test mode request, so a search has to succeed before a request can be sent. The
// camera is a child process, except in the last test, where the responder runs inside the test
// itself.
constexpr uint16_t kPort = 41310;
const char *kStation = "zdv0";
const char *kPassword = "Cam-pass 2";
// Given to zdv1 before the camera starts, and expected back in kFound, in the answer's context and
// in the set-up bodies.
const char *kCameraMac = "02:00:00:00:79:02";

// Owns copies of both buffers, so a test can use an answer long after the callback has returned.
struct Answer {
    std::string json;
    std::vector<uint8_t> context;
};

// Guards g_answers, which onSearch fills while a test waits on g_cv.
std::mutex g_mu;
std::condition_variable g_cv;
std::vector<Answer> g_answers;

// The text is taken by its length, so it needs no terminating zero. The context comes without a
// length: the caller must supply at least VUKC_SADP_CONTEXT_SIZE bytes.
void onSearch(char *, char *json, unsigned len, unsigned char *context)
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_answers.push_back({std::string(json, len), std::vector<uint8_t>(context, context + VUKC_SADP_CONTEXT_SIZE)});
    g_cv.notify_all();
}

// The station's two adapters as its network monitor would describe them.
int onNicInfo(char *adapter, vuk_nic_info_s *info)
{
    static const struct {
        const char *name, *ip, *mask;
    } adapters[] = {{"lo", "127.0.0.1", "255.0.0.0"}, {"zdv0", "10.79.0.1", "255.255.255.0"}};
    for (const auto &a : adapters)
        if (strcmp(adapter, a.name) == 0) {
            snprintf(info->ip, sizeof info->ip, "%s", a.ip);
            snprintf(info->mask, sizeof info->mask, "%s", a.mask);
            snprintf(info->gateway, sizeof info->gateway, "0.0.0.0");
            return 100;
        }
    // An adapter outside the table leaves info untouched and gets a code other than the 100
    // returned on a match.
    return 255;
}

// The test camera, answering searches on the given interface.
std::vector<std::string> cameraCommand(const std::string &ifname, const std::string &recordFile)
{
    // Port 41320 keeps the camera's own port apart from the search port 41310. At one announcement
    // per 100 ms, a sniffer waiting 3000 ms has about 30 chances to hear the camera.
    std::vector<std::string> args = {TESTCAM_PATH, "--port", "41320"};
    for (const std::string &a : {std::string("--search-if"), ifname, std::string("--search-json"), recordFile,
                                 std::string("--announce-ms"), std::string("100")})
        args.push_back(a);
    return args;
}

uint32_t kindOf(const Answer &a)
{
    uint32_t v;
    // Copied bytewise because the offset in a byte buffer need not be aligned for a uint32_t. The
    // field is little-endian; the tests see 1 for answers to a broadcast search and 4 for what the
    // sniffer heard.
    memcpy(&v, a.context.data() + VUKC_SADP_CONTEXT_KIND_OFFSET, 4);
    return le32toh(v);
}

class TestcamSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come first, so that the veth pair is created inside the sandbox and not on the
        // host. A non-empty result is the reason it failed; the skip then leaves active false and
        // TearDown has nothing to undo.
        std::string why = netns::enterFresh();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(deploy.ok());
        ASSERT_TRUE(netns::vethPair(kStation, "zdv1", "10.79.0.1/24"));
        // Set before the camera is started, because the child inherits the environment at fork and
        // reads its password from there.
        setenv("ZENDREL_SADP_PORT", std::to_string(kPort).c_str(), 1);
        setenv("TESTCAM_PASSWORD", kPassword, 1);
        vukc_sadp_callbacks_s cb{nullptr, onSearch, onNicInfo};
        ASSERT_EQ(vukc_sadp_init(&cb), 100);
        // mkstemp replaces the X's in place and creates the file, so the name is unique to this
        // run; only the name is kept.
        char tmpl[] = "/tmp/tcsearch-record-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        recordFile = tmpl;
        // The temporary stream closes at the end of the statement, so the text is on file before a
        // camera reads it. SerialNo must match the serial in networkBody.
        std::ofstream(recordFile) << "{\"DeviceName\":\"bench 9\",\"CloudID\":\"CL-9\",\"SerialNo\":\"SN-79\"}";
        // Set last: TearDown cleans up only after a SetUp that ran to its end.
        active = true;
    }

    void TearDown() override
    {
        if (!active)
            return;
        // Both kinds are stopped on both adapters, whichever of them the test started, so a test
        // that failed halfway leaves no search running.
        vukc_sadp_stop(VUKC_SADP_KIND_BROADCAST, kStation);
        vukc_sadp_stop(VUKC_SADP_KIND_SNIFFER, kStation);
        vukc_sadp_stop(VUKC_SADP_KIND_BROADCAST, "lo");
        vukc_sadp_stop(VUKC_SADP_KIND_SNIFFER, "lo");
        // Destroying the process object sends SIGTERM and waits for the child to end, so the
        // record file is removed only after its reader is gone.
        camera.reset();
        unlink(recordFile.c_str());
        std::lock_guard<std::mutex> lock(g_mu);
        g_answers.clear();
    }

    // The camera sits behind the station's adapter in a namespace of its own,
    // with an address of another subnet, as a camera fresh from the factory.
    void startCameraBehindStation()
    {
        // Done while zdv1 is still in the test's namespace; after the move it could only be
        // reached through nsenter.
        ASSERT_TRUE(netns::ip(std::string("link set zdv1 address ") + kCameraMac));
        // Runs in the parent while the child waits in its new namespace. The child starts the
        // camera only if this returns true.
        auto prepare = [](pid_t pid) {
            const std::string in = "nsenter --net=/proc/" + std::to_string(pid) + "/ns/net ip ";
            auto run = [](const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
            // The order matters: zdv1 can be configured in there only once it has moved, and
            // moving an interface to another namespace takes it down and drops its addresses. The
            // first failing step ends the chain.
            return netns::ip("link set zdv1 netns " + std::to_string(pid)) && run(in + "link set lo up")
                   && run(in + "addr add 192.168.1.64/24 dev zdv1") && run(in + "link set zdv1 up");
        };
        camera.reset(new searchtest::CameraProcess(cameraCommand("zdv1", recordFile), true, prepare));
        ASSERT_TRUE(camera->ready());
    }

    // Waits for an answer of the given kind that pred accepts; clears older ones.
    bool waitAnswer(uint32_t kind, Answer &out, int ms, bool searching = false)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        std::unique_lock<std::mutex> lock(g_mu);
        // Without this, an answer sent before a settings change could satisfy the wait that is
        // meant to see its effect.
        g_answers.clear();
        while (std::chrono::steady_clock::now() < end) {
            if (searching) {
                // onSearch needs g_mu, so the lock is released during the search to let answers
                // in.
                lock.unlock();
                vukc_sadp_search();
                lock.lock();
            }
            // No predicate is needed: a spurious wake-up only costs one more scan, and an answer
            // that arrived while the lock was released is found after at most 150 ms. When
            // searching, each round sends another search, so one lost packet does not fail the
            // test.
            g_cv.wait_for(lock, std::chrono::milliseconds(150));
            for (const Answer &a : g_answers)
                if (kindOf(a) == kind) {
                    out = a;
                    return true;
                }
        }
        return false;
    }

    // Returns an empty string if the builder fails, which callers check before sending. The serial
    // and the MAC must be those of the camera, or the request is meant for another one.
    std::string networkBody(const char *ip, const char *password, const char *mac = kCameraMac)
    {
        KNetPara p;
        p.Address = ntohl(inet_addr(ip));
        p.Submask = ntohl(inet_addr("255.255.255.0"));
        p.GateWay = ntohl(inet_addr("10.79.0.254"));
        p.DNS = ntohl(inet_addr("10.79.0.253"));
        char buf[4096] = {};
        int n = KMessageParse::buildNetwork2("02:00:00:00:79:01", mac, "SN-79", "admin", password, p, buf,
                                             sizeof buf);
        return n > 0 ? std::string(buf, size_t(n)) : std::string();
    }

    searchtest::DeployFile deploy;
    std::string recordFile;
    std::unique_ptr<searchtest::CameraProcess> camera;
    bool active = false;
};

// Serial, cloud and name come from the record file, MAC, address and mask from zdv1; the remaining
// fields are the camera's defaults.
const std::string kFound = "type=a0000001 sn=SN-79 cloud=CL-9 model=TC-IPC1 name=bench 9 ver=V01.10.00 "
                           "mac=02:00:00:00:79:02 dhcp=0 addr=192.168.1.64 mask=255.255.255.0 gw=0.0.0.0 dns=0.0.0.0 "
                           "ch=1 spc=2 sc=2 nps=128 eth=1 ftm=0";

TEST_F(TestcamSearch, FoundByBroadcastAndBySnifferInAnotherSubnet)
{
    startCameraBehindStation();
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, kStation), 100);
    Answer heard;
    // No search has been sent yet, so only the camera's own announcements can satisfy this.
    ASSERT_TRUE(waitAnswer(4, heard, 3000)) << "announcement heard by the sniffer";
    EXPECT_EQ(stationView(heard.json), kFound);
    vukc_sadp_stop(VUKC_SADP_KIND_SNIFFER, kStation);

    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, kStation), 100);
    Answer found;
    ASSERT_TRUE(waitAnswer(1, found, 3000, true)) << "answer to a broadcast search";
    EXPECT_EQ(stationView(found.json), kFound);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x79, 0x02};
    // Bytes 10 to 15 of the context hold the MAC in binary.
    EXPECT_EQ(memcmp(found.context.data() + 10, mac, 6), 0) << "the context names the camera's MAC";
}

TEST_F(TestcamSearch, NetworkSettingsAndFactoryTestModeChangeTheAnswer)
{
    startCameraBehindStation();
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, kStation), 100);
    Answer found;
    ASSERT_TRUE(waitAnswer(1, found, 3000, true));
    // The context as the station keeps it: 128 bytes, zero after the first 64.
    unsigned char ctx[128] = {};
    memcpy(ctx, found.context.data(), found.context.size());

    // A wrong password is refused and changes nothing.
    std::string body = networkBody("10.79.0.64", "wrong one");
    ASSERT_FALSE(body.empty());
    // 120 is the same result that the record's own tests expect for a failed login.
    EXPECT_EQ(vukc_sadp_set_eth(body.c_str(), int(body.size()), ctx), 120);

    body = networkBody("10.79.0.64", kPassword);
    ASSERT_FALSE(body.empty());
    // ctx still dates from the first answer, and goes on being used after the address has changed.
    EXPECT_EQ(vukc_sadp_set_eth(body.c_str(), int(body.size()), ctx), 100);
    Answer after;
    ASSERT_TRUE(waitAnswer(1, after, 3000, true));
    KDevSrchUserData r;
    ASSERT_NE(stationView(after.json, &r), "");
    EXPECT_STREQ(r.Address, "10.79.0.64");
    EXPECT_STREQ(r.Submask, "255.255.255.0");
    EXPECT_STREQ(r.GateWay, "10.79.0.254");
    EXPECT_STREQ(r.DNS, "10.79.0.253");
    EXPECT_EQ(r.FactoryTestMode, 0);

    EXPECT_EQ(vukc_sadp_set_factory_test_mode(1, ctx), 100);
    ASSERT_TRUE(waitAnswer(1, after, 3000, true));
    ASSERT_NE(stationView(after.json, &r), "");
    EXPECT_EQ(r.FactoryTestMode, 1);
    // Switching the mode must not undo the network settings made before it.
    EXPECT_STREQ(r.Address, "10.79.0.64");

    // The sniffer hears the new state too, and leaving the mode shows.
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, kStation), 100);
    ASSERT_TRUE(waitAnswer(4, after, 3000));
    ASSERT_NE(stationView(after.json, &r), "");
    EXPECT_EQ(r.FactoryTestMode, 1);
    // Here the context comes from a sniffed announcement, which must serve for requests just as
    // one from a search does.
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(0, after.context.data()), 100);
    ASSERT_TRUE(waitAnswer(1, after, 3000, true));
    ASSERT_NE(stationView(after.json, &r), "");
    EXPECT_EQ(r.FactoryTestMode, 0);
}

// A station and a test camera on one machine share the loopback adapter.
TEST_F(TestcamSearch, AnswersOnLoopback)
{
    // Without a namespace of its own the child shares the test's loopback, so there is nothing to
    // prepare.
    camera.reset(new searchtest::CameraProcess(cameraCommand("lo", recordFile), false, [](pid_t) { return true; }));
    ASSERT_TRUE(camera->ready());
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, "lo"), 100);
    Answer a;
    ASSERT_TRUE(waitAnswer(4, a, 3000));
    KDevSrchUserData r;
    ASSERT_NE(stationView(a.json, &r), "");
    EXPECT_STREQ(r.Address, "127.0.0.1");
    EXPECT_STREQ(r.DeviceName, "bench 9");
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, "lo"), 100);
    ASSERT_TRUE(waitAnswer(1, a, 3000, true));
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(2, a.context.data()), 100);
}

// The search part inside a process: what set-up requests change is what the
// owner reads, while the responder's thread applies them.
TEST_F(TestcamSearch, OwnerSeesWhatRequestsChange)
{
    testcam::SearchConfig config;
    config.ifname = "lo";
    config.announceMs = 100;
    config.user = "admin";
    config.password = kPassword;
    config.recordFile = recordFile;
    testcam::SearchAnswer answer;
    std::string err;
    ASSERT_TRUE(answer.start(config, err)) << err;
    // config.port was left alone, which is what lets the environment decide.
    EXPECT_EQ(answer.port(), kPort) << "the port comes from ZENDREL_SADP_PORT";
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, "lo"), 100);
    Answer a;
    ASSERT_TRUE(waitAnswer(1, a, 3000, true));
    EXPECT_EQ(a.json, answer.json());

    // The owner reads while the responder applies the requests: every text it
    // gets is a whole answer the station can read.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, unreadable{0};
    std::thread reader([&] {
        // The body runs before done is checked, so at least one read happens even if both requests
        // finish before the thread gets going.
        do {
            if (stationView(answer.json()).empty())
                ++unreadable;
            ++reads;
        } while (!done);
    });
    // EXPECT and not ASSERT until the join: an early return would destroy a joinable thread, which
    // ends the whole program.
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(3, a.context.data()), 100);
    std::string body = networkBody("127.0.0.9", kPassword, "00:00:00:00:00:00");   // loopback's MAC
    EXPECT_EQ(vukc_sadp_set_eth(body.c_str(), int(body.size()), a.context.data()), 100);
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(unreadable.load(), 0);

    // The owner sees the exact mode, 3, while the station's view below only tells on from off and
    // shows 1.
    EXPECT_EQ(answer.factoryTestMode(), 3);
    KDevSrchUserData r;
    ASSERT_NE(stationView(answer.json(), &r), "");
    EXPECT_EQ(r.FactoryTestMode, 1);
    EXPECT_STREQ(r.Address, "127.0.0.9");
    vukc_sadp_stop(VUKC_SADP_KIND_BROADCAST, "lo");
    answer.stop();
    EXPECT_FALSE(answer.running());
}

} // namespace
