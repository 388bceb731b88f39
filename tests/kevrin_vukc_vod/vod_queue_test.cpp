// The frame queue of one playback or download and the per-channel slots
// that route the camera's frames to them by id.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "VodBufferSlots.h"
#include "frame_record.h"

namespace {

KFrameHeader header(uint32_t length, uint64_t pts)
{
    KVideoFrame f;
    f.length = length;
    f.pts = pts;
    f.frameType = 1;
    f.width = 320;
    return kframe_video_header(f);
}

std::vector<uint8_t> payload(uint32_t length, uint8_t seed)
{
    std::vector<uint8_t> p(length);
    for (uint32_t i = 0; i < length; ++i)
        p[i] = uint8_t(seed + i * 13);
    return p;
}

struct Record {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(64 * 1024);
    KFrameHeader *frame() { return reinterpret_cast<KFrameHeader *>(bytes.data()); }
    const uint8_t *data() const { return bytes.data() + KFRAME_DATA_OFFSET; }
};

TEST(VodFrameQueue, FramesComeBackWholeWithTheirPadding)
{
    const struct {
        uint32_t length, padding;
    } rows[] = {{0, 0}, {1, 7}, {7, 1}, {8, 0}, {9, 7}, {1000, 0}, {1001, 7}};
    std::shared_ptr<VodFrameQueue> q = VodFrameQueue::create(16 * 1024);
    ASSERT_TRUE(q);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.length);
        const std::vector<uint8_t> p = payload(row.length, uint8_t(row.length));
        ASSERT_EQ(q->put(header(row.length, row.length * 10), p.data()), VodFrameQueue::Queued);
        EXPECT_EQ(q->bytes(), KFRAME_HEADER_SIZE + row.length + row.padding);
        EXPECT_EQ(q->frames(), 1u);
        Record r;
        memset(r.bytes.data(), 0xEE, r.bytes.size());
        const VodFrameQueue::Take t = q->take(r.frame(), r.bytes.size(), 0);
        ASSERT_EQ(t.result, VodFrameQueue::Taken);
        EXPECT_EQ(r.frame()->magic, KFRAME_MAGIC);
        EXPECT_EQ(r.frame()->length, row.length);
        EXPECT_EQ(r.frame()->paddingLength, row.padding);
        EXPECT_EQ(r.frame()->pts, row.length * 10u);
        EXPECT_EQ(std::vector<uint8_t>(r.data(), r.data() + row.length), p);
        for (uint32_t i = 0; i < row.padding; ++i)
            EXPECT_EQ(r.data()[row.length + i], 0) << "padding is zero";
        // The header's 56 bytes, or its 48 and the payload with padding.
        const size_t end = std::max<size_t>(KFRAME_HEADER_SIZE, KFRAME_DATA_OFFSET + row.length + row.padding);
        EXPECT_EQ(r.bytes[end], 0xEE) << "nothing past the record";
        EXPECT_EQ(q->frames(), 0u);
        EXPECT_EQ(q->bytes(), 0u);
    }
    Record r;
    EXPECT_EQ(q->take(r.frame(), r.bytes.size(), 0).result, VodFrameQueue::TimedOut);
}

