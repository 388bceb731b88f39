// The search end to end inside a network namespace of the test's own: the
// station side finds a camera-side responder by broadcast and by listening,
// and hands it network settings and factory test mode.
#include "netns_sandbox.h"
#include "sadp_responder.h"
#include "vukc_sadp.h"

#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The camera takes requests on this port and announces on the next one, 41211. SetUp hands the
// same number to the library through ZENDREL_SADP_PORT, so both sides follow this one constant.
constexpr uint16_t kPort = 41210;
const char* kStation = "zdv0";
const char* kStationIp = "10.78.0.1";
const char* kJson = "{\"DeviceType\":\"IPC\",\"SerialNo\":\"SN0001\",\"MAC\":\"02:00:00:00:78:02\"}";
const uint8_t kCameraMac[6] = {0x02, 0, 0, 0, 0x78, 0x02};

// A copy of what one onSearch call received, with the thread it ran on, so that a test can examine
// it after the callback has returned.
struct Answer {
    std::string json;
    std::vector<uint8_t> context;
    std::thread::id thread;
};

// Everything the callbacks of both sides write and the tests read. The callbacks run while the
// test thread goes on, so mu guards every member.
struct Recorder {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Answer> answers;
    std::vector<std::string> logs;
    std::vector<std::string> setEth;
    std::vector<int> modes;
    // What both camera callbacks return. 100 is success; a test changes it to see a refusal travel
    // back to the station.
    int cameraResult = 100;

    // Here n counts all answers stored since the start or the last clear, not new ones: with one
    // answer stored, waitAnswers(2, ms) waits for one more. An answer that came before the call
    // counts at once. False means the time ran out.
    bool waitAnswers(size_t n, int ms)
    {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return answers.size() >= n; });
    }
    // Needs at least one stored answer, since front() of an empty vector is undefined. Call it
    // after waitAnswers has succeeded or count() is above zero.
    Answer first()
    {
        std::lock_guard<std::mutex> lock(mu);
        return answers.front();
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(mu);
        return answers.size();
    }
};

// onLog and onSearch get no user pointer, so they find the running test's recorder here.
Recorder* rec = nullptr;

void onLog(uint8_t, const char* text)
{
    std::lock_guard<std::mutex> lock(rec->mu);
    rec->logs.emplace_back(text);
}

void onSearch(char*, char* json, unsigned len, unsigned char* context)
{
    Answer a;
    a.json.assign(json, len);
    // len leaves out the closing zero, but the zero must still be there for callers that treat
    // json as a C string.
    EXPECT_EQ(json[len], '\0');
    a.context.assign(context, context + VUKC_SADP_CONTEXT_SIZE);
    a.thread = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(rec->mu);
    rec->answers.push_back(std::move(a));
    rec->cv.notify_all();
}

int onNicInfo(char* adapter, vuk_nic_info_s* info)
{
    if (strcmp(adapter, "lo") == 0) {
        strcpy(info->ip, "127.0.0.1");
        strcpy(info->mask, "255.0.0.0");
        return 100;
    }
    if (strcmp(adapter, kStation) != 0)
        return 255;
    strcpy(info->ip, kStationIp);
    strcpy(info->mask, "255.255.255.0");
    strcpy(info->gateway, "0.0.0.0");
    return 100;
}

// Stores exactly len bytes. The first test compares them with the body as a C string, so the
// camera must get a length without the zero, although the station's call counts it.
int onSetEth(void* user, const char* json, unsigned len)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(r->mu);
    r->setEth.emplace_back(json, len);
    return r->cameraResult;
}

int onFactoryMode(void* user, int mode)
{
    auto* r = static_cast<Recorder*>(user);
    std::lock_guard<std::mutex> lock(r->mu);
    r->modes.push_back(mode);
    return r->cameraResult;
}

// The kind lies in the context as a 32-bit little-endian number. The tests expect 1 for an answer
// to a broadcast search and 4 for a heard announcement. memcpy is used because a byte buffer
// promises no alignment for a uint32_t.
uint32_t kindOf(const Answer& a)
{
    uint32_t v;
    memcpy(&v, a.context.data() + VUKC_SADP_CONTEXT_KIND_OFFSET, 4);
    return le32toh(v);
}

