#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "kcp_link.h"
#include "zkcp.h"

using kcptest::Segment;

namespace {

std::vector<const ZKCPSEG *> queued(const ZKCPQUEUE &q)
{
    std::vector<const ZKCPSEG *> out;
    for (const ZKCPQUEUE *p = q.next; p != &q; p = p->next)
        out.push_back(reinterpret_cast<const ZKCPSEG *>(p));
    return out;
}

std::string pattern(size_t n, uint32_t seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 131 + seed * 7 + (i >> 9)) & 0xff);
    return s;
}

// Collects every datagram an engine puts out.
struct Capture {
    std::vector<std::string> dgrams;
    std::vector<Segment> segments() const
    {
        std::vector<Segment> all;
        for (const auto &d : dgrams)
            for (auto &s : kcptest::decode(d))
                all.push_back(s);
        return all;
    }
};

int capture_output(const char *buf, int len, zkcpcb *, void *user)
{
    static_cast<Capture *>(user)->dgrams.emplace_back(buf, (size_t)len);
    return 0;
}

// Sends one frame made of several buffers through the scatter send.
int send_frame(zkcpcb *kcp, const std::string &frame, uint64_t sendts, std::vector<size_t> splits)
{
    std::vector<const char *> bufs;
    std::vector<int> lens;
    size_t pos = 0;
    splits.push_back(frame.size());
    for (size_t s : splits) {
        bufs.push_back(frame.data() + pos);
        lens.push_back((int)(s - pos));
        pos = s;
    }
    bufs.push_back(nullptr); // skipped entries
    lens.push_back(50);
    return zkcp_send_ext(kcp, bufs.data(), lens.data(), (int)bufs.size(), (int)frame.size(), sendts, 34816);
}

struct FailingAlloc {
    static int left;
    static void *alloc(size_t n) { return left-- > 0 ? malloc(n) : nullptr; }
};
int FailingAlloc::left = 0;

} // namespace

TEST(ZkcpSend, HundredThousandBytesMakeThreeMessagesOf73Segments)
{
    zkcpcb *kcp = zkcp_create(1, nullptr);
    ASSERT_EQ(kcp->mss, 1376u);
    const std::string frame = pattern(100000, 1);
    // A header-sized first buffer and a cut that does not fall on a segment edge.
    ASSERT_EQ(send_frame(kcp, frame, 4242, {14, 50001}), 0);
    auto segs = queued(kcp->snd_queue);
    ASSERT_EQ(segs.size(), 73u);
    EXPECT_EQ(kcp->nsnd_que, 73u);
    std::vector<uint32_t> frg, expected;
    for (int run : {25, 24, 21})
        for (int f = run; f >= 0; --f)
            expected.push_back((uint32_t)f);
    std::string joined;
    for (const ZKCPSEG *s : segs) {
        frg.push_back(s->frg);
        joined.append(s->data, s->len);
        EXPECT_EQ(s->realsendts, 4242u);
    }
    EXPECT_EQ(frg, expected);
    EXPECT_EQ(joined, frame);
    EXPECT_EQ(zkcp_waitsndlen(kcp), 73u * 1400u);
    zkcp_release(kcp);
}

TEST(ZkcpSend, FragmentNumbersCountWholeSegmentsLeft)
{
    struct Case {
        int len;
        std::vector<uint32_t> frg;
    } cases[] = {
        {0, {0}},
        {1, {0}},
        {1376, {1}},       // exact multiple: the only segment claims one more
        {1377, {1, 0}},
        {2752, {2, 1}},    // exact multiple of mss
        {2753, {2, 1, 0}},
    };
    for (const auto &c : cases) {
        zkcpcb *kcp = zkcp_create(1, nullptr);
        const std::string frame = pattern((size_t)c.len, 2);
        ASSERT_EQ(send_frame(kcp, frame, 0, {}), 0);
        std::vector<uint32_t> frg;
        for (const ZKCPSEG *s : queued(kcp->snd_queue))
            frg.push_back(s->frg);
        EXPECT_EQ(frg, c.frg) << c.len;
        zkcp_release(kcp);
    }
}

