// A playback slot as the driver drives it from three threads: the camera's
// frames written on the receive thread, a reader pulling them, and starts
// and stops from a control thread, all at once. Every frame read is whole,
// from the queue of its own start and in order; no read sees a damaged
// record; after the last stop the counts still match the bytes.
//
// The threads run until each has seen what the test is about (restarts,
// frames taken, frames too large for the reader), not for a count of
// writes: on a loaded machine the writer may otherwise finish before the
// control thread ran a single cycle.
#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <chrono>
#include <map>
#include <random>
#include <thread>
#include <vector>

#include "VodBufferSlots.h"
#include "frame_record.h"

namespace {

// Payload bytes follow from the start's id and the frame's number, so a
// reader can tell a torn or foreign frame.
uint8_t byteOf(uint32_t id, uint64_t seq, uint32_t i) { return uint8_t((id * 31 + seq * 131 + i * 7) & 0xFF); }

TEST(VodSlotThreads, WriterReaderAndRestartsKeepFramesWhole)
{
    // Small buffers fill up, so full and closed queues are part of the run.
    VodBufferSlots slots(1, 64 * 1024);
    const uint64_t writes = 60000; // at least
    const uint64_t cyclesWanted = 10;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::atomic<bool> writing{true};
    std::atomic<uint64_t> taken{0}, refused{0}, damaged{0}, disorder{0}, cycles{0};
    const auto seenEnough = [&] {
        return cycles >= cyclesWanted && taken > 0 && refused > 0;
    };

    std::thread writer([&] {
        std::vector<uint8_t> data(6000);
        std::map<uint32_t, uint64_t> next; // per id
        std::mt19937 rng(7);
        for (uint64_t n = 0; n < writes || (!seenEnough() && std::chrono::steady_clock::now() < deadline); ++n) {
            // Now and then a frame of an id that has ended.
            uint32_t id = slots.id(VodBufferSlots::Playback, 0);
            if (n % 97 == 0 && id > 1)
                id -= 1;
            const uint64_t seq = next[id]++;
            const uint32_t len = rng() % uint32_t(data.size());
            for (uint32_t i = 0; i < len; ++i)
                data[i] = byteOf(id, seq, i);
            KVideoFrame f;
            f.data = data.data();
            f.length = len;
            f.pts = seq;
            f.codec = id;
            VodBufferSlots::Kind kind;
            slots.put(0, id, kframe_video_header(f), data.data(), kind);
        }
        writing = false;
    });

    std::thread reader([&] {
        std::vector<uint8_t> buf(8192);
        KFrameHeader *f = reinterpret_cast<KFrameHeader *>(buf.data());
        std::mt19937 rng(11);
        const VodFrameQueue *current = nullptr;
        std::map<uint32_t, uint64_t> last; // per id: last seq read + 1
        while (writing) {
            std::shared_ptr<VodFrameQueue> q = slots.queue(VodBufferSlots::Playback, 0);
            if (!q) {
                std::this_thread::yield();
                continue;
            }
            if (q.get() != current) {
                current = q.get();
                last.clear(); // a new start: numbering of its own
            }
            // Sometimes a record smaller than the frame: it must be skipped.
            const size_t capacity = rng() % 8 ? buf.size() : KFRAME_HEADER_SIZE + 1000;
            const VodFrameQueue::Take t = q->take(f, capacity, 2);
            switch (t.result) {
            case VodFrameQueue::Taken: {
                ++taken;
                const uint32_t id = f->codec;
                for (uint32_t i = 0; i < f->length; ++i)
                    if (buf[KFRAME_DATA_OFFSET + i] != byteOf(id, f->pts, i)) {
                        ++damaged;
                        break;
                    }
                uint64_t &expect = last[id];
                if (f->pts < expect)
                    ++disorder;
                expect = f->pts + 1;
                break;
            }
            case VodFrameQueue::TooLarge:
                ++refused;
                break;
            case VodFrameQueue::TimedOut:
            case VodFrameQueue::Stopped:
                break;
            default:
                ++damaged;
                break;
            }
        }
    });

    std::thread control([&] {
        while (writing) {
            uint32_t id = 0;
            ASSERT_EQ(slots.start(VodBufferSlots::Playback, 0, true, id), VodBufferSlots::Started);
            // Let frames flow a little, then stop it again (or refuse it).
            for (int i = 0; i < 200 && writing; ++i)
                std::this_thread::yield();
            if ((cycles + 1) % 5 == 0)
                slots.startRefused(VodBufferSlots::Playback, 0, id);
            slots.stop(VodBufferSlots::Playback, 0, id);
            ++cycles;
        }
    });

    writer.join();
    control.join();
    reader.join();
    EXPECT_GE(cycles, cyclesWanted);
    EXPECT_EQ(damaged, 0u);
    EXPECT_EQ(disorder, 0u);
    EXPECT_GT(taken, 0u);
    EXPECT_GT(refused, 0u);

    // A last start with nothing else running: its count is its frames.
    uint32_t id = 0;
    ASSERT_EQ(slots.start(VodBufferSlots::Playback, 0, true, id), VodBufferSlots::Started);
    std::vector<uint8_t> data(100, 1);
    KVideoFrame f;
    f.data = data.data();
    f.length = 100;
    VodBufferSlots::Kind kind;
    uint32_t queued = 0;
    while (slots.put(0, id, kframe_video_header(f), data.data(), kind) == VodBufferSlots::Queued)
        ++queued;
    std::shared_ptr<VodFrameQueue> q = slots.queue(VodBufferSlots::Playback, 0);
    EXPECT_EQ(q->frames(), queued);
    std::vector<uint8_t> buf(4096);
    uint32_t read = 0;
    while (q->take(reinterpret_cast<KFrameHeader *>(buf.data()), buf.size(), 0).result == VodFrameQueue::Taken)
        ++read;
    EXPECT_EQ(read, queued);
    EXPECT_EQ(q->bytes(), 0u);
}

} // namespace
