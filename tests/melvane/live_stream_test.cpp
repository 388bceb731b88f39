// The live widget over a per-stream connection (stream transport 1) of the
// second camera protocol's library, scripted through its test control: the
// recording's frames injected as the library delivers them show the
// recording; garbage frames are dropped with counted log lines and the
// picture returns at the next key frame; a stream connection refused for the
// viewer limit sets the limit query and announces it.
#include "dorc_control.h"
#include "media_source.h"
#include "video_test_support.h"

#include <QSignalSpy>

#include <random>

using namespace melvanetest;

namespace {

class LiveStream : public MediaTest
{
protected:
    void SetUp() override
    {
        dorc_control::reset();
        MediaTest::SetUp();
        // per-stream connections (0x20) of the second protocol (0x10)
        device = cameraHandle(KPROTO_DORC, "MELV-STREAM-1", "10.9.8.7", 0x37, 34567, "admin", "cam pass");
        dorc_control::setConnectOutcome(1);
        ASSERT_EQ(device->connect(3, 0), KRET_OK);
        dorc_control::waitIdle();
        ASSERT_EQ(device->getConnectStatus(), KCS_CONNECTED);
        ASSERT_EQ(device->getStreamProtocol(), KTRANS_PER_STREAM);
    }
    void TearDown() override
    {
        device.clear();
        MediaTest::TearDown();
        dorc_control::reset();
    }

    // The stream connection the widget opened, once its media is switched on.
    void *openedStream()
    {
        void *handle = nullptr;
        waitUntil(
            [&] {
                for (const auto &c : dorc_control::calls("DORC_EnableMediaTransmit"))
                    if (!c.ints.empty() && c.ints[0] == 1)
                        handle = c.handle;
                return handle != nullptr;
            },
            10000);
        return handle;
    }

    void inject(void *handle, const uint8_t *data, size_t size, bool key)
    {
        dor_video_frame_s f{};
        f.length = uint32_t(size);
        f.codec = 1;
        f.width = 320;
        f.height = 240;
        f.framerate = 25;
        f.frame_type = key ? 0 : 1;
        f.pts = ++pts;
        ASSERT_TRUE(dorc_control::injectVideoFrame(handle, f, std::string(reinterpret_cast<const char *>(data), size),
                                                   dorc_control::userDataOf(handle)));
        dorc_control::waitIdle();
    }

    // The recording from its first key frame, count frames.
    void injectRecording(void *handle, size_t from, size_t count)
    {
        const auto &video = testcam::standardSource().video;
        for (size_t i = from; i < from + count; ++i)
            inject(handle, video[i % video.size()].data, video[i % video.size()].size, video[i % video.size()].key);
    }

    QSharedPointer<KNetDevice> device;
    uint64_t pts = 0;
};

TEST_F(LiveStream, GarbageFramesAreDroppedAndThePictureReturnsAtTheNextKeyFrame)
{
    const std::vector<StablePoint> points = stablePointsOfRecording();
    ASSERT_FALSE(points.empty());
    const auto &video = testcam::standardSource().video;
    ASSERT_TRUE(video[0].key);
    ASSERT_TRUE(video[50].key);
    MelvLog log;
    LiveVideoWidget w(KTRANS_PER_STREAM);
    setUpOneToOne(w);
    w.show();
    ASSERT_TRUE(w.init(device, 0, 1));
    ASSERT_TRUE(w.start());
    ASSERT_TRUE(w.playStart(0));
    void *handle = openedStream();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(device->getStreamStatus(0, 0), KCS_CONNECTED);

    injectRecording(handle, 0, 10);
    ASSERT_TRUE(waitUntil([&] { return w.pictureCount() >= 8; }, 10000)) << w.pictureCount();
    EXPECT_GE(matchingPoints(w.grab().toImage(), points), int(points.size() * 95 / 100));
    EXPECT_EQ(w.droppedFrames(), 0u);

    // Random bytes, random bytes behind a start code, a key frame cut short.
    std::mt19937 random(7);
    std::string noise(3000, '\0');
    for (char &c : noise)
        c = char(random());
    std::string coded = std::string("\0\0\0\1\x65", 5) + noise;
    inject(handle, reinterpret_cast<const uint8_t *>(noise.data()), noise.size(), false);
    inject(handle, reinterpret_cast<const uint8_t *>(coded.data()), coded.size(), true);
    inject(handle, video[0].data, video[0].size / 3, true);
    injectRecording(handle, 12, 5); // frames that refer to what went wrong
    ASSERT_TRUE(waitUntil([&] { return w.droppedFrames() >= 3; }, 10000)) << w.droppedFrames();
    EXPECT_GE(log.count(QStringLiteral("frame dropped")), 1);
    EXPECT_LE(log.count(QStringLiteral("frame dropped")), 4) << "counted, not one line per frame";

    const quint64 before = w.pictureCount();
    injectRecording(handle, 50, 10);
    ASSERT_TRUE(waitUntil([&] { return w.pictureCount() >= before + 8; }, 10000)) << w.pictureCount() - before;
    EXPECT_GE(matchingPoints(w.grab().toImage(), points), int(points.size() * 95 / 100));
    w.stop(true);
    EXPECT_TRUE(waitUntil([] { return !dorc_control::calls("DORC_Disconnect").empty(); }, 10000))
        << "the stream connection is closed";
}

TEST_F(LiveStream, OversizedFramesAreDroppedUnread)
{
    MelvLog log;
    LiveVideoWidget w(KTRANS_PER_STREAM);
    setUpOneToOne(w);
    VideoPara vp = w.getVideoPara();
    vp.maxFrameBytes = 1024;
    w.setVideoPara(vp);
    ASSERT_TRUE(w.init(device, 0, 1) && w.start() && w.playStart(0));
    void *handle = openedStream();
    ASSERT_NE(handle, nullptr);
    const auto &video = testcam::standardSource().video;
    ASSERT_GT(video[0].size, 1024u);
    inject(handle, video[0].data, video[0].size, true);
    ASSERT_TRUE(waitUntil([&] { return w.droppedFrames() >= 1; }, 10000));
    EXPECT_EQ(w.pictureCount(), 0u);
    EXPECT_TRUE(waitUntil([&] { return log.count(QStringLiteral("frame dropped (frame too large)")) == 1; }, 5000));
    w.stop(true);
}

TEST_F(LiveStream, AStreamRefusedForTheViewerLimitIsAnnounced)
{
    LiveVideoWidget w(KTRANS_PER_STREAM);
    setUpOneToOne(w, 1500);
    QSignalSpy limit(&w, &AbstractVideoWidget::sig_connExceedMax);
    ASSERT_TRUE(w.init(device, 0, 1));
    ASSERT_TRUE(w.start());
    dorc_control::setConnectOutcome(3);
    ASSERT_TRUE(w.playStart(0));
    EXPECT_TRUE(limit.wait(10000));
    EXPECT_TRUE(w.isStreamExceedMax());
    EXPECT_EQ(dorc_control::calls("DORC_EnableMediaTransmit").size(), 0u) << "no media on a refused stream";
    EXPECT_TRUE(waitUntil([&] { return w.isOpenStreamTimeout(); }, 10000));
    EXPECT_EQ(w.pictureCount(), 0u);
    w.stop(true);
}

} // namespace
