// The live preview shows the camera's own pictures: a grab of the picture
// on screen, scaled to the recording's 320x240, matches one frame of the
// recording that ffmpeg decodes on its own, and the picture moves on.
// The grabs are kept in the build tree for a person to look at.
#include "station_fixture.h"

#include "screen_grab.h"

namespace {

using namespace stationtest;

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
        // The preview's widget fits the whole picture in, keeping its shape.
        const QRect target = fittedRect(video->rect());
        return all.copy(target)
            .scaled(kRecWidth, kRecHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            .convertToFormat(QImage::Format_Grayscale8);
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
    const double match = closestFrame(greyBytes(first), frames);
    std::cout << "shown picture to the closest recorded frame: " << match << " grey levels" << std::endl;
    EXPECT_LE(match, kSameFrame);
    first.save(shotPath(QStringLiteral("station_preview_1.png")));

    // The screen itself shows the same at the video area's place.
    const QImage screen = grabScreen();
    ASSERT_FALSE(screen.isNull());
    screen.save(shotPath(QStringLiteral("station_preview_screen.png")));
    QWidget *area = child<QWidget>("verticalWidget");
    const QRect place(area->mapToGlobal(QPoint(0, 0)), area->size());
    EXPECT_LE(closestFrame(pictureAt(screen, fittedRect(place)), frames), kSameFrame);

    // The picture moves on: within 2 s a grab differs from the first and
    // still matches a frame of the recording.
    QImage later;
    EXPECT_TRUE(waitUntil(
        [&] {
            later = shownPicture();
            return !later.isNull() && meanDifference(greyBytes(later), greyBytes(first)) > 2.0;
        },
        2000));
    EXPECT_LE(closestFrame(greyBytes(later), frames), kSameFrame);
    later.save(shotPath(QStringLiteral("station_preview_2.png")));
    ASSERT_TRUE(click("btnExecute"));
}

} // namespace