// Broadcasts each datagram on the station's link to the sniffer's port.
bool broadcastToSniffer(const std::vector<std::string>& datagrams)
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    int one = 1;
    // Without this option Linux refuses to send to a broadcast address.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kPort + 1);
    inet_pton(AF_INET, "10.78.0.255", &to.sin_addr);
    for (const std::string& d : datagrams)
        sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    close(fd);
    return true;
}

// Gives each test a fresh namespace with a veth pair and an initialised library. No camera runs
// until the test calls startCamera, so a test can first check what happens without one.
class SadpSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A namespace of its own is part of the test set-up: without it the test fails.
        const std::string why = netns::enterFresh();
        ASSERT_TRUE(why.empty()) << why;
        ASSERT_TRUE(netns::vethPair("zdv0", "zdv1", "10.78.0.1/24"));
        // Set before vukc_sadp_init, because the callbacks handed over there go through rec.
        rec = &recorder;
        setenv("ZENDREL_SADP_PORT", std::to_string(kPort).c_str(), 1);
        vukc_sadp_callbacks_s cb{onLog, onSearch, onNicInfo};
        ASSERT_EQ(vukc_sadp_init(&cb), 100);
        // Comes last: an ASSERT that fails above leaves SetUp early, yet gtest still calls
        // TearDown, which then has nothing to stop.
        active = true;
    }

    void TearDown() override
    {
        if (!active)
            return;
        // Stops both kinds on both adapters, whichever of them the test started. This has to
        // happen before the fixture goes, because onSearch writes into its recorder.
        vukc_sadp_stop(VUKC_SADP_KIND_BROADCAST, kStation);
        vukc_sadp_stop(VUKC_SADP_KIND_SNIFFER, kStation);
        vukc_sadp_stop(VUKC_SADP_KIND_SNIFFER, "lo");
        vukc_sadp_stop(VUKC_SADP_KIND_BROADCAST, "lo");
        if (camera)
            sadp_responder_stop(camera);
        camera = nullptr;
    }

    // Without announce the camera only answers requests; with it, it also sends an announcement to
    // announceTo every 100 ms. The ASSERT at the end leaves only this function, so a caller that
    // depends on the camera has to look at the pointer itself.
    void startCamera(bool announce, const char* announceTo = "10.78.0.255")
    {
        sadp_responder_param_s p{};
        p.request_port = kPort;
        p.announce_ip = announce ? announceTo : nullptr;
        p.announce_port = kPort + 1;
        p.announce_interval_ms = 100;
        memcpy(p.mac, kCameraMac, 6);
        p.search_json = kJson;
        p.on_set_eth = onSetEth;
        p.on_factory_test_mode = onFactoryMode;
        p.user = &recorder;
        camera = sadp_responder_start(&p);
        ASSERT_NE(camera, nullptr);
    }

    Recorder recorder;
    // Owned by the fixture: startCamera fills it and TearDown stops it. Whoever stops it earlier
    // must set it to null, or it would be stopped twice.
    sadp_responder* camera = nullptr;
    bool active = false;
};

