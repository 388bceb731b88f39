// The live widget over the real device SDK against a test camera process
// (stream transport 4): the pictures are the recording's, stop ends the
// camera's live stream, a refused live start ends in the open time-out and a
// camera that stops answering in the read time-out.
#include "Melvane.h"
#include "MelvaneRuntime.h"
#include "camera.h"
#include "video_test_support.h"
#include "../support/worker_threads_end.h"

#include <QSignalSpy>

#include <signal.h>

using namespace melvanetest;

namespace {

constexpr unsigned kLiveStart = 0x11001000, kLiveStop = 0x11001001;
const char *const kPassword = "live pass 7";

class LiveVukp : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        char tmpl[] = "/tmp/melv-rec-XXXXXX";
        // mkstemp fills in the X's in place, hence the writable array, and returns an open
        // descriptor. Only the unique, empty file is needed here, for the camera to record its
        // commands in.
        close(mkstemp(tmpl));
        recordPath = tmpl;
    }
    void TearDown() override
    {
        // Otherwise the fixture would hold the handle until its destructor, after the base class
        // has torn down.
        device.clear();
        MediaTest::TearDown();
        unlink(recordPath.c_str());
    }

    // Address, serial and password have to match those in connect(), and a test calls this first
    // so that there is a camera to answer. The caller owns the result and keeps it for as long as
    // it needs the camera.
    std::unique_ptr<ipctest::Camera> camera(std::vector<std::string> extra = {})
    {
        ipctest::CameraSetup s;
        s.address = "127.0.0.31";
        s.serial = "MELV-LIVE-1";
        s.password = kPassword;
        // Appended after the test's own arguments: a "--fault" pair becomes four arguments ending
        // in the record path.
        extra.insert(extra.end(), {"--record", recordPath});
        s.extra = extra;
        std::unique_ptr<ipctest::Camera> c(new ipctest::Camera(s));
        EXPECT_TRUE(c->ready());
        return c;
    }

    void connect()
    {
        // A failed ASSERT in here leaves only this helper; the calling test carries on.
        device = cameraHandle(KPROTO_VUKC, "MELV-LIVE-1", "127.0.0.31", 0x80, 9101, "admin", kPassword);
        ASSERT_EQ(device->connect(5, 0), KRET_OK);
        ASSERT_EQ(device->getStreamProtocol(), KTRANS_VUKP);
    }

    bool play(LiveVideoWidget &w)
    {
        w.show();
        // The order matters: start() refuses an unbound widget and playStart() one that is not
        // running. The chain stops at the first refusal.
        return w.init(device, 0, 1) && w.start() && w.playStart(0);
    }

    std::string recordPath;
    QSharedPointer<KNetDevice> device;
};

TEST_F(LiveVukp, PicturesAreTheRecordingAndStopEndsTheLiveStream)
{
    const std::vector<StablePoint> points = stablePointsOfRecording();
    ASSERT_GE(points.size(), 200u) << "the test pattern has large still areas";
    auto cam = camera();
    connect();
    LiveVideoWidget w(KTRANS_VUKP);
    setUpOneToOne(w);
    ASSERT_TRUE(play(w));
    ASSERT_TRUE(waitUntil([&] { return w.pictureCount() >= 10; }, 15000)) << w.pictureCount();
    const QImage shot = w.grab().toImage();
    ASSERT_EQ(shot.size(), QSize(320, 240));
    // Whole-number arithmetic: of 200 points at least 190 have to match, which leaves room for a
    // few pixels that differ.
    EXPECT_GE(matchingPoints(shot, points), int(points.size() * 95 / 100)) << "of " << points.size();
    EXPECT_FALSE(w.isOpenStreamTimeout());
    EXPECT_FALSE(w.isReadStreamTimeout());
    EXPECT_FALSE(w.isStreamExceedMax());
    EXPECT_EQ(w.droppedFrames(), 0u);
    // Exactly one, so a repeated live start would fail too.
    EXPECT_EQ(ipctest::recordedCommands(recordPath, kLiveStart), 1);

    w.playStop(true);
    w.stop(true);
    EXPECT_TRUE(waitUntil([&] { return ipctest::recordedCommands(recordPath, kLiveStop) == 1; }, 10000));
    // Taken after the camera has recorded the stop, so a picture that still arrives later shows up
    // as a difference below.
    const quint64 pictures = w.pictureCount();
    // The blanked widget shows its background again.
    EXPECT_EQ(w.grab().toImage().pixel(160, 120), qRgb(0, 0, 0));
    EXPECT_EQ(w.pictureCount(), pictures) << "no pictures after the stop";
}