TEST(ZkcpSend, BadArgumentsAndAllocationFailureQueueNothing)
{
    zkcpcb *kcp = zkcp_create(1, nullptr);
    const std::string frame = pattern(10000, 3);
    const char *b[] = {frame.data()};
    int l[] = {(int)frame.size()};
    EXPECT_EQ(zkcp_send_ext(kcp, b, l, 1, -1, 0, 34816), -1);
    EXPECT_EQ(zkcp_send_ext(kcp, b, l, 1, 9999, 0, 34816), -1); // total differs from the buffers
    EXPECT_EQ(zkcp_send_ext(kcp, b, l, 1, 10000, 0, 0), -1);
    EXPECT_EQ(zkcp_send_ext(kcp, b, l, 1, 10000, 0, 1376 * 256), -1); // would overflow the fragment byte

    // The fourth of eight segments cannot be allocated: none is queued.
    FailingAlloc::left = 3;
    zkcp_allocator(FailingAlloc::alloc, free);
    EXPECT_EQ(zkcp_send_ext(kcp, b, l, 1, 10000, 0, 34816), -2);
    zkcp_allocator(nullptr, nullptr);
    EXPECT_EQ(kcp->nsnd_que, 0u);
    EXPECT_TRUE(queued(kcp->snd_queue).empty());
    EXPECT_EQ(zkcp_send_ext(kcp, b, l, 1, 10000, 0, 34816), 0);
    EXPECT_EQ(kcp->nsnd_que, 8u);
    zkcp_release(kcp);
}

TEST(ZkcpSend, PublishedSendRefusesMoreThan127Fragments)
{
    zkcpcb *kcp = zkcp_create(1, nullptr);
    std::string big(1376 * 127, 'a');
    EXPECT_EQ(zkcp_send(kcp, big.data(), (int)big.size()), 0);
    big.push_back('b');
    EXPECT_EQ(zkcp_send(kcp, big.data(), (int)big.size()), -2);
    EXPECT_EQ(zkcp_send(kcp, big.data(), -1), -1);
    zkcp_release(kcp);
}

TEST(ZkcpWire, PushSegmentsCarryThePublishedHeader)
{
    Capture cap;
    zkcpcb *kcp = zkcp_create(0x11223344u, &cap);
    zkcp_setoutput(kcp, capture_output);
    zkcp_nodelay(kcp, -1, -1, -1, 1); // no congestion window: everything goes at once
    const std::string frame = pattern(2000, 4);
    ASSERT_EQ(send_frame(kcp, frame, 0, {}), 0);
    zkcp_flush(kcp);
    EXPECT_TRUE(cap.dgrams.empty()); // never updated: nothing goes out
    zkcp_update(kcp, 1000);
    ASSERT_EQ(cap.dgrams.size(), 2u); // 1400-byte datagrams: one segment each
    const std::string &d = cap.dgrams[0];
    ASSERT_EQ(d.size(), 1400u);
    const unsigned char h[] = {0x44, 0x33, 0x22, 0x11, 81, 1, 128, 0, 0xe8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               0x60, 0x05, 0, 0};
    EXPECT_EQ(d.substr(0, 24), std::string(reinterpret_cast<const char *>(h), 24));
    EXPECT_EQ(d.substr(24), frame.substr(0, 1376));
    auto segs = cap.segments();
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[1].sn, 1u);
    EXPECT_EQ(segs[1].frg, 0u);
    EXPECT_EQ(segs[1].data, frame.substr(1376));
    zkcp_release(kcp);
}

TEST(ZkcpInput, RejectsForeignShortAndMalformedDatagrams)
{
    zkcpcb *kcp = zkcp_create(7, nullptr);
    Segment s;
    s.conv = 7;
    s.cmd = ZKCP_CMD_PUSH;
    s.data = "abc";
    std::string ok = kcptest::encode(s);
    EXPECT_EQ(zkcp_input(kcp, nullptr, 24), -1);
    EXPECT_EQ(zkcp_input(kcp, ok.data(), 23), -1);
    Segment foreign = s;
    foreign.conv = 8;
    std::string f = kcptest::encode(foreign);
    EXPECT_EQ(zkcp_input(kcp, f.data(), (long)f.size()), -1);
    EXPECT_EQ(zkcp_input(kcp, ok.data(), (long)ok.size() - 1), -2); // length field larger than the rest
    Segment bad = s;
    bad.cmd = 80;
    std::string b = kcptest::encode(bad);
    EXPECT_EQ(zkcp_input(kcp, b.data(), (long)b.size()), -3);
    EXPECT_EQ(zkcp_input(kcp, ok.data(), (long)ok.size()), 0);
    char out[8];
    EXPECT_EQ(zkcp_recv(kcp, out, sizeof(out)), 3);
    EXPECT_EQ(std::string(out, 3), "abc");
    EXPECT_EQ(zkcp_getconv(ok.data()), 7u);
    zkcp_release(kcp);
}

