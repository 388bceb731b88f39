// Live media and talk of the driver against test cameras: frames of both
// protocol versions land in the stream buffers with the bytes the camera
// sent, the media flags, the key frame request and talk audio in order.
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "../support/heap_in_use.h"
#include "driver_fixture.h"
#include "media_source.h"

namespace {

using namespace drivertest;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

constexpr uint32_t kLiveStart = 0x11001000, kLiveIframe = 0x11001003;

// The size is given explicitly, so zero bytes inside a frame are kept and comparisons cover the
// whole frame.
std::string bytesOf(const testcam::MediaFrame &f) { return std::string(reinterpret_cast<const char *>(f.data), f.size); }

// One frame copied out of the read buffer. a, b and c are the header's width, height and frameRate
// fields; for audio, a carries the sample rate and b the bits per sample.
struct Read {
    uint32_t type, length, codec, a, b, c;
    std::string data;
};

// Frames of one stream slot as a reader takes them, until enough of each kind.
std::vector<Read> readUntil(VUKCDeviceImpl &d, int stream, size_t pictures, size_t sounds)
{
    // One record: the header lies over the first bytes and the frame's data starts at
    // KFRAME_DATA_OFFSET, with room for 2 MiB.
    std::vector<uint8_t> buf(KFRAME_DATA_OFFSET + 2 * 1024 * 1024);
    KFrameHeader *f = reinterpret_cast<KFrameHeader *>(buf.data());
    std::vector<Read> out;
    size_t p = 0, s = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Goes on until both counts are met, so extra frames of one kind are kept while the other is
    // still short. After 5 s it returns what it has, so the caller must check the counts.
    while ((p < pictures || s < sounds) && std::chrono::steady_clock::now() < end) {
        // A failed read, a 200 ms timeout included, is simply tried again until the deadline.
        if (d.readFrame(0, stream, f, 200) != KRET_OK)
            continue;
        // The data is copied because the next read overwrites buf.
        out.push_back({f->type, f->length, f->codec, f->width, f->height, f->frameRate,
                       std::string(reinterpret_cast<const char *>(buf.data() + KFRAME_DATA_OFFSET), f->length)});
        (f->type == KFRAME_TYPE_AUDIO ? s : p) += 1;
    }
    return out;
}

class DriverLive : public DriverTest {};

TEST_F(DriverLive, FramesOfBothProtocolVersionsReachTheReader)
{
    const testcam::MediaSource &src = testcam::standardSource();
    // Frames are looked up by content, not by position, so the test does not depend on where in
    // the source the camera's stream begins. Equal frames collapse in a set, so a match counts
    // exactly 1.
    std::set<std::string> keys, others, blocks;
    for (const testcam::MediaFrame &f : src.video)
        (f.key ? keys : others).insert(bytesOf(f));
    for (const testcam::MediaFrame &f : src.audio)
        blocks.insert(bytesOf(f));

    for (int version : {0x20002, 0x20001}) {
        SCOPED_TRACE(version);
        Cam cam;
        DeviceSetup setup;
        setup.vukpVersion = version;
        QSharedPointer<VUKCDeviceImpl> d = connected(cam, setup);
        ASSERT_EQ(d->enableMediaTransmit(0, 1, true), KRET_OK);
        const std::vector<Read> frames = readUntil(*d, 1, 5, 3);
        size_t pictures = 0, sounds = 0;
        bool firstPicture = true;
        for (const Read &r : frames) {
            if (r.type == KFRAME_TYPE_AUDIO) {
                ++sounds;
                EXPECT_EQ(blocks.count(r.data), 1u) << "A-law block as sent";
                EXPECT_EQ(r.a, 8000u) << "sample rate";
                EXPECT_EQ(r.b, 16u) << "bits per sample";
                continue;
            }
            ++pictures;
            // Sound may come before the first picture, so the flag tracks pictures and not
            // frames[0].
            if (firstPicture)
                EXPECT_EQ(r.type, 0u) << "a key frame first";
            firstPicture = false;
            EXPECT_EQ((r.type == 0 ? keys : others).count(r.data), 1u) << "picture as sent, type " << r.type;
            EXPECT_EQ(r.a, 320u);
            EXPECT_EQ(r.b, 240u);
            EXPECT_EQ(r.c, 25u);
        }
        // Without these counts a stream that delivered nothing would pass, as the loop above would
        // have no frame to check.
        EXPECT_GE(pictures, 5u);
        EXPECT_GE(sounds, 3u);
        // The camera's stream description set the codec of the slot.
        KVideoEncPara v;
        KAudioEncPara a;
        ASSERT_EQ(d->getCodecInfo(0, 1, v, a), KRET_OK);
        EXPECT_EQ(v.encoder, 1);
        EXPECT_EQ(v.width, 320);
        EXPECT_EQ(v.height, 240);
        EXPECT_EQ(a.encoder, 33);
        // The fixture's device list holds a second reference until TearDown, so leaving the scope
        // would not end the session. It is closed here, before this round's camera goes away.
        d->disconnect();
    }
}

TEST_F(DriverLive, FlagsAskTheCameraOnlyForAChange)
{
    Cam cam;
    DeviceSetup setup;
    // Four streams over two channels make two per channel, so channel 1, stream 1 is slot 1 * 2 +
    // 1 = 3.
    setup.channels = 2;
    setup.streams = 4;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam, setup);
    EXPECT_EQ(d->enableMediaTransmit(1, 1, true), KRET_OK);
    EXPECT_TRUE(d->getStreamEnabled(3)) << "channel 1, stream 1 is slot 3";
    EXPECT_EQ(d->enableMediaTransmit(1, 1, true), KRET_NOTHING_TO_DO);
    EXPECT_EQ(d->enableMediaTransmit(1, 1, false), KRET_OK);
    EXPECT_EQ(d->enableMediaTransmit(1, 1, false), KRET_NOTHING_TO_DO);
    EXPECT_EQ(d->enableMediaTransmit(0, 0, false), KRET_NOTHING_TO_DO);
    const std::vector<Rec> recs = cam.records();
    // Of the five calls above only the first start and the first stop changed a flag, so the
    // camera took two requests.
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].cmd, kLiveStart);
    EXPECT_EQ(recs[0].channel, 1u);
    EXPECT_EQ(recs[0].stream, 1u);
    EXPECT_EQ(recs[1].cmd, 0x11001001u);

    // One past and one below each range of 0 to 1. Channel 0 with stream 2 would compute to slot
    // 2, a valid slot of channel 1, so a check of the slot number alone would let it through.
    for (auto cs : {std::make_pair(2, 0), std::make_pair(0, 2), std::make_pair(-1, 0), std::make_pair(0, -1)}) {
        SCOPED_TRACE(std::to_string(cs.first) + "/" + std::to_string(cs.second));
        EXPECT_EQ(d->enableMediaTransmit(cs.first, cs.second, true), KRET_INVALID_ARG);
    }
    EXPECT_EQ(cam.records().size(), 2u);
}