// Frames are put whole or not at all, and always leave room for the empty
// record that ends the stream (one header, one count): a reader that fell
// behind still learns where the stream ended. Drops are counted.
TEST(VodFrameQueue, FullOnBytesOrOnTheFrameCountButTheEndAlwaysFits)
{
    // 4096 bytes: a frame that leaves exactly one header free fits.
    std::shared_ptr<VodFrameQueue> q = VodFrameQueue::create(4096, 3);
    const uint32_t most = 4096 - 2 * KFRAME_HEADER_SIZE;
    const std::vector<uint8_t> big = payload(most + 8, 1);
    EXPECT_EQ(q->put(header(most + 1, 0), big.data()), VodFrameQueue::Full);
    EXPECT_EQ(q->bytes(), 0u) << "a frame is put whole or not at all";
    EXPECT_EQ(q->put(header(most, 0), big.data()), VodFrameQueue::Queued);
    EXPECT_EQ(q->put(header(1, 1), big.data()), VodFrameQueue::Full) << "the end's room is kept";
    EXPECT_EQ(q->put(header(0, 2), nullptr), VodFrameQueue::Queued) << "the end always fits";
    EXPECT_EQ(q->dropped(), 2u);
    Record r;
    ASSERT_EQ(q->take(r.frame(), r.bytes.size(), 0).result, VodFrameQueue::Taken);
    ASSERT_EQ(q->take(r.frame(), r.bytes.size(), 0).result, VodFrameQueue::Taken);
    EXPECT_EQ(r.frame()->length, 0u);
    EXPECT_EQ(r.frame()->pts, 2u);

    // The count never exceeds its maximum and keeps one for the end: a third
    // small frame is dropped, the end is not.
    for (uint64_t i = 0; i < 2; ++i)
        ASSERT_EQ(q->put(header(8, i), big.data()), VodFrameQueue::Queued);
    EXPECT_EQ(q->put(header(8, 2), big.data()), VodFrameQueue::Full);
    EXPECT_EQ(q->put(header(0, 3), nullptr), VodFrameQueue::Queued);
    EXPECT_EQ(q->put(header(0, 4), nullptr), VodFrameQueue::Full) << "the maximum holds for ends too";
    EXPECT_EQ(q->frames(), 3u);
    for (uint64_t pts : {0u, 1u, 3u}) {
        ASSERT_EQ(q->take(r.frame(), r.bytes.size(), 0).result, VodFrameQueue::Taken);
        EXPECT_EQ(r.frame()->pts, pts);
    }
    EXPECT_EQ(q->take(r.frame(), r.bytes.size(), 0).result, VodFrameQueue::TimedOut);
    EXPECT_EQ(q->bytes(), 0u);
    EXPECT_EQ(q->dropped(), 4u);
}

// A queue with flow marks asks its writer once to hold the sender back when
// a high mark (bytes or frames) is reached, and once to let it go when the
// reader brought it back to both low marks; a queue without never asks.
TEST(VodFrameQueue, FlowMarksHoldAndReleaseTheSenderOnce)
{
    constexpr uint32_t kRecord = KFRAME_HEADER_SIZE + 1000; // a 1000-byte frame
    struct Row {
        const char *name;
        bool marks;
        VodFrameQueue::FlowMarks m;
        int puts;
        int holdAt;    // the put that asks to hold (1-based; 0 none)
        int releaseAt; // the take that asks to let go (1-based; 0 none)
    };
    const Row rows[] = {
        {"bytes", true, {16 * kRecord, 4 * kRecord, 1000, 1000}, 20, 16, 16},
        {"frames", true, {1 << 20, 1 << 20, 10, 3}, 12, 10, 9},
        {"both low marks needed", true, {10 * kRecord, 2 * kRecord, 10, 5}, 12, 10, 10},
        {"no marks: a playback", false, {}, 20, 0, 0},
    };
    const std::vector<uint8_t> data = payload(1000, 3);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<VodFrameQueue> q = VodFrameQueue::create(64 * 1024, 1024);
        if (row.marks)
            q->setFlowMarks(row.m);
        int holdAt = 0, holds = 0;
        for (int i = 1; i <= row.puts; ++i) {
            VodFrameQueue::PutNote note;
            ASSERT_EQ(q->put(header(1000, uint64_t(i)), data.data(), note), VodFrameQueue::Queued);
            if (note.hold) {
                ++holds;
                holdAt = holdAt ? holdAt : i;
            }
        }
        EXPECT_EQ(holdAt, row.holdAt);
        EXPECT_EQ(holds, row.holdAt ? 1 : 0);
        EXPECT_EQ(q->holding(), row.holdAt != 0);
        Record r;
        int releaseAt = 0, releases = 0;
        for (int i = 1; i <= row.puts; ++i) {
            const VodFrameQueue::Take t = q->take(r.frame(), r.bytes.size(), 0);
            ASSERT_EQ(t.result, VodFrameQueue::Taken);
            if (t.release) {
                ++releases;
                releaseAt = releaseAt ? releaseAt : i;
            }
        }
        EXPECT_EQ(releaseAt, row.releaseAt);
        EXPECT_EQ(releases, row.releaseAt ? 1 : 0);
        EXPECT_FALSE(q->holding());
        EXPECT_EQ(q->dropped(), 0u);
    }
}

