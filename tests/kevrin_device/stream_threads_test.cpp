// Producers and a reader on different threads, as the protocol libraries and
// the media library run them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "FrameSemaphore.h"
#include "ring_buffer.h"
#include "test_device.h"

namespace {

uint8_t byteOf(uint64_t seq, uint32_t i) { return uint8_t((seq * 131 + i * 7) & 0xFF); }

TEST(FrameSemaphore, CountsUpToItsMaximum)
{
    FrameSemaphore s(3);
    EXPECT_EQ(s.wait(0), FrameSemaphore::TimedOut);
    EXPECT_TRUE(s.release());
    EXPECT_TRUE(s.release());
    EXPECT_TRUE(s.release());
    EXPECT_FALSE(s.release());
    EXPECT_EQ(s.count(), 3u);
    EXPECT_TRUE(s.tryAcquire());
    EXPECT_EQ(s.drain(), 2u);
    EXPECT_EQ(s.count(), 0u);
    EXPECT_FALSE(s.tryAcquire());
}

TEST(FrameSemaphore, WaitsOnTheMonotonicClock)
{
    FrameSemaphore s;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(s.wait(20), FrameSemaphore::TimedOut);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));

    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s.release();
    });
    EXPECT_EQ(s.wait(-1), FrameSemaphore::Signalled); // without limit
    t.join();
}

TEST(StreamThreads, ProducersAndReaderKeepFramesWholeAndInOrder)
{
    TestDevice dev(1, 2);
    dev.setStatusAndHandle(KCS_CONNECTED, nullptr);
    dev.setStreamEnabled(0, true);
    dev.setStreamEnabled(1, true);
    const uint64_t frames = 3000;
    std::atomic<bool> stop{false};

    std::thread video([&] {
        std::vector<uint8_t> data(2000);
        for (uint64_t seq = 0; seq < frames; ++seq) {
            // Stay below the count limit so no frame waits without a count.
            while (dev.getFrameSemaphore(0)->count() > 500)
                std::this_thread::yield();
            const uint32_t len = uint32_t((seq * 37) % data.size());
            for (uint32_t i = 0; i < len; ++i)
                data[i] = byteOf(seq, i);
            KVideoFrame f;
            f.data = data.data();
            f.length = len;
            f.pts = seq;
            dev.onLiveVideoData(nullptr, 0, 0, &f);
        }
    });
    std::thread audio([&] {
        std::vector<uint8_t> data(160, 0x55);
        while (!stop) {
            KAudioFrame a;
            a.data = data.data();
            a.length = uint32_t(data.size());
            // Channel audio goes into both streams; the reader of stream 0
            // skips it, stream 1 is emptied now and then.
            if (dev.getFrameSemaphore(0)->count() < 500)
                dev.onLiveAudioDataImpl(nullptr, 0, &a);
            if (dev.getFrameSemaphore(1)->count() > 100)
                dev.resetStreamBuffer(1);
            std::this_thread::yield();
        }
    });
    std::thread other([&] {
        KDevSrchUserData d;
        while (!stop) {
            dev.setUserData(d);
            dev.getConnectStatus();
            dev.getRtspUrls();
            std::this_thread::yield();
        }
    });

    std::vector<uint64_t> record(2 * 1024 * 1024 / 8);
    KFrameHeader *h = reinterpret_cast<KFrameHeader *>(record.data());
    const uint8_t *payload = reinterpret_cast<const uint8_t *>(record.data()) + KFRAME_DATA_OFFSET;
    uint64_t expected = 0;
    while (expected < frames) {
        const KRetError r = dev.readFrame(0, 0, h, 5000);
        ASSERT_EQ(r, KRET_OK) << "frame " << expected;
        if (h->type == KFRAME_TYPE_AUDIO) {
            ASSERT_EQ(h->length, 160u);
            ASSERT_EQ(payload[159], 0x55);
            continue;
        }
        ASSERT_EQ(h->pts, expected);
        ASSERT_EQ(h->length, uint32_t((expected * 37) % 2000));
        for (uint32_t i = 0; i < h->length; ++i)
            ASSERT_EQ(payload[i], byteOf(expected, i));
        ++expected;
    }
    stop = true;
    video.join();
    audio.join();
    other.join();
    while (dev.readFrame(0, 0, h, 0) == KRET_OK)
        EXPECT_EQ(h->type, uint32_t(KFRAME_TYPE_AUDIO));
    EXPECT_EQ(ring_buffer_len(dev.getStreamBuf(0)), 0u);
}

// A stream opened and closed again and again while a producer writes and a
// reader waits in it: the buffer goes only after both let go of it, and what
// the reader gets is whole. Now and then the switcher keeps the stream open
// until the reader has taken a frame from it, so the reader reads in every
// run however fast the switching is.
TEST(StreamThreads, StreamsOpenAndCloseUnderProducerAndReader)
{
    TestDevice dev(1, 2);
    dev.setStatusAndHandle(KCS_CONNECTED, nullptr);
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable frameTaken;
    int frames = 0; // guarded by lock
    constexpr int kWaitEvery = 20; // turns, each wait with the stream open
    int waitsMet = 0;
    std::thread producer([&] {
        std::vector<uint8_t> data(1000);
        for (uint64_t seq = 0; !stop; ++seq) {
            for (uint32_t i = 0; i < data.size(); ++i)
                data[i] = byteOf(seq, i);
            KVideoFrame f;
            f.data = data.data();
            f.length = uint32_t(data.size());
            f.pts = seq;
            dev.onLiveVideoData(nullptr, 0, 0, &f);
            std::this_thread::yield();
        }
    });
    std::thread switcher([&] {
        for (int i = 0; i < 600; ++i) {
            dev.setStreamEnabled(0, i % 2 == 0);
            dev.resetStreamBuffer(0);
            if (i % kWaitEvery == 0) {
                std::unique_lock<std::mutex> l(lock);
                const int seen = frames;
                if (frameTaken.wait_for(l, std::chrono::seconds(10), [&] { return frames > seen; }))
                    ++waitsMet;
            }
            std::this_thread::yield();
        }
        stop = true;
    });
    std::vector<uint64_t> record(2 * 1024 * 1024 / 8);
    KFrameHeader *h = reinterpret_cast<KFrameHeader *>(record.data());
    const uint8_t *payload = reinterpret_cast<const uint8_t *>(record.data()) + KFRAME_DATA_OFFSET;
    while (!stop) {
        const KRetError r = dev.readFrame(0, 0, h, 2);
        if (r == KRET_OK) {
            ASSERT_EQ(h->length, 1000u);
            for (uint32_t i = 0; i < h->length; ++i)
                ASSERT_EQ(payload[i], byteOf(h->pts, i));
            std::lock_guard<std::mutex> l(lock);
            ++frames;
            frameTaken.notify_one();
        } else {
            // Closed (no buffer), nothing waiting, or a count whose bytes a reset took.
            ASSERT_TRUE(r == KRET_NO_BUFFER || r == KRET_TIMEOUT || r == KRET_CORRUPTED_DATA) << r;
        }
    }
    producer.join();
    switcher.join();
    EXPECT_EQ(waitsMet, 600 / kWaitEvery) << "the reader took a frame each time the switcher waited";
    EXPECT_EQ(dev.getStreamBuf(0), nullptr); // left closed
}

} // namespace
