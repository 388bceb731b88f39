// Frames through the stream slots: producers, the frame record and readFrame.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "frame_record.h"
#include "log_capture.h"
#include "ring_buffer_impl.h"
#include "test_device.h"

namespace {

// A reader's record with room for any frame of a 2 MiB buffer.
struct FrameRecord {
    // The 64-bit elements give the storage the alignment KFrameHeader's 64-bit fields need, and 8
    // spare elements leave 64 bytes beyond the 2 MiB. The pointers from header() and payload()
    // point into this vector, so it must not be resized while they are in use.
    std::vector<uint64_t> storage = std::vector<uint64_t>(2 * 1024 * 1024 / 8 + 8);
    KFrameHeader *header() { return reinterpret_cast<KFrameHeader *>(storage.data()); }
    const uint8_t *payload() { return header()->data; }
};

// The same length and seed give the same bytes on every run, because the output of std::mt19937 is
// fixed by the standard. A failure can therefore be repeated.
std::vector<uint8_t> pattern(size_t n, unsigned seed)
{
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto &b : v)
        b = uint8_t(rng());
    return v;
}

// The frame only borrows the bytes: data must outlive every use of the returned frame, which is
// why callers keep the vector in a named variable.
KVideoFrame videoFrame(const std::vector<uint8_t> &data, uint64_t pts = 0)
{
    KVideoFrame f;
    f.data = data.data();
    f.length = uint32_t(data.size());
    f.codec = 1;
    f.width = 1920;
    f.height = 1080;
    f.framerate = 25;
    f.bitrate = 4096;
    f.frameType = 1;
    f.pts = pts;
    return f;
}

// A connected 1-channel, 2-stream device with both streams switched on.
struct ConnectedDevice {
    TestDevice dev{1, 2};
    ConnectedDevice()
    {
        // The device's own address serves as a non-null handle. Enabling comes next because a
        // switched-off slot has no buffer or semaphore, and getFrameSemaphore() answers nullptr
        // for it.
        dev.setStatusAndHandle(KCS_CONNECTED, &dev);
        dev.setStreamEnabled(0, true);
        dev.setStreamEnabled(1, true);
    }
};

TEST(FrameRecord, PaddingAndRecordSize)
{
    const struct {
        uint32_t length, padding;
        uint64_t record;
    } cases[] = {{0, 0, 56}, {1, 7, 64}, {7, 1, 64}, {8, 0, 64}, {10, 6, 72}, {16, 0, 72}, {17, 7, 80}};
    for (const auto &c : cases) {
        EXPECT_EQ(kframe_padding(c.length), c.padding) << c.length;
        EXPECT_EQ(kframe_record_size(c.length), c.record) << c.length;
    }
    // The largest length needs one byte of padding, and the sum, 4294967352, no longer fits 32
    // bits. A 32-bit result would wrap to 56 and make a huge frame look as if it fits.
    EXPECT_EQ(kframe_record_size(0xFFFFFFFFu), 56ull + 0xFFFFFFFFull + 1);
}

TEST(FrameRecord, BitsPerSample)
{
    // Codes 0, 1 and 2 stand for 8, 16 and 32 bits; an unknown code falls back to 8.
    const uint32_t codes[][2] = {{0, 8}, {1, 16}, {2, 32}, {3, 8}, {0xFFFFFFFFu, 8}};
    for (const auto &c : codes)
        EXPECT_EQ(DeviceAbstract::toBitWidth(c[0]), c[1]);
}