// A data segment is at most one mss long: a longer one would let a peer fill
// the receive window with up to 64 KiB per segment.
TEST(ZkcpInput, RefusesDataSegmentsLongerThanTheSegmentSize)
{
    zkcpcb *kcp = zkcp_create(7, nullptr);
    ASSERT_EQ(kcp->mss, 1376u);
    Segment s;
    s.conv = 7;
    s.cmd = ZKCP_CMD_PUSH;
    s.sn = 0;
    s.data = std::string(kcp->mss + 1, 'x');
    Segment after = s;
    after.sn = 1;
    after.data = "next";
    std::string d = kcptest::encode(s) + kcptest::encode(after);
    EXPECT_EQ(zkcp_input(kcp, d.data(), (long)d.size()), -4);
    // Nothing of the datagram was kept or acknowledged.
    EXPECT_EQ(kcp->nrcv_buf + kcp->nrcv_que, 0u);
    EXPECT_EQ(kcp->ackcount, 0u);

    // Exactly mss is a whole segment; other commands may carry what they like.
    s.data.resize(kcp->mss);
    Segment probe;
    probe.conv = 7;
    probe.cmd = ZKCP_CMD_WASK;
    probe.data = std::string(2000, 'p');
    std::string ok = kcptest::encode(probe) + kcptest::encode(s);
    EXPECT_EQ(zkcp_input(kcp, ok.data(), (long)ok.size()), 0);
    EXPECT_EQ(kcp->nrcv_buf + kcp->nrcv_que, 1u);
    EXPECT_EQ(kcp->ackcount, 1u);
    zkcp_release(kcp);
}

namespace {

struct Received {
    std::vector<std::string> chunks;
};

int collect(void *user, const char *data, int len)
{
    static_cast<Received *>(user)->chunks.emplace_back(data, (size_t)len);
    return 0;
}

void feed_push(zkcpcb *kcp, uint32_t sn, uint8_t frg, const std::string &data)
{
    Segment s;
    s.conv = kcp->conv;
    s.cmd = ZKCP_CMD_PUSH;
    s.frg = frg;
    s.sn = sn;
    s.wnd = 128;
    s.data = data;
    std::string d = kcptest::encode(s);
    ASSERT_EQ(zkcp_input(kcp, d.data(), (long)d.size()), 0);
}

} // namespace

TEST(ZkcpReceive, OneMessageAtATimeAndNoneWhileIncomplete)
{
    zkcpcb *kcp = zkcp_create(3, nullptr);
    Received r;
    EXPECT_EQ(zkcp_get_onefragmetdata_deal(kcp, &r, collect), -1);
    feed_push(kcp, 0, 2, "aa");
    feed_push(kcp, 2, 0, "cc"); // sn 1 is missing: only sn 0 is in order
    EXPECT_EQ(zkcp_get_onefragmetdata_deal(kcp, &r, collect), -2);
    EXPECT_TRUE(r.chunks.empty());
    feed_push(kcp, 1, 1, "b");
    feed_push(kcp, 3, 0, "dddd");
    EXPECT_EQ(zkcp_get_onefragmetdata_deal(kcp, &r, collect), 5);
    EXPECT_EQ(r.chunks, (std::vector<std::string>{"aa", "b", "cc"}));
    EXPECT_EQ(zkcp_get_onefragmetdata_deal(kcp, &r, collect), 4);
    EXPECT_EQ(zkcp_get_onefragmetdata_deal(kcp, &r, collect), -1);
    zkcp_release(kcp);
}

// A camera's frame of exactly 2 x mss arrives as frg 2, 1 and no segment with
// frg 0 follows: the message never completes, but its segments are in order
// and can be handed over as stream data.
TEST(ZkcpReceive, ExactMultipleFrameIsHeldBackAsAMessageButQueuedInOrder)
{
    zkcpcb *kcp = zkcp_create(3, nullptr);
    Received r;
    feed_push(kcp, 0, 2, std::string(1376, 'x'));
    feed_push(kcp, 1, 1, std::string(1376, 'y'));
    EXPECT_EQ(zkcp_get_onefragmetdata_deal(kcp, &r, collect), -2);
    EXPECT_EQ(zkcp_get_queueddata_deal(kcp, &r, collect), 2752);
    ASSERT_EQ(r.chunks.size(), 2u);
    EXPECT_EQ(r.chunks[1], std::string(1376, 'y'));
    // The next frame starts a new message and is read normally.
    feed_push(kcp, 2, 0, "next");
    EXPECT_EQ(zkcp_get_onefragmetdata_deal(kcp, &r, collect), 4);
    EXPECT_EQ(zkcp_get_queueddata_deal(kcp, &r, collect), -1);
    zkcp_release(kcp);
}