TEST(VodFrameQueue, ARecordTooSmallIsNeverWrittenPast)
{
    std::shared_ptr<VodFrameQueue> q = VodFrameQueue::create(8192);
    const std::vector<uint8_t> a = payload(100, 3), b = payload(10, 4);
    q->put(header(100, 1), a.data());
    q->put(header(10, 2), b.data());
    std::vector<uint8_t> small(KFRAME_DATA_OFFSET + 100 + 4 + 16, 0xEE);
    const size_t capacity = KFRAME_DATA_OFFSET + 100 + 3; // one byte short of payload and padding
    VodFrameQueue::Take t = q->take(reinterpret_cast<KFrameHeader *>(small.data()), capacity, 0);
    EXPECT_EQ(t.result, VodFrameQueue::TooLarge);
    EXPECT_EQ(t.detail, KFRAME_DATA_OFFSET + 104u);
    for (size_t i = KFRAME_HEADER_SIZE; i < small.size(); ++i)
        ASSERT_EQ(small[i], 0xEE) << "byte " << i;
    // The refused frame is skipped whole; the next comes intact.
    t = q->take(reinterpret_cast<KFrameHeader *>(small.data()), capacity, 0);
    ASSERT_EQ(t.result, VodFrameQueue::Taken);
    EXPECT_EQ(reinterpret_cast<KFrameHeader *>(small.data())->pts, 2u);
    EXPECT_EQ(0, memcmp(small.data() + KFRAME_DATA_OFFSET, b.data(), b.size()));
    // Smaller than a header: nothing is taken.
    q->put(header(10, 3), b.data());
    EXPECT_EQ(q->take(reinterpret_cast<KFrameHeader *>(small.data()), KFRAME_HEADER_SIZE - 1, 0).result,
              VodFrameQueue::TooLarge);
    EXPECT_EQ(q->frames(), 1u);
}

// A damaged record empties the queue and leaves it working.
TEST(VodFrameQueue, ADamagedRecordResetsTheBuffer)
{
    const std::vector<uint8_t> p = payload(20, 5);
    KFrameHeader badMagic = header(20, 1);
    badMagic.magic = 0x1234;
    KFrameHeader longPadding = header(20, 1);
    longPadding.paddingLength = 64; // claims more bytes than were put
    const struct {
        const char *name;
        KFrameHeader damaged;
        VodFrameQueue::TakeResult result;
        uint32_t detail;
    } rows[] = {{"magic", badMagic, VodFrameQueue::BadMagic, 0x1234}, {"padding", longPadding, VodFrameQueue::ShortData, 0}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<VodFrameQueue> q = VodFrameQueue::create(8192);
        q->put(row.damaged, p.data());
        Record r;
        const VodFrameQueue::Take t = q->take(r.frame(), r.bytes.size(), 0);
        EXPECT_EQ(t.result, row.result);
        EXPECT_EQ(t.detail, row.detail);
        EXPECT_EQ(q->frames(), 0u);
        EXPECT_EQ(q->bytes(), 0u);
        ASSERT_EQ(q->put(header(20, 9), p.data()), VodFrameQueue::Queued);
        ASSERT_EQ(q->take(r.frame(), r.bytes.size(), 0).result, VodFrameQueue::Taken);
        EXPECT_EQ(r.frame()->pts, 9u);
    }
}

TEST(VodFrameQueue, CloseWakesReadersAndRefusesWriters)
{
    std::shared_ptr<VodFrameQueue> q = VodFrameQueue::create(8192);
    VodFrameQueue::TakeResult seen = VodFrameQueue::Taken;
    std::thread reader([&] {
        Record r;
        seen = q->take(r.frame(), r.bytes.size(), -1).result; // without limit
    });
    const std::vector<uint8_t> p = payload(8, 1);
    // The reader may or may not wait already; either way the close ends it.
    q->close();
    reader.join();
    EXPECT_EQ(seen, VodFrameQueue::Stopped);
    EXPECT_EQ(q->put(header(8, 1), p.data()), VodFrameQueue::Closed);
    Record r;
    EXPECT_EQ(q->take(r.frame(), r.bytes.size(), 1000).result, VodFrameQueue::Stopped);
}