// Random frame lengths through a small ring whose counters cross 2^32.
TEST(FrameRecord, RoundTripsAcrossCounterWrap)
{
    ring_buffer *rb = ring_buffer_create(1024);
    // Equal counters mean an empty ring. They start 512 bytes below 2^32, so a few records are
    // enough to carry them over the wrap.
    rb->in = rb->out = 0xFFFFFE00u;
    std::mt19937 rng(11);
    FrameRecord rec;
    uint32_t queued = 0;
    std::vector<std::vector<uint8_t>> pending;
    for (int i = 0; i < 3000; ++i) {
        if (rng() % 2) {
            // Lengths run from 0 to 199, so empty frames and all eight padding sizes can occur.
            // The largest record is 56 + 199 + 1 = 256 bytes, a quarter of the ring, so it does
            // fill up at times.
            auto data = pattern(rng() % 200, unsigned(i));
            KVideoFrame f = videoFrame(data, uint64_t(i));
            // The space is read before the put, since a successful put changes it. A record goes
            // in whole or is refused, and only accepted ones join the list of expected frames.
            const bool fits = ring_buffer_space(rb) >= kframe_record_size(f.length);
            ASSERT_EQ(kframe_put(rb, kframe_video_header(f), data.data()), fits);
            if (fits) {
                pending.push_back(data);
                ++queued;
            }
        } else if (queued) {
            uint32_t got = 0;
            ASSERT_EQ(kframe_take(rb, rec.header(), &got), KFRAME_TAKEN);
            const auto &want = pending.front();
            ASSERT_EQ(rec.header()->length, want.size());
            ASSERT_EQ(rec.header()->paddingLength, kframe_padding(uint32_t(want.size())));
            // An empty vector may return a null data(), which memcmp must not be given even for
            // zero bytes, so the empty case is decided first.
            ASSERT_TRUE(want.empty() || memcmp(rec.payload(), want.data(), want.size()) == 0);
            for (uint32_t p = 0; p < rec.header()->paddingLength; ++p)
                ASSERT_EQ(rec.payload()[want.size() + p], 0);
            pending.erase(pending.begin());
            --queued;
        }
        // Each record is a multiple of 8 bytes, so any other remainder would mean that a put or
        // take moved only part of one.
        ASSERT_EQ(ring_buffer_len(rb) % 8, 0u);
    }
    // At most 3000 records of 256 bytes pass through, far less than 2^32, so the counter can wrap
    // only once and a value below its start proves that it did.
    EXPECT_LT(rb->out, 0xFFFFFE00u) << "the read counter has passed 2^32";
    ring_buffer_free(rb);
}

TEST(FrameRecord, HeaderFieldsOfVideoAndAudio)
{
    const auto data = pattern(10, 1);
    KVideoFrame v = videoFrame(data, 123456789012ull);
    const KFrameHeader hv = kframe_video_header(v);
    EXPECT_EQ(hv.magic, 0x12345678u);
    EXPECT_EQ(hv.type, 1u);
    EXPECT_EQ(hv.length, 10u);
    EXPECT_EQ(hv.width, 1920u);
    EXPECT_EQ(hv.height, 1080u);
    EXPECT_EQ(hv.frameRate, 25u);
    EXPECT_EQ(hv.bitrate, 4096u);
    EXPECT_EQ(hv.pts, 123456789012ull);
    EXPECT_EQ(hv.paddingLength, 6u);
    EXPECT_EQ(hv.reserved, 0u);

    KAudioFrame a;
    a.length = 320;
    a.codec = 33;
    a.sampleRate = 8000;
    a.bitWidth = 1;
    a.channels = 1;
    // The frame carries the width as code 1 while the header holds 16 real bits, and the bitrate
    // follows from it: 16 * 8000 = 128000. The header is built from the fields alone; a.data is
    // not set here.
    const KFrameHeader ha = kframe_audio_header(a);
    EXPECT_EQ(ha.type, 4u);
    EXPECT_EQ(ha.sampleRate, 8000u);
    EXPECT_EQ(ha.bitWidth, 16u);
    EXPECT_EQ(ha.channels, 1u);
    EXPECT_EQ(ha.bitrate, 16u * 8000u);
    EXPECT_EQ(ha.paddingLength, 0u);
}

