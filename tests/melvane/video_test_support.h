#pragma once
// Shared parts of the media library tests: a widget set up to show pictures
// one to one, the colours of the test camera's recording at the points that
// keep their colour in every frame (decoded by Debian's ffmpeg), and the
// library's log lines.
#include "KNetSdk.h"
#include "KText.h"
#include "LiveVideoWidget.h"
#include "Melvane.h"
#include "ipc_test_env.h"
#include "MemoryAppender.h"
#include "ipc_test_support.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace melvanetest {

using ipctest::waitUntil;

struct StablePoint
{
    QPoint at;
    QRgb colour;
};

// Points of the 320x240 recording whose colour stays within 2 per channel
// over all its frames, every 8th pixel, away from the edges.
inline std::vector<StablePoint> stablePointsOfRecording()
{
    QTemporaryDir dir;
    const QString raw = dir.filePath(QStringLiteral("frames.rgb"));
    QProcess ff;
    ff.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                         QStringLiteral(ZD_SOURCE_DIR "/tools/testcam/media/testpattern.h264"),
                                         QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                         QStringLiteral("rgb24"), raw});
    if (!ff.waitForFinished(60000) || ff.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg (Debian package ffmpeg) could not decode the recording: "
                      << ff.readAllStandardError().toStdString();
        return {};
    }
    QFile f(raw);
    f.open(QIODevice::ReadOnly);
    const QByteArray all = f.readAll();
    const int w = 320, h = 240, frameBytes = w * h * 3;
    const int frames = all.size() / frameBytes;
    EXPECT_GE(frames, 100);
    std::vector<StablePoint> out;
    auto px = [&](int n, int x, int y) {
        const uchar *p = reinterpret_cast<const uchar *>(all.constData()) + n * frameBytes + (y * w + x) * 3;
        return qRgb(p[0], p[1], p[2]);
    };
    for (int y = 8; y < h - 8; y += 8)
        for (int x = 8; x < w - 8; x += 8) {
            const QRgb first = px(0, x, y);
            bool stable = true;
            for (int n = 1; n < frames && stable; ++n) {
                const QRgb c = px(n, x, y);
                stable = qAbs(qRed(c) - qRed(first)) <= 2 && qAbs(qGreen(c) - qGreen(first)) <= 2 &&
                         qAbs(qBlue(c) - qBlue(first)) <= 2;
            }
            if (stable)
                out.push_back({QPoint(x, y), first});
        }
    return out;
}

// How many of the stable points a picture shows within the tolerance.
inline int matchingPoints(const QImage &picture, const std::vector<StablePoint> &points, int tolerance = 24)
{
    int n = 0;
    for (const StablePoint &p : points) {
        const QRgb c = picture.pixel(p.at);
        n += qAbs(qRed(c) - qRed(p.colour)) <= tolerance && qAbs(qGreen(c) - qGreen(p.colour)) <= tolerance &&
                     qAbs(qBlue(c) - qBlue(p.colour)) <= tolerance
                 ? 1
                 : 0;
    }
    return n;
}

// A widget of the recording's size showing pictures one to one.
inline void setUpOneToOne(LiveVideoWidget &w, int openTimeoutMs = 3000, int readTimeoutMs = 1500)
{
    w.resize(320, 240);
    WidgetPara wp = w.getWidgetPara();
    wp.scaleMode = 0;
    wp.showStreamInfo = false;
    w.setWidgetPara(wp);
    VideoPara vp = w.getVideoPara();
    vp.openTimeoutMs = openTimeoutMs;
    vp.readTimeoutMs = readTimeoutMs;
    w.setVideoPara(vp);
}

// The media library's log lines ("melv") while it lives.
class MelvLog
{
public:
    MelvLog() { cuteLogger->registerCategoryAppender(QStringLiteral("melv"), &log); }
    ~MelvLog() { cuteLogger->removeAppender(&log); }
    QStringList lines() const { return log.lines(); }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &l : log.lines())
            n += l.contains(text) ? 1 : 0;
        return n;
    }

private:
    MemoryAppender log;
};

// A handle of a one-channel, two-stream camera with its search record.
inline QSharedPointer<KNetDevice> cameraHandle(KLanP2PCmdProto proto, const char *serial, const char *address,
                                              int protocolSet, int port, const char *user, const char *password)
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, QString::fromLatin1(serial));
    kSetText(r.Address, QString::fromLatin1(address));
    r.NetProtocolSet = protocolSet;
    r.VUKPVersion = 0x20002;
    r.ChannelNum = 1;
    r.StreamCount = 2;
    r.StreamNumPerChannel = 2;
    r.CmdProto = proto;
    QSharedPointer<KNetDevice> d(new KNetDevice(proto, 1, 2));
    d->setUserData(r);
    d->setParam(QString::fromLatin1(address), port);
    d->setUserName(QString::fromLatin1(user));
    d->setPassword(QString::fromLatin1(password));
    return d;
}

// The device SDK and the media library up for each test.
class MediaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(ipctest::netnsProblem(), std::string());
        ASSERT_EQ(KNetSdk::Instance()->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 4), KRET_OK);
        ASSERT_TRUE(Melvane::init());
    }
    void TearDown() override
    {
        Melvane::release();
        KNetSdk::Instance()->release();
    }
};

} // namespace melvanetest
