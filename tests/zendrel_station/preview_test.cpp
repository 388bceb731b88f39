// The live preview shows the camera's own pictures: a grab of the picture
// on screen, scaled to the recording's 320x240, matches one frame of the
// recording that ffmpeg decodes on its own, and the picture moves on.
// The grabs are kept in the build tree for a person to look at.
#include "station_fixture.h"

#include "tool_output.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>
#include <limits>

namespace {

using namespace stationtest;

constexpr int kWidth = 320, kHeight = 240;
// Mean difference, in grey levels of 255, between the shown picture and the
// closest frame of the recording: scaling twice and colour conversion.
constexpr double kSameFrame = 12.0;

// Every frame of the recording, 320x240, turned grey as the grabs are.
std::vector<QByteArray> recordingFrames()
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-i", QStringLiteral(TESTPATTERN_PATH),
                                       "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_TRUE(p.waitForFinished(60000)) << "ffmpeg must be installed";
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QByteArray all = p.readAllStandardOutput();
    std::vector<QByteArray> frames;
    const int bytes = kWidth * kHeight * 3;
    for (int at = 0; at + bytes <= all.size(); at += bytes) {
        const QImage rgb(reinterpret_cast<const uchar *>(all.constData()) + at, kWidth, kHeight, kWidth * 3,
                         QImage::Format_RGB888);
        const QImage grey = rgb.convertToFormat(QImage::Format_Grayscale8);
        QByteArray frame;
        for (int y = 0; y < kHeight; ++y)
            frame.append(reinterpret_cast<const char *>(grey.constScanLine(y)), kWidth);
        frames.push_back(frame);
    }
    return frames;
}

double meanDifference(const QImage &grey, const QByteArray &frame)
{
    long long sum = 0;
    for (int y = 0; y < kHeight; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < kWidth; ++x)
            sum += std::abs(int(row[x]) - int(uchar(frame[y * kWidth + x])));
    }
    return double(sum) / (kWidth * kHeight);
}

class PreviewTest : public StationTest
{
protected:
    // The picture as the widget shows it, scaled to the recording's size, grey.
    QImage shownPicture()
    {
        auto *video = preview()->findChildren<LiveVideoWidget *>().value(0);
        if (!video)
            return QImage();
        const QImage all = video->grab().toImage();
        // Where the widget paints it: as recorded (mode 0), fitted keeping
        // its shape, or stretched over the widget (mode 2).
        const int mode = video->getWidgetPara().scaleMode;
        const QSize recorded(kWidth, kHeight);
        QRect target(QPoint(0, 0), mode == 0 ? recorded : recorded.scaled(video->size(), Qt::KeepAspectRatio));
        target.moveCenter(video->rect().center());
        if (mode == 2)
            target = video->rect();
        return all.copy(target).scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_Grayscale8);
    }

    static double closest(const QImage &grey, const std::vector<QByteArray> &frames)
    {
        double best = std::numeric_limits<double>::max();
        for (const QByteArray &f : frames)
            best = std::min(best, meanDifference(grey, f));
        return best;
    }

    static QString shot(const char *name)
    {
        const QString dir = QStringLiteral(SCREENSHOT_DIR);
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + QLatin1String(name);
    }
};

TEST_F(PreviewTest, ThePreviewShowsTheCamerasPicturesAndTheyMove)
{
    const std::vector<QByteArray> frames = recordingFrames();
    ASSERT_EQ(frames.size(), 100u) << "4 s at 25 frames a second";
    setAutoPreview(true);
    ASSERT_TRUE(allConnected()) << "every camera logs in";
    ASSERT_TRUE(click("btnExecute"));
    ASSERT_TRUE(waitUntil([&] { return current() == QString::fromStdString(cameraFarm().camera(0).serial); }, 30000));
    ASSERT_TRUE(picturesShown(10));

    const QImage first = shownPicture();
    ASSERT_FALSE(first.isNull());
    const double match = closest(first, frames);
    std::cout << "shown picture to the closest recorded frame: " << match << " grey levels" << std::endl;
    EXPECT_LE(match, kSameFrame);
    first.save(shot("station_preview_1.png"));
    QGuiApplication::primaryScreen()->grabWindow(0).save(shot("station_preview_screen.png"));

    // The picture moves on: within 2 s a grab differs from the first and
    // still matches a frame of the recording.
    QImage later;
    EXPECT_TRUE(waitUntil(
        [&] {
            later = shownPicture();
            return !later.isNull() && meanDifference(later, QByteArray(reinterpret_cast<const char *>(first.constBits()),
                                                                       int(first.sizeInBytes()))) > 2.0;
        },
        2000));
    EXPECT_LE(closest(later, frames), kSameFrame);
    later.save(shot("station_preview_2.png"));
    ASSERT_TRUE(click("btnExecute"));
}

} // namespace