TEST(ReadFrame, TenByteVideoFrameIsStoredPaddedAndReadBack)
{
    ConnectedDevice d;
    const auto data = pattern(10, 2);
    KVideoFrame f = videoFrame(data, 77);
    d.dev.onLiveVideoData(nullptr, 0, 0, &f);
    EXPECT_EQ(ring_buffer_len(d.dev.getStreamBuf(0)), 56u + 10 + 6);
    EXPECT_EQ(d.dev.getFrameSemaphore(0)->count(), 1u);

    FrameRecord rec;
    // Filling the record with 0xEE first makes unwritten bytes recognisable. Without it, the zero
    // padding and an overrun of zeros could not be told from memory that was zero already.
    memset(rec.storage.data(), 0xEE, 128);
    ASSERT_EQ(d.dev.readFrame(0, 0, rec.header(), 0), KRET_OK);
    EXPECT_EQ(rec.header()->length, 10u);
    EXPECT_EQ(rec.header()->paddingLength, 6u);
    EXPECT_EQ(rec.header()->pts, 77u);
    EXPECT_EQ(memcmp(rec.payload(), data.data(), 10), 0);
    for (int i = 10; i < 16; ++i)
        EXPECT_EQ(rec.payload()[i], 0); // the padding
    EXPECT_EQ(rec.payload()[16], 0xEE); // nothing beyond 48 + 16
    ring_buffer *rb = d.dev.getStreamBuf(0);
    // Both counters are back at 0 rather than at 72, so a drained ring starts again at the
    // beginning of its storage.
    EXPECT_EQ(rb->in, 0u);
    EXPECT_EQ(rb->out, 0u);
}

// Padding decides the edge. A length of sub - 56 makes a record of exactly sub bytes; one byte
// more needs 7 of padding and makes sub + 8, which is refused. With sub - 56 - 7 the padding fills
// the record up to sub again, so it still fits.
TEST(ReadFrame, ExactFitIsStoredOneByteMoreIsDropped)
{
    const uint32_t sub = DeviceAbstract::SubStreamBufferSize;
    const struct {
        uint32_t length;
        bool stored;
    } cases[] = {{sub - 56, true}, {sub - 56 + 1, false}, {sub - 56 - 8, true}, {sub - 56 - 7, true}};
    for (const auto &c : cases) {
        // A new device for each case gives an empty buffer and no earlier report of a full one,
        // which would keep the message from being logged again.
        ConnectedDevice d;
        LogCapture log;
        const auto data = pattern(c.length, 3);
        KVideoFrame f = videoFrame(data);
        d.dev.onLiveVideoData(nullptr, 0, 1, &f);
        EXPECT_EQ(d.dev.getFrameSemaphore(1)->count(), c.stored ? 1u : 0u) << c.length;
        EXPECT_EQ(log.contains("video buf is full"), !c.stored) << c.length;
    }
}

TEST(ReadFrame, FullBufferKeepsQueuedFramesAndDropsTheNewOne)
{
    ConnectedDevice d;
    LogCapture log;
    const uint32_t sub = DeviceAbstract::SubStreamBufferSize;
    // The big record takes 56 + (sub - 56 - 64) = sub - 64 bytes, so the first small frame fills
    // the buffer to the last byte and the second finds no room.
    const auto big = pattern(sub - 56 - 64, 4); // leaves exactly 64 bytes
    const auto small = pattern(8, 5);           // a record of 64 bytes
    KVideoFrame f1 = videoFrame(big), f2 = videoFrame(small), f3 = videoFrame(small);
    d.dev.onLiveVideoData(nullptr, 0, 1, &f1);
    d.dev.onLiveVideoData(nullptr, 0, 1, &f2);
    EXPECT_EQ(ring_buffer_space(d.dev.getStreamBuf(1)), 0u);
    d.dev.onLiveVideoData(nullptr, 0, 1, &f3);
    EXPECT_TRUE(log.contains("Error: (dvastt) [:1]video buf is full"));
    FrameRecord rec;
    ASSERT_EQ(d.dev.readFrame(0, 1, rec.header(), 0), KRET_OK);
    EXPECT_EQ(rec.header()->length, big.size());
    ASSERT_EQ(d.dev.readFrame(0, 1, rec.header(), 0), KRET_OK);
    EXPECT_EQ(memcmp(rec.payload(), small.data(), 8), 0);
    // The dropped frame must not release a count either. If it did, this read would get past the
    // wait, find no bytes and answer KRET_CORRUPTED_DATA.
    EXPECT_EQ(d.dev.readFrame(0, 1, rec.header(), 0), KRET_TIMEOUT);
}