// The counts of a search answer: a camera claiming 256 channels and streams
// costs its records until it is used, then the buffer of the one stream
// watched.
TEST_F(DriverLive, AManyStreamCameraCostsItsRecordsUntilAStreamIsWatched)
{
    Cam cam;
    {
        // The count is the whole process's, and the first device starts what
        // every later one shares: one is made before counting, and several
        // are counted together so that what other threads allocate meanwhile
        // is shared out among them. One stream buffer alone is 2 MiB.
        VUKCDeviceImpl first(256, 256);
        const long long before = testsupport::heapInUse();
        constexpr int kIdle = 8;
        std::vector<std::unique_ptr<VUKCDeviceImpl>> idle;
        for (int i = 0; i < kIdle; ++i)
            idle.push_back(std::make_unique<VUKCDeviceImpl>(256, 256));
        // The bound is 1 KiB for each of the 256 streams. A single 2 MiB buffer made early in each
        // device would exceed it eightfold.
        EXPECT_LT((testsupport::heapInUse() - before) / kIdle, 256 * 1024);
    }
    DeviceSetup many;
    many.channels = 256;
    many.streams = 256;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam, many);
    // Taken after the login, so that the session's own memory is not charged to the stream.
    const long long loggedIn = testsupport::heapInUse();
    ASSERT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK);
    EXPECT_LT(testsupport::heapInUse() - loggedIn, DeviceAbstract::MainStreamBufferSize + 256 * 1024);
    EXPECT_EQ(d->enableMediaTransmit(0, 0, false), KRET_OK);
    // Measured from the same baseline as the start, so the stop must have given the stream buffer
    // back.
    EXPECT_LT(testsupport::heapInUse() - loggedIn, 256 * 1024);
}