TEST(ZkcpJam, OnlySentUnacknowledgedSegmentsCount)
{
    Capture cap;
    zkcpcb *kcp = zkcp_create(1, &cap);
    zkcp_setoutput(kcp, capture_output);
    zkcp_nodelay(kcp, -1, -1, -1, 1);
    const std::string frame = pattern(100, 5);
    ASSERT_EQ(send_frame(kcp, frame, 1000, {}), 0);
    EXPECT_EQ(zkcp_is_traffic_jam(kcp, 5000), 0); // still in snd_queue
    zkcp_update(kcp, 10);
    EXPECT_EQ(zkcp_is_traffic_jam(kcp, 1000), 0);
    EXPECT_EQ(zkcp_is_traffic_jam(kcp, 1001), 1);
    // Retransmissions keep the original hand-over tick.
    zkcp_update(kcp, 2000);
    EXPECT_EQ(zkcp_is_traffic_jam(kcp, 1001), 1);
    Segment ack;
    ack.conv = 1;
    ack.cmd = ZKCP_CMD_ACK;
    ack.una = 1;
    ack.wnd = 128;
    std::string a = kcptest::encode(ack);
    zkcp_input(kcp, a.data(), (long)a.size());
    EXPECT_EQ(zkcp_is_traffic_jam(kcp, 100000), 0);
    EXPECT_EQ(zkcp_waitsndlen(kcp), 0u);
    zkcp_release(kcp);
}

namespace {

// An engine set up as the sessions set theirs, for timing tests.
zkcpcb *session_like(uint32_t conv, Capture *cap)
{
    zkcpcb *kcp = zkcp_create(conv, cap);
    zkcp_setoutput(kcp, capture_output);
    zkcp_wndsize(kcp, 1024, 1024);
    zkcp_nodelay(kcp, 1, 20, 2, 1);
    kcp->rx_minrto = 80;
    return kcp;
}

void feed_ack(zkcpcb *kcp, uint32_t sn, uint32_t ts, uint32_t una)
{
    Segment s;
    s.conv = kcp->conv;
    s.cmd = ZKCP_CMD_ACK;
    s.sn = sn;
    s.ts = ts;
    s.una = una;
    s.wnd = 1024;
    std::string d = kcptest::encode(s);
    zkcp_input(kcp, d.data(), (long)d.size());
}

} // namespace

TEST(ZkcpTiming, RtoFollowsTheSmoothedRoundTrip)
{
    Capture cap;
    zkcpcb *kcp = session_like(9, &cap);
    struct Sample {
        uint32_t rtt;
        int32_t srtt, rttval, rto;
    } samples[] = {
        {100, 100, 50, 300}, // first sample: srtt = rtt, rttval = rtt / 2
        {40, 92, 52, 300},   // rttval (3*50+60)/4, srtt (7*100+40)/8, rto srtt + 4*rttval
        {10, 81, 59, 317},
    };
    uint32_t t = 1000;
    uint32_t sn = 0;
    for (const auto &s : samples) {
        const char b = 'x';
        zkcp_send(kcp, &b, 1);
        zkcp_update(kcp, t);
        zkcp_flush(kcp);
        zkcp_update(kcp, t + s.rtt);
        feed_ack(kcp, sn, t, sn + 1);
        EXPECT_EQ(kcp->rx_srtt, s.srtt) << s.rtt;
        EXPECT_EQ(kcp->rx_rttval, s.rttval) << s.rtt;
        EXPECT_EQ(kcp->rx_rto, s.rto) << s.rtt;
        ++sn;
        t += 1000;
    }
    // A steady short round trip settles on the session minimum of 80 ms.
    for (int i = 0; i < 40; ++i) {
        const char b = 'x';
        zkcp_send(kcp, &b, 1);
        zkcp_update(kcp, t);
        zkcp_flush(kcp);
        zkcp_update(kcp, t + 5);
        feed_ack(kcp, sn, t, sn + 1);
        ++sn;
        t += 1000;
    }
    EXPECT_EQ(kcp->rx_rto, 80);
    zkcp_release(kcp);
}

TEST(ZkcpTiming, ForgedAckTimestampsKeepTheEstimateBounded)
{
    // Acknowledgements echo the peer's idea of our send time; one that lies
    // by up to 2^31 ms must neither overflow nor push RTO past its ceiling.
    Capture cap;
    zkcpcb *kcp = session_like(9, &cap);
    const uint32_t now = 0x80000000u;
    zkcp_update(kcp, now);
    for (uint32_t ts : {0u, 1u, 0x10000000u, 0x7fffffffu}) {
        feed_ack(kcp, 0, ts, 0);
        EXPECT_LE(kcp->rx_rto, (int32_t)ZKCP_RTO_MAX) << ts;
        EXPECT_LE(kcp->rx_srtt, (int32_t)ZKCP_RTO_MAX) << ts;
    }
    zkcp_release(kcp);
}