// Every answer of readFrame, with the line it logs.
TEST(ReadFrame, Answers)
{
    const auto ten = pattern(10, 6);
    struct Case {
        const char *name;
        std::function<void(TestDevice &)> setup;
        bool nullRecord;
        int channel, stream;
        KRetError want;
        const char *message; // nullptr: nothing logged
    };
    const auto putFrame = [&](TestDevice &d) {
        KVideoFrame f = videoFrame(ten);
        d.onLiveVideoData(nullptr, 0, 0, &f);
    };
    // In a new buffer the first record starts at offset 0, so flipping that byte damages the magic
    // while the length of the queued data stays right.
    const auto corruptFirstByte = [&](TestDevice &d) {
        putFrame(d);
        d.getStreamBuf(0)->data[0] ^= 0xFF;
    };
    const Case cases[] = {
        {"null record", putFrame, true, 0, 0, KRET_INVALID_ARG, "frame is null"},
        {"frame", putFrame, false, 0, 0, KRET_OK, nullptr},
        {"no frame, no wait", [](TestDevice &) {}, false, 0, 0, KRET_TIMEOUT, nullptr},
        {"camera upgrading",
         [&](TestDevice &d) {
             putFrame(d);
             d.setDeviceUpgrading(true);
         },
         false, 0, 0, KRET_STREAM_NOT_CONNECTED, "connect status : 11"},
        {"closed by user",
         [&](TestDevice &d) {
             putFrame(d);
             d.setStatusAndHandle(KCS_CLOSED_BY_USER, nullptr);
         },
         false, 0, 0, KRET_STREAM_NOT_CONNECTED, "connect status : 14"},
        {"upgrade of our own", [&](TestDevice &d) {
             putFrame(d);
             // The upgrading flag alone makes readFrame refuse, as in the case above. With the
             // device status also at KDEV_UPGRADING the queued frame is still handed out.
             d.setDeviceUpgrading(true);
             d.setDevStatus(KDEV_UPGRADING);
         },
         false, 0, 0, KRET_OK, nullptr},
        {"stream outside the slots", putFrame, false, 0, 2, KRET_NO_BUFFER, "index2 buf or semap is invalid"},
        {"negative channel", putFrame, false, -1, 0, KRET_NO_BUFFER, "buf or semap is invalid"},
        {"count without bytes",
         [&](TestDevice &d) {
             putFrame(d);
             // Only the ring is emptied here; the semaphore keeps its count of 1. readFrame
             // therefore passes the wait and finds 0 bytes, the number shown in the message.
             ring_buffer_reset(d.getStreamBuf(0));
         },
         false, 0, 0, KRET_CORRUPTED_DATA, "stream buf is corrupted err 0"},
        {"wrong magic", corruptFirstByte, false, 0, 0, KRET_CORRUPTED_DATA, "frame header is corrupted"},
        {"short data",
         [&](TestDevice &d) {
             putFrame(d);
             ring_buffer *rb = d.getStreamBuf(0);
             // The write counter goes from 72 back to 64, so the 56-byte header is complete but
             // only 8 of the 16 payload and padding bytes are there.
             rb->in -= 8; // the last 8 bytes of the record never arrived
         },
         false, 0, 0, KRET_CORRUPTED_DATA, "frame data is corrupted"},
        {"length beyond the buffer",
         [&](TestDevice &d) {
             putFrame(d);
             // The header now claims almost 4 GiB although only 16 bytes follow it. The length has
             // to be checked against the queued data before anything is copied into the caller's
             // record.
             reinterpret_cast<KFrameHeader *>(d.getStreamBuf(0)->data)->length = 0xFFFFFFF0u;
         },
         false, 0, 0, KRET_CORRUPTED_DATA, "frame data is corrupted"},
    };
    for (const Case &c : cases) {
        ConnectedDevice d;
        c.setup(d.dev);
        // The capture starts after setup, so lines logged while preparing the case cannot upset
        // the check that a good read logs nothing.
        LogCapture log;
        FrameRecord rec;
        EXPECT_EQ(d.dev.readFrame(c.channel, c.stream, c.nullRecord ? nullptr : rec.header(), 0), c.want) << c.name;
        if (c.message)
            EXPECT_TRUE(log.contains(c.message)) << c.name << ": " << log.lines().join("|").toStdString();
        else
            EXPECT_TRUE(log.lines().isEmpty()) << c.name << ": " << log.lines().join("|").toStdString();
    }
}