TEST_F(DriverLive, RefusedStartLeavesTheFlagFalseAndNoBuffer)
{
    Cam cam({"--fault", "live_start={\"result\":106}"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    // The call reports KRET_OK although the camera refused; the refusal shows only in the flag,
    // the log and the missing buffer.
    EXPECT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK);
    EXPECT_FALSE(d->getStreamEnabled(0));
    EXPECT_TRUE(log.contains("Error: (vkdvipl) live start [127.0.0.1:0] err 106"));
    KFrameHeader f;
    EXPECT_EQ(d->getFrameSemaphore(0), nullptr);
    EXPECT_EQ(d->readFrame(0, 0, &f, 0), KRET_NO_BUFFER);
}

TEST_F(DriverLive, StopFreesTheBufferEvenWhenRefused)
{
    Cam cam({"--fault", "live_stop={\"result\":106}"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    ASSERT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK);
    // Waits for queued frames, so that the stop has a buffer in use to free.
    ASSERT_TRUE(waitFor([&] { return d->getFrameSemaphore(0)->count() >= 3; }));
    EXPECT_EQ(d->enableMediaTransmit(0, 0, false), KRET_OK);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) live stop [127.0.0.1:0] err 106"));
    EXPECT_FALSE(d->getStreamEnabled(0));
    EXPECT_EQ(d->getFrameSemaphore(0), nullptr);
    EXPECT_EQ(d->getStreamBuf(0), nullptr);
}

TEST_F(DriverLive, KeyFrameRequest)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    EXPECT_EQ(d->requestVideoIFrame(0, 1), KRET_OK);
    // With the session up, a negative index still gives KRET_NOT_CONNECTED here, where
    // enableMediaTransmit gives KRET_INVALID_ARG. Neither call reaches the camera, as the single
    // record below shows.
    EXPECT_EQ(d->requestVideoIFrame(0, -1), KRET_NOT_CONNECTED);
    EXPECT_EQ(d->requestVideoIFrame(-1, 0), KRET_NOT_CONNECTED);
    const std::vector<Rec> recs = cam.records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].cmd, kLiveIframe);
    EXPECT_EQ(recs[0].stream, 1u);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) handle="));
}

TEST_F(DriverLive, TalkAudioReachesTheCameraInOrder)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    ASSERT_EQ(d->startTalk(0), KRET_OK);
    std::vector<std::string> sent;
    for (int i = 0; i < 20; ++i) {
        // Each block repeats its own letter, 'A' to 'T', so a lost, doubled or swapped block shows
        // up in the comparison.
        std::string block(160, char('A' + i));
        sent.push_back(camtest::hexOf(block));
        ASSERT_EQ(d->sendTalkData(0, &block[0], int(block.size())), KRET_OK);
    }
    ASSERT_EQ(d->stopTalk(0), KRET_OK);
    // 22 is the talk start, the 20 blocks and the talk stop.
    ASSERT_TRUE(waitFor([&] { return cam.records().size() == 22; }));
    const std::vector<Rec> recs = cam.records();
    EXPECT_EQ(recs.front().cmd, 0x100A1000u);
    EXPECT_EQ(recs.back().cmd, 0x100A1001u);
    for (size_t i = 0; i < sent.size(); ++i) {
        // Record 0 is the talk start, so block i is record i + 1.
        EXPECT_EQ(recs[i + 1].cmd, 0x100A1002u);
        EXPECT_EQ(recs[i + 1].payload, sent[i]) << i;
    }
    char none = 0;
    EXPECT_EQ(d->sendTalkData(0, &none, 0), KRET_LIB_ERROR) << "nothing to send";
}

TEST_F(DriverLive, TalkRefusals)
{
    // Result 127 has an error of its own, KRET_DEVICE_BUSY; 114 below comes back as the general
    // KRET_LIB_ERROR and is told apart only by the log.
    Cam busy({"--fault", "talk_start={\"result\":127}"});
    EXPECT_EQ(connected(busy)->startTalk(0), KRET_DEVICE_BUSY);
    Cam timeout({"--fault", "talk_start={\"result\":114}"});
    EXPECT_EQ(connected(timeout)->startTalk(0), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) talk start err 114"));
    // Registered at a camera that is running but never connected, so the refusals below come from
    // the missing session.
    QSharedPointer<VUKCDeviceImpl> idle = device(busy.port());
    char data[4] = {};
    EXPECT_EQ(idle->sendTalkData(0, data, 4), KRET_NOT_CONNECTED);
    EXPECT_EQ(idle->enableMediaTransmit(0, 0, true), KRET_NOT_CONNECTED);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) handle is null"));
}

TEST_F(DriverLive, DescriptionThatDoesNotParseKeepsTheCodec)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    ASSERT_EQ(d->enableMediaTransmit(0, 0, true), KRET_OK);
    KVideoEncPara v;
    KAudioEncPara a;
    // The camera's own description must have arrived first, or there would be no codec for the bad
    // ones to leave unchanged.
    ASSERT_TRUE(waitFor([&] { return d->getCodecInfo(0, 0, v, a) == KRET_OK && v.encoder == 1; }));
    const char junk[] = "{\"VideoEnable\":";
    // Handed straight to the handler: JSON cut off after a key, its length without the terminating
    // zero. The next call claims 40 bytes behind a null pointer, which must not be read.
    d->handleLiveSdp(0, 0, reinterpret_cast<const uint8_t *>(junk), sizeof junk - 1);
    d->handleLiveSdp(0, 0, nullptr, 40);
    ASSERT_EQ(d->getCodecInfo(0, 0, v, a), KRET_OK);
    EXPECT_EQ(v.encoder, 1);
    EXPECT_EQ(v.width, 320);
}

} // namespace