TEST(ZkcpTiming, TwoSkippedAcknowledgementsResendAtOnce)
{
    Capture cap;
    zkcpcb *kcp = session_like(9, &cap);
    std::string data(1376 * 5, 'z');
    const char *b[] = {data.data()};
    int l[] = {(int)data.size()};
    ASSERT_EQ(zkcp_send_ext(kcp, b, l, 1, (int)data.size(), 0, 34816), 0);
    zkcp_update(kcp, 1000);
    ASSERT_EQ(cap.segments().size(), 5u);
    cap.dgrams.clear();
    // sn 1 is lost; 0, 2 and 3 are acknowledged in separate datagrams.
    feed_ack(kcp, 0, 1000, 1);
    feed_ack(kcp, 2, 1000, 1);
    zkcp_update(kcp, 1020);
    EXPECT_TRUE(cap.segments().empty()); // one skip is not enough
    feed_ack(kcp, 3, 1000, 1);
    zkcp_update(kcp, 1040); // long before the 200 ms timeout
    auto segs = cap.segments();
    ASSERT_EQ(segs.size(), 1u);
    EXPECT_EQ(segs[0].cmd, ZKCP_CMD_PUSH);
    EXPECT_EQ(segs[0].sn, 1u);
    zkcp_release(kcp);
}

TEST(ZkcpTiming, TimeoutResendGrowsByHalfTheSegmentRto)
{
    Capture cap;
    zkcpcb *kcp = session_like(9, &cap);
    const char b = 'x';
    zkcp_send(kcp, &b, 1);
    zkcp_update(kcp, 1000); // first send, rto 200: due at 1200
    std::vector<uint32_t> resent_at;
    for (uint32_t t = 1020; t <= 3000; t += 20) {
        cap.dgrams.clear();
        zkcp_update(kcp, t);
        if (!cap.segments().empty())
            resent_at.push_back(t);
    }
    // 200 -> 300 -> 450 -> 675 ms between sends.
    EXPECT_EQ(resent_at, (std::vector<uint32_t>{1200, 1500, 1960, 2640}));
    zkcp_release(kcp);
}

// The receiver's window fills because nobody reads; the sender probes after
// 7 s, then after half as long again, and resumes once the window opens.
TEST(ZkcpTiming, ClosedWindowIsProbed)
{
    Capture ca, cb;
    zkcpcb *a = zkcp_create(5, &ca);
    zkcpcb *b = zkcp_create(5, &cb);
    zkcp_setoutput(a, capture_output);
    zkcp_setoutput(b, capture_output);
    zkcp_nodelay(a, 1, 10, 2, 1);
    zkcp_nodelay(b, 1, 10, 2, 1);
    const std::string msg(100, 'm');
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(zkcp_send(a, msg.data(), (int)msg.size()), 0);
    std::vector<uint32_t> probes;
    int received = 0;
    char buf[200];
    for (uint32_t t = 0; t < 30000; t += 10) {
        zkcp_update(a, t);
        zkcp_update(b, t);
        for (const auto &d : ca.dgrams) {
            for (const auto &s : kcptest::decode(d))
                if (s.cmd == ZKCP_CMD_WASK)
                    probes.push_back(t);
            zkcp_input(b, d.data(), (long)d.size());
        }
        ca.dgrams.clear();
        for (const auto &d : cb.dgrams)
            zkcp_input(a, d.data(), (long)d.size());
        cb.dgrams.clear();
        if (t >= 20000)
            while (zkcp_recv(b, buf, sizeof(buf)) > 0)
                ++received;
    }
    ASSERT_GE(probes.size(), 2u);
    EXPECT_NEAR(probes[1] - probes[0], 10500, 20);
    EXPECT_LE(probes[0], 7100u);
    EXPECT_EQ(received, 200);
    zkcp_release(a);
    zkcp_release(b);
}

TEST(ZkcpTiming, DeadLinkAfterTwentyTransmissions)
{
    Capture cap;
    zkcpcb *kcp = session_like(9, &cap);
    const char b = 'x';
    zkcp_send(kcp, &b, 1);
    uint32_t t = 0;
    while (kcp->state == 0 && t < 10000000) {
        t += 100;
        zkcp_update(kcp, t);
    }
    EXPECT_EQ(kcp->state, (uint32_t)-1);
    EXPECT_EQ(cap.segments().size(), 20u);
    zkcp_release(kcp);
}
