// The live widget for a camera reached by RTSP (stream transport 2): the
// first address of the camera's handle, with its login, played from
// GStreamer's RTSP server; the login never reaches the log.
#include "video_test_support.h"

#include <QProcess>

using namespace melvanetest;

namespace {

const char *const kUser = "viewer";
// The colon and the at sign are the characters that delimit a login inside an RTSP address, so
// this password plays only if the login is kept apart from the address's own syntax. The word
// "secret" in it is what both tests search the log for.
const char *const kPassword = "rtsp:secret@7";

class LiveRtsp : public MediaTest
{
protected:
    void SetUp() override
    {
        MediaTest::SetUp();
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(ZD_SOURCE_DIR "/tests/melvane/rtsp_camera.py"), QStringLiteral("18554"),
                      QString::fromLatin1(kUser), QString::fromLatin1(kPassword)});
        // Also ends when the process exits, so a server that cannot start fails the comparison
        // below with an empty line at once instead of after 20 seconds.
        ASSERT_TRUE(waitUntil([&] { return server.canReadLine() || server.state() == QProcess::NotRunning; }, 20000));
        ASSERT_EQ(server.readLine().trimmed(), QByteArray("ready"))
            << "the RTSP camera needs gir1.2-gst-rtsp-server-1.0 and gstreamer1.0-plugins-ugly";
    }
    void TearDown() override
    {
        MediaTest::TearDown();
        server.terminate();
        server.waitForFinished(10000);
    }

    QSharedPointer<KNetDevice> device(const char *password)
    {
        QSharedPointer<KNetDevice> d =
            cameraHandle(KPROTO_ONVIF, "MELV-RTSP-1", "127.0.0.1", 0x04, 80, kUser, password);
        // This is a copy, so the changed port has to be set back, and before connect().
        KDevSrchUserData r = d->getUserData();
        r.RTSPPort = 18554;
        d->setUserData(r);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(d->connect(3, 0), KRET_OK);
        EXPECT_EQ(d->getStreamProtocol(), KTRANS_RTSP);
        return d;
    }

    QProcess server;
};

TEST_F(LiveRtsp, TheCameraPlaysFromItsFirstAddress)
{
    MelvLog log;
    LiveVideoWidget w(KTRANS_RTSP);
    setUpOneToOne(w, 8000);
    w.show();
    ASSERT_TRUE(w.init(device(kPassword), 0, 1) && w.start() && w.playStart(0));
    ASSERT_TRUE(waitUntil([&] { return w.pictureCount() >= 10; }, 20000)) << w.pictureCount();
    const QImage shot = w.grab().toImage();
    // Colour bars: white at the left, blue at the right of the top part.
    const QRgb left = shot.pixel(20, 60), right = shot.pixel(300, 60);
    EXPECT_GT(qRed(left), 150);
    EXPECT_GT(qGreen(left), 150);
    EXPECT_GT(qBlue(left), 150);
    EXPECT_LT(qRed(right), 80);
    EXPECT_GT(qBlue(right), 150);
    EXPECT_FALSE(w.isOpenStreamTimeout());
    // Stopping first means that lines logged while the stream closes are searched as well.
    w.stop(true);
    for (const QString &l : log.lines())
        EXPECT_FALSE(l.contains(QLatin1String("secret"))) << l.toStdString();
}

TEST_F(LiveRtsp, AWrongLoginEndsInTheOpenTimeOutAndIsNotLogged)
{
    MelvLog log;
    LiveVideoWidget w(KTRANS_RTSP);
    setUpOneToOne(w, 1500);
    // All three calls succeed even with the wrong password; the refusal shows only later, through
    // the time-out flag and the log.
    ASSERT_TRUE(w.init(device("wrong:secret"), 0, 1) && w.start() && w.playStart(0));
    EXPECT_TRUE(waitUntil([&] { return w.isOpenStreamTimeout(); }, 10000));
    // Waiting for this line proves that the failed open was logged, so the search below has
    // something to look at.
    EXPECT_TRUE(waitUntil([&] { return log.count(QStringLiteral("rtsp open 127.0.0.1:18554 failed")) >= 1; }, 10000));
    w.stop(true);
    for (const QString &l : log.lines())
        EXPECT_FALSE(l.contains(QLatin1String("secret"))) << l.toStdString();
}

} // namespace