TEST_F(LiveVukp, ARefusedLiveStartEndsInTheOpenTimeOut)
{
    // Only the live start is answered with an error; the login in connect() still has to succeed.
    auto cam = camera({"--fault", "live_start={\"result\":106}"});
    connect();
    LiveVideoWidget w(KTRANS_VUKP);
    setUpOneToOne(w, 1500);
    ASSERT_TRUE(play(w));
    // Play has just succeeded although the camera refuses the stream: the refusal is not reported
    // at once but appears when the open time-out runs out.
    EXPECT_FALSE(w.isOpenStreamTimeout()) << "not before the time-out";
    EXPECT_TRUE(waitUntil([&] { return w.isOpenStreamTimeout(); }, 10000));
    EXPECT_EQ(w.pictureCount(), 0u);
    EXPECT_FALSE(w.isStreamExceedMax());
    EXPECT_FALSE(w.isReadStreamTimeout()) << "no pictures came";
    w.stop(true);
}

TEST_F(LiveVukp, ACameraThatStopsAnsweringEndsInTheReadTimeOut)
{
    auto cam = camera();
    connect();
    LiveVideoWidget w(KTRANS_VUKP);
    setUpOneToOne(w, 3000, 1000);
    ASSERT_TRUE(play(w));
    ASSERT_TRUE(waitUntil([&] { return w.pictureCount() >= 3; }, 15000));
    EXPECT_FALSE(w.isReadStreamTimeout());
    // A stopped process keeps its sockets open, so the widget meets silence and not a closed
    // connection, which is the case the read time-out is for.
    ASSERT_EQ(kill(cam->pid(), SIGSTOP), 0);
    EXPECT_TRUE(waitUntil([&] { return w.isReadStreamTimeout(); }, 10000));
    EXPECT_FALSE(w.isOpenStreamTimeout()) << "pictures had come";
    // The camera runs again before the stop, so that it can answer what the widget still sends.
    kill(cam->pid(), SIGCONT);
    w.stop(true);
}

TEST_F(LiveVukp, InitAndPlayStartRefuseWhatTheyCannotShow)
{
    LiveVideoWidget w(KTRANS_VUKP);
    EXPECT_FALSE(w.init(QSharedPointer<KNetDevice>(), 0, 1));
    QSharedPointer<KNetDevice> d(new KNetDevice(KPROTO_VUKC, 2, 4));
    KDevSrchUserData r;
    r.ChannelNum = 2;
    r.StreamCount = 4;
    d->setUserData(r);
    // The channels are 0 and 1, so 2 is the first one out of range.
    EXPECT_FALSE(w.init(d, 2, 1)) << "no such channel";
    EXPECT_FALSE(w.init(d, 0, 0)) << "no stream allowed";
    // The refused init() calls above must not have left the widget bound.
    EXPECT_FALSE(w.start()) << "not bound";
    // The last argument is a mask of streams: 2 is binary 10, which allows stream 1 and not stream
    // 0. The playStart() calls below depend on it.
    ASSERT_TRUE(w.init(d, 1, 2));
    EXPECT_FALSE(w.playStart(1)) << "not running";
    ASSERT_TRUE(w.start());
    EXPECT_FALSE(w.playStart(0)) << "stream 0 is not in the mask";
    // Accepted although this handle was never connected: playStart() takes the request and does
    // not wait for a stream.
    EXPECT_TRUE(w.playStart(1));
    w.stop(true);
    // Takes the library down for the whole process, so it comes last. A new widget can still be
    // bound, but not started.
    Melvane::release();
    LiveVideoWidget after(KTRANS_VUKP);
    ASSERT_TRUE(after.init(d, 0, 1));
    EXPECT_FALSE(after.start()) << "the library is down";
}

// Release joins every reading thread, and a reader lets go of its device
// before it counts out: once the library is down no thread of it is left and
// nothing of it holds the camera.
TEST_F(LiveVukp, ReleaseJoinsTheReadersAndTheyHoldNoDevice)
{
    const auto readers = [] { return testsupport::threadsNamed({QLatin1String(melvane::kReaderThreadName)}); };
    QSharedPointer<KNetDevice> d(new KNetDevice(KPROTO_VUKC, 2, 4));
    KDevSrchUserData r;
    r.ChannelNum = 1;
    r.StreamCount = 1;
    d->setUserData(r);
    // Watches the handle without keeping it alive.
    const QWeakPointer<KNetDevice> weak = d;
    for (int round = 0; round < 3; ++round) {
        auto w = std::make_unique<LiveVideoWidget>(KTRANS_VUKP);
        ASSERT_TRUE(w->init(d, 0, 1) && w->start() && w->playStart(0));
        // Destroyed straight after playStart() and without a stop(), so a reader may still be busy
        // opening its stream.
        w.reset();
    }
    // The test gives up its own reference first; whatever keeps the handle alive after the release
    // is then someone else's.
    d.clear();
    Melvane::release();
    // Checked once, without waitUntil: the readers have to be gone by the time release() returns,
    // not some time later.
    EXPECT_TRUE(weak.isNull()) << "a reader still holds the camera";
    EXPECT_EQ(readers(), 0) << "a reading thread outlived the library";
}

} // namespace