TEST(VodBufferSlots, IdsRouteFramesToTheirSlot)
{
    VodBufferSlots slots(2, 8192);
    uint32_t play = 0, dl = 0, play1 = 0;
    ASSERT_EQ(slots.start(VodBufferSlots::Playback, 0, true, play), VodBufferSlots::Started);
    ASSERT_EQ(slots.start(VodBufferSlots::Download, 0, false, dl), VodBufferSlots::Started);
    ASSERT_EQ(slots.start(VodBufferSlots::Playback, 1, true, play1), VodBufferSlots::Started);
    EXPECT_EQ(play, 1u) << "the first id is 1";
    EXPECT_EQ(dl, 2u);
    EXPECT_EQ(play1, 3u);
    uint32_t unused = 0;
    EXPECT_EQ(slots.start(VodBufferSlots::Playback, 0, true, unused), VodBufferSlots::AlreadyStarted);
    EXPECT_EQ(slots.start(VodBufferSlots::Playback, 2, true, unused), VodBufferSlots::InvalidChannel);
    EXPECT_EQ(slots.id(VodBufferSlots::Playback, 0), play);

    const std::vector<uint8_t> p = payload(8, 1);
    const KFrameHeader h = header(8, 1);
    const struct {
        unsigned channel;
        uint32_t id;
        VodBufferSlots::PutResult result;
        VodBufferSlots::Kind kind;
    } rows[] = {
        {0, play, VodBufferSlots::Queued, VodBufferSlots::Playback},
        {0, dl, VodBufferSlots::Queued, VodBufferSlots::Download},
        {1, play1, VodBufferSlots::Queued, VodBufferSlots::Playback},
        {1, play, VodBufferSlots::UnknownId, VodBufferSlots::Playback}, // another channel's id
        {0, 0, VodBufferSlots::UnknownId, VodBufferSlots::Playback},
        {0, 99, VodBufferSlots::UnknownId, VodBufferSlots::Playback},
        {2, play, VodBufferSlots::BadChannel, VodBufferSlots::Playback},
    };
    for (const auto &row : rows) {
        VodBufferSlots::Kind kind = VodBufferSlots::Playback;
        EXPECT_EQ(slots.put(row.channel, row.id, h, p.data(), kind), row.result) << row.channel << "/" << row.id;
        if (row.result == VodBufferSlots::Queued) {
            EXPECT_EQ(kind, row.kind);
        }
    }
    EXPECT_EQ(slots.queue(VodBufferSlots::Playback, 0)->frames(), 1u);
    EXPECT_EQ(slots.queue(VodBufferSlots::Download, 0)->frames(), 1u);

    // A refused start keeps id and queue but takes nothing; a stop of another
    // id changes nothing; a stop drops the queue.
    VodBufferSlots::Kind kind;
    slots.startRefused(VodBufferSlots::Download, 0, dl);
    EXPECT_EQ(slots.put(0, dl, h, p.data(), kind), VodBufferSlots::NotStarted);
    EXPECT_TRUE(slots.queue(VodBufferSlots::Download, 0));
    EXPECT_EQ(slots.runningId(VodBufferSlots::Download, 0), 0u);
    std::shared_ptr<VodFrameQueue> held = slots.queue(VodBufferSlots::Playback, 0);
    slots.stop(VodBufferSlots::Playback, 0, play + 100);
    EXPECT_TRUE(slots.isStarted(VodBufferSlots::Playback, 0));
    slots.stop(VodBufferSlots::Playback, 0, play);
    EXPECT_FALSE(slots.queue(VodBufferSlots::Playback, 0));
    EXPECT_EQ(slots.put(0, play, h, p.data(), kind), VodBufferSlots::UnknownId);
    EXPECT_TRUE(held->isClosed()) << "a reader holding the old queue learns of the stop";

    // Descriptions go by id too.
    VodSdp sdp;
    sdp.FileID = 5;
    EXPECT_TRUE(slots.storeSdp(0, dl, sdp));
    EXPECT_FALSE(slots.storeSdp(0, play, sdp));
    VodSdp out;
    ASSERT_TRUE(slots.sdp(VodBufferSlots::Download, 0, out));
    EXPECT_EQ(out.FileID, 5);
    EXPECT_FALSE(slots.sdp(VodBufferSlots::Download, 2, out));

    // A restart replaces the queue and closes the old one.
    std::shared_ptr<VodFrameQueue> before = slots.queue(VodBufferSlots::Download, 0);
    uint32_t again = 0;
    ASSERT_EQ(slots.start(VodBufferSlots::Download, 0, false, again), VodBufferSlots::Started);
    EXPECT_GT(again, play1);
    EXPECT_TRUE(before->isClosed());
    EXPECT_EQ(slots.queue(VodBufferSlots::Download, 0)->frames(), 0u);
}

} // namespace