// With a slot count of 0, even index 0 is out of range. The status is set to connected first,
// because otherwise the read would be refused before it looks for a buffer.
TEST(ReadFrame, DeviceWithoutSlotsAnswersNoBuffer)
{
    TestDevice dev(0, 2);
    dev.setStatusAndHandle(KCS_CONNECTED, nullptr);
    LogCapture log;
    FrameRecord rec;
    EXPECT_EQ(dev.readFrame(0, 0, rec.header(), 0), KRET_NO_BUFFER);
    EXPECT_TRUE(log.contains("index=0, size=0"));
}

TEST(ReadFrame, WaitsForAFrameUpToTheTimeout)
{
    ConnectedDevice d;
    FrameRecord rec;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(d.dev.readFrame(0, 0, rec.header(), 30), KRET_TIMEOUT);
    // Only the lower limit is checked, since a busy machine may wake the thread much later. The
    // steady clock keeps changes of the system time out of the measurement.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// The buffer and the semaphore fill independently. All 1030 records of 64 bytes are stored, but
// the count stops at 1024, so the last six have bytes in the ring and no count to announce them.
TEST(ReadFrame, CountSaturatesAt1024AndLaterFramesStayInOrder)
{
    ConnectedDevice d;
    const auto data = pattern(8, 7);
    for (uint64_t i = 0; i < 1030; ++i) {
        KVideoFrame f = videoFrame(data, i);
        d.dev.onLiveVideoData(nullptr, 0, 0, &f);
    }
    EXPECT_EQ(d.dev.getFrameSemaphore(0)->count(), 1024u);
    FrameRecord rec;
    for (uint64_t i = 0; i < 1024; ++i) {
        ASSERT_EQ(d.dev.readFrame(0, 0, rec.header(), 0), KRET_OK);
        ASSERT_EQ(rec.header()->pts, i);
    }
    // Six frames wait without a count until a later frame releases one.
    EXPECT_EQ(d.dev.readFrame(0, 0, rec.header(), 0), KRET_TIMEOUT);
    EXPECT_EQ(ring_buffer_len(d.dev.getStreamBuf(0)), 6u * 64);
    KVideoFrame f = videoFrame(data, 1030);
    d.dev.onLiveVideoData(nullptr, 0, 0, &f);
    // The new count hands out the oldest waiting frame, 1024, and not the new one, 1030. Order is
    // kept, but the reader stays six frames behind until the buffer is reset.
    ASSERT_EQ(d.dev.readFrame(0, 0, rec.header(), 0), KRET_OK);
    EXPECT_EQ(rec.header()->pts, 1024u);
}

TEST(ReadFrame, ResetEmptiesBufferAndCount)
{
    ConnectedDevice d;
    const auto data = pattern(8, 8);
    KVideoFrame f = videoFrame(data);
    for (int i = 0; i < 5; ++i)
        d.dev.onLiveVideoData(nullptr, 0, 0, &f);
    ASSERT_EQ(d.dev.getFrameSemaphore(0)->count(), 5u);
    ASSERT_EQ(ring_buffer_len(d.dev.getStreamBuf(0)), 5u * 64);
    // Bytes and count have to be cleared together. A count left over would make the next read
    // report corrupted data, and bytes left over would be delivered later as stale frames.
    d.dev.resetStreamBuffer(0);
    EXPECT_EQ(ring_buffer_len(d.dev.getStreamBuf(0)), 0u);
    EXPECT_EQ(d.dev.getFrameSemaphore(0)->count(), 0u);
    FrameRecord rec;
    EXPECT_EQ(d.dev.readFrame(0, 0, rec.header(), 0), KRET_TIMEOUT);
}

TEST(Producers, DisabledSlotsDropFrames)
{
    ConnectedDevice d;
    d.dev.setStreamEnabled(0, false);
    LogCapture log;
    const auto data = pattern(8, 9);
    KVideoFrame f = videoFrame(data);
    d.dev.onLiveVideoData(nullptr, 0, 0, &f);
    EXPECT_TRUE(log.contains("Debug: (dvastt) invalid video data: video disabled("));
    KAudioFrame a;
    a.data = data.data();
    a.length = 8;
    // This call takes the slot index itself, not a channel, so the audio meets the same
    // switched-off slot 0 as the video above.
    d.dev.handleAudioDataImpl(0, &a);
    EXPECT_EQ(d.dev.getFrameSemaphore(0), nullptr); // switched off, it has no buffer
    EXPECT_EQ(log.lines().size(), 1); // audio for a disabled slot is dropped silently
}

TEST(Producers, OutOfRangeIndexIsReported)
{
    ConnectedDevice d;
    LogCapture log;
    const auto data = pattern(8, 10);
    KVideoFrame f = videoFrame(data);
    // The slot index is channel * streams per channel + stream, here 1 * 2 + 0 = 2, the first
    // index past the two slots.
    d.dev.onLiveVideoData(nullptr, 1, 0, &f);
    EXPECT_TRUE(log.contains("index = 2, size = 2"));
    d.dev.onLiveVideoData(nullptr, 0x7FFFFFFF, 0x7FFFFFFF, &f); // no overflow into a valid index
    EXPECT_EQ(log.count("size = 2"), 2);
}

TEST(Producers, HandleFindsSlotAndMissesAreLoggedOnlyFourTimes)
{
    ConnectedDevice d;
    int streamConn = 0;
    d.dev.setSlotHandle(1, &streamConn);
    const auto data = pattern(8, 11);
    KVideoFrame f = videoFrame(data);
    // With a handle given, the slot is found by comparing handles, and the channel and stream of
    // -1 play no part.
    d.dev.onLiveVideoData(&streamConn, -1, -1, &f);
    EXPECT_EQ(d.dev.getFrameSemaphore(1)->count(), 1u);
    EXPECT_EQ(d.dev.getFrameSemaphore(0)->count(), 0u);

    LogCapture log;
    int unknown = 0;
    for (int i = 0; i < 10; ++i)
        d.dev.onLiveVideoData(&unknown, -1, -1, &f);
    EXPECT_EQ(log.count("can not find handle"), 4);
    EXPECT_EQ(d.dev.getFrameSemaphore(0)->count(), 0u);
    EXPECT_EQ(d.dev.getFrameSemaphore(1)->count(), 1u);
}

// Four streams over two channels make two per channel, so channel 1 owns slots 2 and 3. Slot 0 is
// enabled as well, to show that another channel's stream gets nothing.
TEST(Producers, ChannelAudioGoesToEveryEnabledStream)
{
    TestDevice dev(2, 4);
    dev.setStatusAndHandle(KCS_CONNECTED, nullptr);
    dev.setStreamEnabled(2, true);
    dev.setStreamEnabled(3, true);
    dev.setStreamEnabled(0, true);
    const auto data = pattern(20, 12);
    KAudioFrame a;
    a.data = data.data();
    a.length = 20;
    a.sampleRate = 8000;
    a.bitWidth = 1;
    a.channels = 1;
    dev.onLiveAudioDataImpl(nullptr, 1, &a);
    const int counts[] = {0, -1, 1, 1}; // -1: switched off, no buffer
    for (int i = 0; i < 4; ++i) {
        const FrameSemaphore *s = dev.getFrameSemaphore(i);
        if (counts[i] < 0)
            EXPECT_EQ(s, nullptr) << i;
        else
            EXPECT_EQ(s ? int(s->count()) : -1, counts[i]) << i;
    }
    FrameRecord rec;
    // Channel 1, stream 1 is slot 1 * 2 + 1 = 3.
    ASSERT_EQ(dev.readFrame(1, 1, rec.header(), 0), KRET_OK);
    EXPECT_EQ(rec.header()->type, 4u);
    EXPECT_EQ(rec.header()->bitWidth, 16u);
    EXPECT_EQ(rec.header()->bitrate, 128000u);
    EXPECT_EQ(rec.header()->paddingLength, 4u);
    EXPECT_EQ(memcmp(rec.payload(), data.data(), 20), 0);
}

KAudioFrame audioFrame(const std::vector<uint8_t> &data)
{
    KAudioFrame a;
    a.data = data.data();
    a.length = uint32_t(data.size());
    a.sampleRate = 8000;
    a.bitWidth = 1;
    a.channels = 1;
    return a;
}

TEST(Producers, SingleStreamCameraTakesChannelAudioSilently)
{
    // "StreamCount":1 without "StreamNumPerChannel": the record keeps 2, so
    // the channel names a second stream that this device does not have.
    TestDevice dev(1, 1);
    KDevSrchUserData rec;
    rec.StreamCount = 1;
    rec.ChannelNum = 1;
    dev.setUserData(rec);
    dev.setStatusAndHandle(KCS_CONNECTED, nullptr);
    dev.setStreamEnabled(0, true);
    LogCapture log;
    const auto data = pattern(16, 20);
    KAudioFrame a = audioFrame(data);
    for (int i = 0; i < 50; ++i)
        dev.onLiveAudioDataImpl(nullptr, 0, &a);
    // Each send stores one 72-byte record in slot 0. The missing second stream is skipped without
    // a message, because such a camera would otherwise log a line for every audio frame.
    EXPECT_EQ(dev.getFrameSemaphore(0)->count(), 50u);
    EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join("|").toStdString();
}

TEST(Producers, CountsFromTheCameraReachOnlyExistingSlots)
{
    ConnectedDevice d;
    KDevSrchUserData rec;
    // The number of streams per channel comes from the camera's record and does not create slots:
    // the device keeps its two, and each index worked out from this number has to be checked
    // against them.
    rec.StreamNumPerChannel = 2000000;
    d.dev.setUserData(rec);
    LogCapture log;
    const auto data = pattern(16, 21);
    KAudioFrame a = audioFrame(data);
    KVideoFrame v = videoFrame(data);
    for (int i = 0; i < 20; ++i) {
        d.dev.onLiveAudioDataImpl(nullptr, 0, &a); // slots 0 and 1 of 2,000,000 named
        d.dev.onLiveAudioDataImpl(nullptr, 1, &a); // a channel without slots
        d.dev.onLiveVideoData(nullptr, 1, 0, &v);  // index 2,000,000
    }
    EXPECT_EQ(d.dev.getFrameSemaphore(0)->count(), 20u);
    EXPECT_EQ(d.dev.getFrameSemaphore(1)->count(), 20u);
    // The video index is 1 * 2000000 + 0. It fails twenty times and is reported once; the limit of
    // two lines in all leaves room for one more, about the channel without slots.
    EXPECT_EQ(log.count("index = 2000000, size = 2"), 1) << log.lines().join("|").toStdString();
    EXPECT_LE(log.lines().size(), 2) << log.lines().join("|").toStdString();
}

// A condition that repeats for each frame is logged when it begins and again only after it has
// ended or changed. The sections below check this for full buffers, disabled slots, bad indexes
// and refused reads.
TEST(Producers, RepeatedConditionsAreLoggedOncePerChange)
{
    ConnectedDevice d;
    LogCapture log;
    const uint32_t sub = DeviceAbstract::SubStreamBufferSize;
    const auto big = pattern(sub - 56 - 64, 22); // leaves room for one 8-byte frame
    const auto small = pattern(8, 23);
    KVideoFrame fill = videoFrame(big), v = videoFrame(small);
    KAudioFrame a = audioFrame(small);
    FrameRecord rec;

    d.dev.onLiveVideoData(nullptr, 0, 1, &fill);
    d.dev.onLiveVideoData(nullptr, 0, 1, &v);
    for (int i = 0; i < 10; ++i) {
        d.dev.onLiveVideoData(nullptr, 0, 1, &v);
        // Video and audio keep separate reports, so each logs its own first refusal although both
        // meet the same full buffer.
        d.dev.handleAudioDataImpl(1, &a);
    }
    EXPECT_EQ(log.count("video buf is full"), 1);
    EXPECT_EQ(log.count("audio buf is full"), 1);
    // Room again: the next frame is stored, and a later full buffer is news.
    ASSERT_EQ(d.dev.readFrame(0, 1, rec.header(), 0), KRET_OK);
    // Reading the big frame freed sub - 64 bytes, so this one is stored and ends the full state.
    // Two small records, 128 bytes, are then queued, and the big record of sub - 64 bytes no
    // longer fits, which is logged as a new event.
    d.dev.onLiveVideoData(nullptr, 0, 1, &v);
    EXPECT_EQ(log.count("video buf is full"), 1);
    d.dev.onLiveVideoData(nullptr, 0, 1, &fill);
    EXPECT_EQ(log.count("video buf is full"), 2);

    d.dev.setStreamEnabled(0, false);
    for (int i = 0; i < 10; ++i)
        d.dev.onLiveVideoData(nullptr, 0, 0, &v);
    d.dev.setStreamEnabled(0, true);
    // The frame accepted between the two disabled spells makes the second spell a new event, hence
    // two lines in all.
    d.dev.onLiveVideoData(nullptr, 0, 0, &v);
    d.dev.setStreamEnabled(0, false);
    d.dev.onLiveVideoData(nullptr, 0, 0, &v);
    EXPECT_EQ(log.count("video disabled"), 2);

    for (int i = 0; i < 10; ++i)
        d.dev.onLiveVideoData(nullptr, 0, 7, &v);
    EXPECT_EQ(log.count("index = 7, size = 2"), 1);

    d.dev.setStatusAndHandle(KCS_CLOSED_BY_USER, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d.dev.readFrame(0, 0, rec.header(), 0), KRET_STREAM_NOT_CONNECTED);
    // Another refusing status counts as a change, so twenty refused reads give two lines, one for
    // each status value.
    d.dev.setStatusAndHandle(KCS_UNCONNECTED, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d.dev.readFrame(0, 0, rec.header(), 0), KRET_STREAM_NOT_CONNECTED);
    EXPECT_EQ(log.count("connect status : 14"), 1);
    EXPECT_EQ(log.count("connect status : 0"), 1);

    d.dev.setStatusAndHandle(KCS_CONNECTED, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(d.dev.readFrame(0, 5, rec.header(), 0), KRET_NO_BUFFER);
    EXPECT_EQ(log.count("index5 buf or semap is invalid"), 1);
}

TEST(Producers, AddressInLogLinesIsShownSafely)
{
    ConnectedDevice d;
    // The address holds a newline and an escape character. Each must come out as a question mark,
    // or one report would break into two lines, the second looking like a message of its own.
    d.dev.setParam(QString::fromUtf8("10.0.0.1\n[Error] forged\x1b"), 0);
    LogCapture log;
    const uint32_t sub = DeviceAbstract::SubStreamBufferSize;
    // A payload as large as the whole buffer needs sub + 56 bytes, so it is refused even by an
    // empty buffer and gives exactly one line.
    const auto big = pattern(sub, 24);
    KVideoFrame f = videoFrame(big);
    d.dev.onLiveVideoData(nullptr, 0, 1, &f);
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_EQ(log.lines()[0], "Error: (dvastt) [10.0.0.1?[Error] forged?:1]video buf is full");
}

TEST(Producers, CodecChangesByStreamOrHandle)
{
    TestDevice dev(1, 2);
    int conn = 0;
    dev.setSlotHandle(1, &conn);
    KVideoEncPara v;
    v.encoder = 2;
    v.width = 640;
    KAudioEncPara a;
    a.encoder = 35;
    dev.onCodecChanged(nullptr, v, a, 0);
    // The same variable is changed and passed again. Slot 0 still answers 640 afterwards, which
    // shows that the parameters were copied during the call.
    v.width = 320;
    dev.onCodecChanged(&conn, v, a, -1);
    KVideoEncPara got;
    KAudioEncPara gotAudio;
    ASSERT_EQ(dev.getCodecInfo(0, 0, got, gotAudio), KRET_OK);
    EXPECT_EQ(got.width, 640);
    EXPECT_EQ(gotAudio.encoder, 35);
    ASSERT_EQ(dev.getCodecInfo(0, 1, got, gotAudio), KRET_OK);
    EXPECT_EQ(got.width, 320);
    ASSERT_EQ(dev.getAudioCodec(1, gotAudio), KRET_OK);
    EXPECT_EQ(gotAudio.encoder, 35);

    LogCapture log;
    dev.onCodecChanged(nullptr, v, a, 5);
    EXPECT_TRUE(log.contains("index 5 buf is null"));
    // Channel 1, stream 0 gives index 2 with two slots. Negative indexes, as in the next calls,
    // must be refused in the same way.
    EXPECT_EQ(dev.getCodecInfo(1, 0, got, gotAudio), KRET_INVALID_ARG);
    EXPECT_TRUE(log.contains("index: 2, size: 2"));
    EXPECT_EQ(dev.setCodecInfo(0, -1, got, gotAudio), KRET_INVALID_ARG);
    EXPECT_EQ(dev.getAudioCodec(-3, gotAudio), KRET_INVALID_ARG);
}

} // namespace