TEST_F(SadpSearch, BroadcastFindsCameraThatTakesSettingsAndFactoryMode)
{
    startCamera(false);
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, kStation), 100);
    // A second start of the same kind on the same adapter is told apart from a failure by its own
    // code, 104.
    EXPECT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, kStation), 104);
    ASSERT_EQ(vukc_sadp_search(), 100);
    ASSERT_TRUE(recorder.waitAnswers(1, 3000));
    EXPECT_GE(sadp_responder_answered(camera), 1u);

    Answer a = recorder.first();
    EXPECT_EQ(a.json, kJson);
    EXPECT_EQ(kindOf(a), 1u);
    // Answers arrive on a thread other than the one that called vukc_sadp_search, which is why the
    // recorder needs its lock.
    EXPECT_NE(a.thread, std::this_thread::get_id());

    // The settings reach the camera with the context of the answer, handed
    // over in a 128-byte buffer as the callers keep it.
    unsigned char ctx[128] = {};
    memcpy(ctx, a.context.data(), a.context.size());
    const char body[] = "{\"IP\":\"10.78.0.9\",\"Submask\":\"255.255.255.0\"}";
    // sizeof counts the closing zero, and the length has to include it.
    EXPECT_EQ(vukc_sadp_set_eth(body, int(sizeof body), ctx), 100);
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(3, ctx), 100);
    {
        std::lock_guard<std::mutex> lock(recorder.mu);
        ASSERT_EQ(recorder.setEth.size(), 1u);
        EXPECT_EQ(recorder.setEth[0], body);
        ASSERT_EQ(recorder.modes.size(), 1u);
        EXPECT_EQ(recorder.modes[0], 3);
        // Changed under the lock because onFactoryMode reads it under the same lock. The block
        // must end before the next call: holding mu there would block the camera's callback and
        // the call could not get its reply.
        recorder.cameraResult = 127;
    }
    // The camera's refusal comes back as its code.
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(1, ctx), 127);
}

TEST_F(SadpSearch, SnifferHearsAnnouncementsOnlyOnItsAdapterUntilStopped)
{
    startCamera(true);
    // Listening on another adapter hears nothing of this one.
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, "lo"), 100);
    // At one announcement every 100 ms, 400 ms spans about four that must not come through.
    EXPECT_FALSE(recorder.waitAnswers(1, 400));

    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, kStation), 100);
    EXPECT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, kStation), 104);
    // There is one camera, so a second answer shows that a repeated announcement is delivered
    // again.
    ASSERT_TRUE(recorder.waitAnswers(2, 3000));
    Answer a = recorder.first();
    EXPECT_EQ(a.json, kJson);
    EXPECT_EQ(kindOf(a), 4u);
    // The context of an announcement addresses the camera just as that of a search answer does.
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(2, a.context.data()), 100);

    vukc_sadp_stop(VUKC_SADP_KIND_SNIFFER, kStation);
    size_t after = recorder.count();
    // Long enough for about three more announcements, which the camera keeps sending.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(recorder.count(), after) << "no answer after stop returned";
}

// The station and a test camera on one machine use the loopback adapter alone.
TEST_F(SadpSearch, BothKindsWorkOnLoopback)
{
    startCamera(true, "127.255.255.255");
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, "lo"), 100);
    ASSERT_TRUE(recorder.waitAnswers(1, 3000));
    EXPECT_EQ(kindOf(recorder.first()), 4u);
    // The sniffer stops before the answers are cleared. The camera goes on announcing, and a late
    // announcement would otherwise become the first answer, with kind 4 where 1 is expected below.
    vukc_sadp_stop(VUKC_SADP_KIND_SNIFFER, "lo");
    {
        std::lock_guard<std::mutex> lock(recorder.mu);
        recorder.answers.clear();
    }
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, "lo"), 100);
    ASSERT_EQ(vukc_sadp_search(), 100);
    ASSERT_TRUE(recorder.waitAnswers(1, 3000));
    Answer a = recorder.first();
    EXPECT_EQ(kindOf(a), 1u);
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(5, a.context.data()), 100);
}

