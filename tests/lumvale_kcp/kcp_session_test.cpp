/*
 * Runs pairs of sessions against each other and checks which frames arrive, which are refused and
 * what the counters and log say. Most tests use Pair, where a simulated clock moves only when the
 * test advances it, so minutes of traffic need no real waiting. There, run moves the clock,
 * delivers due datagrams, collects finished frames and updates the sessions. The SessionThreads
 * tests use ThreadedPair instead, with real time and separate threads for receiving, updating and
 * sending.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kcp_link.h"
#include "log_capture.h"
#include "stream_kcp.h"
#include "zd_tick.h"

namespace {

// Shared by the sessions, through fake_tick, and by the links, through link_out and run, so that
// both agree on the time. SetUp does not reset it, so tests should rely on differences, or set it
// themselves before creating sessions.
std::atomic<uint64_t> g_now{1000000};
uint64_t fake_tick()
{
    return g_now.load();
}

int link_out(void *user, const char *buf, int len)
{
    static_cast<kcptest::Link *>(user)->send(buf, len, g_now.load());
    // Loss inside the link is not reported to the session, just as a real network would hide it.
    return 0;
}

// Two sessions joined by an in-memory link, driven by the fake clock.
struct Pair {
    // Both ends need the same conversation number to accept each other's segments. The sessions
    // keep pointers to ab and ba, so a Pair must stay where it was built.
    streams_kcp_sessioninfo *a = streams_kcp_create(0x1234);
    streams_kcp_sessioninfo *b = streams_kcp_create(0x1234);
    kcptest::Link ab, ba;
    std::vector<std::string> at_a, at_b;
    unsigned steps = 0;

    Pair()
    {
        streams_kcp_setparam(a, link_out, &ab);
        streams_kcp_setparam(b, link_out, &ba);
        // A different seed from ab's default keeps the two directions from losing datagrams in the
        // same pattern.
        ba.rng.seed(777);
    }
    ~Pair()
    {
        streams_kcp_delete(a);
        streams_kcp_delete(b);
    }

    static void drain(streams_kcp_sessioninfo *s, std::vector<std::string> &to)
    {
        int len = 0;
        while (char *f = streams_kcp_get_onefragment_buffer(s, &len)) {
            // The bytes are copied out before the release gives the buffer back to the session.
            to.emplace_back(f, (size_t)len);
            streams_kcp_releasedata_buffer(s);
        }
    }

    // Advances the clock in 10 ms steps; sessions are updated every 20 ms.
    void run(uint32_t ms)
    {
        // With the default 5 ms delay, a datagram sent in one step is due in the next. The steps
        // counter carries over between calls, so the 20 ms update rhythm holds even after run(50),
        // which makes five steps.
        for (uint32_t t = 0; t < ms; t += 10) {
            g_now += 10;
            ab.deliver(g_now, [&](const std::string &d) { streams_kcp_indata(b, d.data(), (int)d.size()); });
            ba.deliver(g_now, [&](const std::string &d) { streams_kcp_indata(a, d.data(), (int)d.size()); });
            drain(a, at_a);
            drain(b, at_b);
            if (++steps % 2 == 0) {
                streams_kcp_update(a);
                streams_kcp_update(b);
            }
        }
    }

    template <typename Done> bool run_until(Done done, uint32_t limit_ms)
    {
        // The condition is tested before each 100 ms slice and once more at the end, so success in
        // the last slice still counts.
        for (uint32_t t = 0; t < limit_ms && !done(); t += 100)
            run(100);
        return done();
    }
};

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The clock has to be in place before the test body creates its sessions.
        zd_set_tick_source(fake_tick);
        logcap::start();
    }
    void TearDown() override { zd_set_tick_source(nullptr); }
};

// Sends data as one frame split at cut; with the default cut of 0 the first buffer is empty.
// Clamping cut keeps the second length from going negative.
int send(streams_kcp_sessioninfo *s, int frametype, const std::string &data, size_t cut = 0)
{
    // Two buffers, as the service sends a frame header and its payload.
    if (cut > data.size())
        cut = data.size();
    return streams_kcp_outdata(s, 0, 0, (uint8_t)frametype, data.data(), nullptr, data.data() + cut, nullptr,
                               (int)cut, 0, (int)(data.size() - cut), 0);
}

} // namespace

// Frames of every awkward size cross a link that loses, duplicates and
// reorders datagrams, in both directions, each exactly once and in order;
// the engine's 32-bit clock wraps during the transfer.
TEST_F(Session, LossyLinkDeliversAllFramesInOrder)
{
    // Set before the sessions exist. The sending loop takes 12 × 50 = 600 ms, so the low 32 bits
    // wrap about 1,400 ms after it ends.
    g_now = 0xffffffffull - 2000;
    Pair p;
    p.ab.loss = p.ba.loss = 0.1;
    p.ab.dup = p.ba.dup = 0.05;
    p.ab.jitter = p.ba.jitter = 40;
    // With the 14-byte frame header, 1362 and 2738 fill exactly one and two 1376-byte segments,
    // while 34802 and 69618 fill exactly one and two 34,816-byte blocks. 0 sends a header alone.
    const size_t sizes[] = {0, 1, 1362, 2738, 1376 * 3, 34802, 34816, 69618, 100000, 250000, 7, 2738};
    std::vector<std::string> to_b, to_a;
    uint32_t seed = 1;
    for (size_t n : sizes) {
        to_b.push_back(kcptest::random_bytes(n, seed++));
        ASSERT_EQ(send(p.a, SS_CMD_TYPE, to_b.back(), n / 3), 1);
        to_a.push_back(kcptest::random_bytes(n / 10, seed++));
        ASSERT_EQ(send(p.b, SS_CMD_TYPE, to_a.back()), 1);
        p.run(50);
    }
    ASSERT_TRUE(p.run_until([&] { return p.at_b.size() >= to_b.size() && p.at_a.size() >= to_a.size(); }, 300000));
    // Extra time lets a late duplicate surface; it would make at_b or at_a longer than expected
    // and fail the comparisons below.
    p.run(2000);
    // The link did lose data: some segments went out more than once.
    std::set<uint32_t> sns;
    size_t pushes = 0;
    for (const auto &d : p.ab.sent)
        for (const auto &s : kcptest::decode(d))
            if (s.cmd == ZKCP_CMD_PUSH) {
                sns.insert(s.sn);
                ++pushes;
            }
    // The link's own doubles are not in sent, so a surplus of pushes over distinct sequence
    // numbers can come only from the session sending segments again.
    EXPECT_GT(pushes, sns.size() + 10);
    EXPECT_EQ(p.at_b, to_b);
    EXPECT_EQ(p.at_a, to_a);
}

// A frame whose framed length is an exact multiple of the segment size ends
// with a fragment number of 1; the receiver still hands it over at once.
TEST_F(Session, ExactMultipleFrameIsNotHeldBack)
{
    for (size_t framed : {1376u, 2752u, 1376u * 24}) {
        Pair p;
        // Taking the header off the payload makes the framed length land exactly on the segment
        // boundary.
        const std::string f = kcptest::random_bytes(framed - STREAM_FRAME_HEADER_LEN, (uint32_t)framed);
        ASSERT_EQ(send(p.a, SS_CMD_TYPE, f), 1);
        p.run(200);
        // The bytes on the wire are the cameras' numbering: last segment frg 1.
        std::vector<kcptest::Segment> pushes;
        for (const auto &d : p.ab.sent)
            for (const auto &s : kcptest::decode(d))
                if (s.cmd == ZKCP_CMD_PUSH)
                    pushes.push_back(s);
        ASSERT_FALSE(pushes.empty());
        EXPECT_EQ(pushes.back().frg, 1u) << framed;
        // Checked before another frame is sent, so a receiver that waited for a fragment numbered
        // 0 would fail here.
        ASSERT_EQ(p.at_b.size(), 1u) << framed;
        EXPECT_EQ(p.at_b[0], f);
        // Later frames still follow.
        ASSERT_EQ(send(p.a, SS_CMD_TYPE, "after"), 1);
        p.run(200);
        ASSERT_EQ(p.at_b.size(), 2u);
        EXPECT_EQ(p.at_b[1], "after");
    }
}

// Holding the link back means nothing is acknowledged, so the send queue only grows. A refused
// frame still returns 1, so the segment count from zkcp_waitsnd is what shows whether it was
// queued.
TEST_F(Session, AudioIsRefusedOverTheBudgetButCommandsAreQueued)
{
    Pair p;
    p.ab.paused = true;
    const std::string video(100000, 'v');
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(send(p.a, SS_AV_FRAME_TYPE_P, video), 1);
    uint32_t budget = 0, waiting = 0;
    int jam = -1;
    ASSERT_EQ(streams_kcp_getbuffer_info(p.a, &budget, &waiting, &jam), 0);
    EXPECT_EQ(budget, 1048576u);
    // Each video frame is 100,014 bytes with its header, which takes 73 segments of 1376, so ten
    // make 730. Waiting data is counted at the full 1400 per segment, whatever each one holds.
    EXPECT_EQ(waiting, 730u * 1400u);
    EXPECT_EQ(jam, 0);

    // 1,022,000 waiting + 26,562 + 14 reaches the budget exactly.
    EXPECT_EQ(send(p.a, SS_AV_FRAME_TYPE_A, std::string(26562, 'a')), 1);
    EXPECT_EQ(zkcp_waitsnd(p.a->pkcp), 730);
    EXPECT_EQ(logcap::count("over buffer streambufflen = 1048576 waitsnddatalen = 1022000 datalen = 26576"), 1u);
    // One byte less gives 1,048,575, just under the budget, and the frame is accepted: 26,575
    // bytes take 20 segments.
    EXPECT_EQ(send(p.a, SS_AV_FRAME_TYPE_A, std::string(26561, 'a')), 1);
    EXPECT_EQ(zkcp_waitsnd(p.a->pkcp), 750);
    // 750 × 1400 = 1,050,000 is already over the budget, yet the command adds its 73 segments.
    EXPECT_EQ(send(p.a, SS_CMD_TYPE, video), 1);
    EXPECT_EQ(zkcp_waitsnd(p.a->pkcp), 823);
    // Video is held to the budget as well, however small the frame.
    EXPECT_EQ(send(p.a, SS_AV_FRAME_TYPE_I, "small"), 1);
    EXPECT_EQ(zkcp_waitsnd(p.a->pkcp), 823);

    streams_service_run_client_channelinfo info[2] = {};
    int count = 0;
    ASSERT_EQ(streams_kcp_get_videoframerare_info(p.a, info, 2, &count, 0), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(info[0].inallvideoframecounts, 11u);
    EXPECT_EQ(info[0].lostallvideoframecounts, 1u);
}

TEST_F(Session, OldUnacknowledgedDataRefusesMediaUntilAcknowledged)
{
    Pair p;
    p.ab.paused = true;
    ASSERT_EQ(send(p.a, SS_AV_FRAME_TYPE_I, "first"), 1);
    // The clock jumps without run, so "first" stays unacknowledged while it ages past three
    // seconds.
    g_now += 3001;
    int jam = 0;
    EXPECT_EQ(streams_kcp_getbuffer_info(p.a, nullptr, nullptr, &jam), 0);
    EXPECT_EQ(jam, 1);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(send(p.a, i % 2 ? SS_AV_FRAME_TYPE_A : SS_AV_FRAME_TYPE_P, "late"), 1);
    // Ten frames are refused but each message is expected three times, so logging does not follow
    // every refusal.
    EXPECT_EQ(logcap::count("ptrafficjam_check ret = 0"), 3u);
    EXPECT_EQ(logcap::count("old timestamp frame"), 3u);
    EXPECT_EQ(send(p.a, SS_CMD_TYPE, "command"), 1);

    p.ab.paused = false;
    p.run(500);
    // The late frames were discarded, not queued: they do not turn up even after the link resumes.
    // The same 500 ms brings back the acknowledgements that let media through again.
    ASSERT_EQ(p.at_b, (std::vector<std::string>{"first", "command"}));
    EXPECT_EQ(send(p.a, SS_AV_FRAME_TYPE_P, "again"), 1);
    p.run(200);
    EXPECT_EQ(p.at_b.back(), "again");
}

TEST_F(Session, NullSessionsAreRefused)
{
    EXPECT_EQ(streams_kcp_outdata(nullptr, 0, 0, 1, "x", nullptr, nullptr, nullptr, 1, 0, 0, 0), -1);
    EXPECT_EQ(streams_kcp_indata(nullptr, "x", 1), -1);
    EXPECT_EQ(streams_kcp_update(nullptr), -1);
    EXPECT_EQ(streams_kcp_releasedata_buffer(nullptr), -1);
    EXPECT_EQ(streams_kcp_check_trafficjam(nullptr, 1, 1), -1);
    EXPECT_EQ(streams_kcp_getbuffer_info(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(streams_kcp_get_videoframerare_info(nullptr, nullptr, 0, nullptr, 0), -1);
    EXPECT_EQ(streams_kcp_get_onefragment_buffer(nullptr, nullptr), nullptr);
}

// Pins the values a session has right after creation. Other tests build on some of them: mss is
// the mtu of 1400 less the 24-byte segment header, which gives the 1376 used in their sizes, and
// stream 0 is message mode, which keeps frame boundaries.
TEST_F(Session, SettingsOfANewSession)
{
    streams_kcp_sessioninfo *s = streams_kcp_create(0xbeef);
    ASSERT_NE(s, nullptr);
    zkcpcb *k = s->pkcp;
    EXPECT_EQ(k->conv, 0xbeefu);
    EXPECT_EQ(k->snd_wnd, 1024u);
    EXPECT_EQ(k->rcv_wnd, 1024u);
    EXPECT_EQ(k->nodelay, 1u);
    EXPECT_EQ(k->interval, 20u);
    EXPECT_EQ(k->fastresend, 2);
    EXPECT_EQ(k->nocwnd, 1);
    EXPECT_EQ(k->rx_minrto, 80);
    EXPECT_EQ(k->rx_rto, 200);
    EXPECT_EQ(k->mtu, 1400u);
    EXPECT_EQ(k->mss, 1376u);
    EXPECT_EQ(k->fastlimit, 5);
    EXPECT_EQ(k->dead_link, 20u);
    EXPECT_EQ(k->stream, 0);
    EXPECT_EQ(s->pframeinfo->maxframelen, STREAM_EXFRAME_DEFAULT_MAXLEN);
    streams_kcp_delete(s);
}

namespace {

// Two sessions on the real clock whose datagrams cross in-memory wires: a
// receive thread feeds each wire to the other session, an update thread
// drives both, as the transport runs them; the test delivers from b itself.
class ThreadedPair {
public:
    streams_kcp_sessioninfo *a = streams_kcp_create(1);
    streams_kcp_sessioninfo *b = streams_kcp_create(1);

    ThreadedPair()
    {
        zd_set_tick_source(nullptr);
        streams_kcp_setparam(a, out, &ab_);
        streams_kcp_setparam(b, out, &ba_);
        // The threads start last, once both sessions have their output set, because they use the
        // sessions at once.
        receiver_ = std::thread([this] {
            while (!stop_) {
                for (auto [w, s] : {std::make_pair(&ab_, b), std::make_pair(&ba_, a)}) {
                    std::vector<std::string> q;
                    {
                        std::lock_guard<std::mutex> lock(w->m);
                        // Only the swap is done under the lock, so threads writing to this wire do
                        // not wait while the session works through the batch.
                        q.swap(w->q);
                    }
                    for (const auto &d : q)
                        streams_kcp_indata(s, d.data(), (int)d.size());
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        updater_ = std::thread([this] {
            while (!stop_) {
                streams_kcp_update(a);
                streams_kcp_update(b);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~ThreadedPair()
    {
        // Both threads use a and b, so they must have ended before the sessions are deleted.
        stop();
        streams_kcp_delete(a);
        streams_kcp_delete(b);
    }
    void stop()
    {
        stop_ = true;
        // The joinable checks let stop run twice, once from a test and again from the destructor.
        if (receiver_.joinable())
            receiver_.join();
        if (updater_.joinable())
            updater_.join();
    }
    // Up to `count` frames that b delivers within 20 s.
    std::vector<std::string> receive(size_t count)
    {
        std::vector<std::string> got;
        // If frames go missing, the deadline yields a short result instead of a hang, so callers
        // must check the size.
        const uint64_t deadline = zd_tick_ms() + 20000;
        while (got.size() < count && zd_tick_ms() < deadline) {
            int len = 0;
            char *f = streams_kcp_get_onefragment_buffer(b, &len);
            if (!f) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            got.emplace_back(f, (size_t)len);
            streams_kcp_releasedata_buffer(b);
        }
        return got;
    }

private:
    // Filled by whichever thread makes a session send and emptied by the receive thread; m guards
    // q between them.
    struct Wire {
        std::mutex m;
        std::vector<std::string> q;
    };
    static int out(void *user, const char *buf, int len)
    {
        auto *w = static_cast<Wire *>(user);
        std::lock_guard<std::mutex> lock(w->m);
        w->q.emplace_back(buf, (size_t)len);
        return 0;
    }
    Wire ab_, ba_;
    std::atomic<bool> stop_{false};
    std::thread receiver_, updater_;
};

} // namespace

// Senders, the receive path, updates and delivery run on their own threads as
// the transport runs them; the session lock keeps the engine consistent.
TEST(SessionThreads, ConcurrentUseOfOneSessionPair)
{
    ThreadedPair pair;
    const int kFrames = 300;
    std::thread sender([&] {
        // The leading number makes each frame distinct, and the padding varies the size from one
        // segment to four.
        for (int i = 0; i < kFrames; ++i)
            send(pair.a, SS_CMD_TYPE, std::to_string(i) + std::string((size_t)(i * 37) % 5000, 'p'));
    });
    std::vector<std::string> got = pair.receive(kFrames);
    // Joined before any ASSERT, because a failed one returns from the test and destroying a thread
    // that is still joinable would terminate the program.
    sender.join();
    pair.stop();
    streams_kcp_flush(pair.a);
    ASSERT_EQ((int)got.size(), kFrames);
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(got[(size_t)i], std::to_string(i) + std::string((size_t)(i * 37) % 5000, 'p'));
}

// Several threads send on one session at once while its datagrams go out
// after the session's lock: every frame arrives once, each sender's frames
// in the order it sent them.
TEST(SessionThreads, ConcurrentSendersKeepTheirOrder)
{
    ThreadedPair pair;
    constexpr int kSenders = 4, kEach = 150;
    // Builds a frame from sender and index alone, so the checks can rebuild what was sent:
    // frame(2, 60) is "2:60" followed by 3180 % 3000 = 180 letters.
    auto frame = [](int t, int i) {
        return std::to_string(t) + ":" + std::to_string(i) + std::string((size_t)(i * 53) % 3000, 'q');
    };
    std::vector<std::thread> senders;
    for (int t = 0; t < kSenders; ++t)
        senders.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                send(pair.a, SS_CMD_TYPE, frame(t, i));
        });
    std::vector<std::string> got = pair.receive(size_t(kSenders * kEach));
    for (auto &s : senders)
        s.join();
    pair.stop();
    EXPECT_EQ(got.size(), size_t(kSenders * kEach));
    std::vector<int> next(kSenders, 0);
    int wrong = 0;
    for (const std::string &f : got) {
        const int t = std::atoi(f.substr(0, f.find(':')).c_str());
        // The separator and range checks come first so that next is never indexed out of bounds.
        // The counter advances even on a mismatch, so a frame missing or out of order also makes
        // later ones from that sender count as wrong.
        if (f.find(':') == std::string::npos || t < 0 || t >= kSenders || f != frame(t, next[(size_t)t]++))
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    for (int n : next)
        EXPECT_EQ(n, kEach);
}