// A camera with an address of another subnet, in a namespace of its own
// behind the station's adapter: found, given settings and factory test mode.
TEST_F(SadpSearch, ReachesCameraInAnotherSubnetOfTheLink)
{
    std::mutex m;
    std::condition_variable cv;
    pid_t tid = 0;
    int stage = 0;   // 1 namespace made, 2 interface moved, 3 camera ready, 4 done
    bool ok = false;
    // On Linux each thread can have its own network namespace, so this thread plays the camera's
    // machine while the test's thread stays with the station's adapter. The two take turns through
    // stage, guarded by m.
    std::thread cameraSide([&] {
        bool made = netns::enterFresh().empty();
        {
            std::lock_guard<std::mutex> lock(m);
            // The thread's id, not the process id: the ip command finds the target namespace by
            // it, and the process id would lead to the station's. -1 makes the move below be
            // skipped.
            tid = made ? gettid() : -1;
            stage = 1;
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stage >= 2; });
        // An interface arrives in a new namespace down and without addresses, and a new
        // namespace's lo is down too, so all of it is set up here after the move.
        if (stage == 2 && made && netns::ip("link set lo up") && netns::ip("addr add 192.168.1.64/24 dev zdv1")
            && netns::ip("link set zdv1 up")) {
            lock.unlock();
            // Has to run on this thread, because sockets and threads created from here belong to
            // the camera's namespace.
            startCamera(false);
            lock.lock();
            ok = camera != nullptr;
        }
        stage = 3;
        cv.notify_all();
        // Waiting here keeps the namespace, with zdv1 in it, alive while the station talks to the
        // camera.
        cv.wait(lock, [&] { return stage >= 4; });
        if (camera)
            sadp_responder_stop(camera);
        camera = nullptr;
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stage >= 1; });
    }
    bool moved = tid > 0 && netns::ip("link set zdv1 netns " + std::to_string(tid));
    {
        std::lock_guard<std::mutex> lock(m);
        stage = moved ? 2 : 5;
    }
    cv.notify_all();
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return stage >= 3; });
    }
    if (ok) {
        ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, kStation), 100);
        // Each round waits 150 ms before it searches, so up to 20 searches spread over about 3
        // seconds, and the loop ends at the first answer.
        for (int i = 0; i < 20 && !recorder.waitAnswers(1, 150); ++i)
            vukc_sadp_search();   // until the camera's link is up
        EXPECT_TRUE(recorder.waitAnswers(1, 100));
    }
    // The EXPECT above does not end the test, so this guards first() against an empty list. The
    // steps below must run either way to release and join the camera's thread.
    if (ok && recorder.count() > 0) {
        Answer a = recorder.first();
        EXPECT_EQ(a.json, kJson);
        const char body[] = "{\"IP\":\"10.78.0.64\"}";
        EXPECT_EQ(vukc_sadp_set_eth(body, int(sizeof body), a.context.data()), 100);
        EXPECT_EQ(vukc_sadp_set_factory_test_mode(1, a.context.data()), 100);
    }
    {
        std::lock_guard<std::mutex> lock(m);
        stage = 4;
    }
    cv.notify_all();
    cameraSide.join();
    // Checked only after the join, because returning with a thread still joinable would end the
    // program.
    ASSERT_TRUE(moved && ok) << "camera namespace not set up";
    std::lock_guard<std::mutex> lock(recorder.mu);
    EXPECT_EQ(recorder.setEth.size(), 1u);
    EXPECT_EQ(recorder.modes.size(), 1u);
}

TEST_F(SadpSearch, BadDatagramsAreDroppedAndTheNextGoodOneArrives)
{
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, kStation), 100);
    // The second datagram contains zero bytes, so its length of 29 is given; from the literal
    // alone the string would stop at the first zero.
    ASSERT_TRUE(broadcastToSniffer({
        "garbage",
        std::string("ZSDP\x01\x03\x00\x05\0\0\0\0\0\0\0\0\0\0\x90\x00\0\0\0\0notjs", 29),
        std::string(6000, 'Z'),
    }));
    // No camera runs yet, so an answer here could only come from a bad datagram.
    EXPECT_FALSE(recorder.waitAnswers(1, 300));
    startCamera(true);
    EXPECT_TRUE(recorder.waitAnswers(1, 3000));
    std::lock_guard<std::mutex> lock(recorder.mu);
    size_t dropped = 0;
    // The comparison adds 1 for a line that contains the word and 0 for another.
    for (const std::string& line : recorder.logs)
        dropped += line.find("dropped") != std::string::npos;
    EXPECT_GE(dropped, 3u) << "each dropped datagram is logged";
}

// A flood of bad datagrams is logged at a bounded rate, and the search goes on.
TEST_F(SadpSearch, BadDatagramFloodIsLoggedAtABoundedRate)
{
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, kStation), 100);
    ASSERT_TRUE(broadcastToSniffer(std::vector<std::string>(500, "garbage")));
    // Announcements come after the flood on the same socket: once one is
    // delivered, every bad datagram before it was read.
    startCamera(true);
    ASSERT_TRUE(recorder.waitAnswers(1, 5000));
    std::lock_guard<std::mutex> lock(recorder.mu);
    size_t dropped = 0;
    for (const std::string& line : recorder.logs)
        dropped += line.find("dropped") != std::string::npos;
    EXPECT_GE(dropped, 1u);
    // Together the two limits say that drops are not silent, yet 500 of them give at most 12
    // lines.
    EXPECT_LE(dropped, 12u) << "500 bad datagrams";
}

// The length names the body with its zero; a caller's buffer may be shorter
// than a wrong length says, and is read only up to its zero.
TEST_F(SadpSearch, SetEthReadsOnlyWithinTheCallersText)
{
    const char text[] = "{\"IP\":\"10.78.0.9\"}";
    // The buffer ends exactly at the zero, so a read beyond it leaves the allocation, where a
    // memory checker can report it.
    std::unique_ptr<char[]> exact(new char[sizeof text]);
    memcpy(exact.get(), text, sizeof text);
    unsigned char ctx[128] = {};
    EXPECT_EQ(vukc_sadp_set_eth(exact.get(), 4000, ctx), 109);
    // The text is 18 characters and its zero, so sizeof is 19 and 20 is one too many. The empty
    // context would give 111 by itself; 109 shows that the length is checked first.
    EXPECT_EQ(vukc_sadp_set_eth(exact.get(), int(sizeof text) + 1, ctx), 109);
}

TEST_F(SadpSearch, RefusesBadArgumentsAndTimesOutWithoutCamera)
{
    EXPECT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, "nosuch0"), 111);
    EXPECT_EQ(vukc_sadp_start(VUKC_SADP_KIND_SNIFFER, "nosuch0"), 111);
    // 2 is neither kind; those seen in contexts are 1 and 4.
    EXPECT_EQ(vukc_sadp_start(2, kStation), 111);
    EXPECT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, nullptr), 111);
    EXPECT_EQ(vukc_sadp_search(), 100) << "no adapter: nothing to send";

    // A context from a real answer, for the argument checks below.
    startCamera(false);
    ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, kStation), 100);
    ASSERT_EQ(vukc_sadp_search(), 100);
    ASSERT_TRUE(recorder.waitAnswers(1, 3000));
    std::vector<uint8_t> ctx = recorder.first().context;

    const char body[] = "{\"IP\":\"10.78.0.9\"}";
    EXPECT_EQ(vukc_sadp_set_eth(body, int(sizeof body) - 1, ctx.data()), 109) << "length without the zero";
    EXPECT_EQ(vukc_sadp_set_eth(body, 1, ctx.data()), 109);
    EXPECT_EQ(vukc_sadp_set_eth(body, 100000, ctx.data()), 109);
    // Eight characters and the zero make 9, so the length is right and only the JSON check can
    // refuse it.
    EXPECT_EQ(vukc_sadp_set_eth("not json", 9, ctx.data()), 108);
    EXPECT_EQ(vukc_sadp_set_eth(nullptr, 9, ctx.data()), 108);
    unsigned char empty[128] = {};
    EXPECT_EQ(vukc_sadp_set_eth(body, int(sizeof body), empty), 111);
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(1, nullptr), 108);

    // Another camera's MAC: the responder keeps quiet and the call times out.
    std::vector<uint8_t> other = ctx;
    // Flipping every bit is sure to change the byte. The rest of the context stays as it was.
    other[15] ^= 0xff;
    EXPECT_EQ(vukc_sadp_set_factory_test_mode(1, other.data()), 114);
    std::lock_guard<std::mutex> lock(recorder.mu);
    // The camera's callback never ran, so the 114 is a request left unanswered, not a refusal.
    EXPECT_TRUE(recorder.modes.empty());
}

} // namespace
