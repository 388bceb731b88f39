// The preview's pictures: a two-channel camera as a main picture with a
// third-size one in the top-left corner, swapped by a double-click on the
// small one (the stream queries still follow channel 0), full screen by a
// double-click on the main one and left with Esc, the corner restored by a
// resize; a three-channel camera's small pictures ignore double-clicks.
#include "preview_fixture.h"

#include <signal.h>

namespace {

using namespace previewtest;

QSize thirdOf(const QSize &s)
{
    return QSize(qRound(s.width() / 3.0), qRound(s.height() / 3.0));
}

TEST_F(PreviewTest, TwoChannelsShowAMainAndASmallPictureThatSwap)
{
    const IPCHelper::Device cam = camera(2);
    ASSERT_TRUE(cam);
    ASSERT_EQ(cam->getChannelCount(), 2);
    preview->start(cam);
    ASSERT_TRUE(preview->isPlaying());
    QList<LiveVideoWidget *> ws = widgets();
    ASSERT_EQ(ws.size(), 2);
    EXPECT_EQ(ws[0]->geometry(), QRect(QPoint(0, 0), preview->size()));
    EXPECT_EQ(ws[1]->geometry(), QRect(QPoint(0, 0), thirdOf(preview->size())));
    ASSERT_TRUE(allShowPictures());

    doubleClick(ws[1]);
    EXPECT_EQ(ws[1]->geometry(), QRect(QPoint(0, 0), preview->size())) << "channel 1 is the main picture";
    EXPECT_EQ(ws[0]->geometry(), QRect(QPoint(0, 0), thirdOf(preview->size())));
    EXPECT_FALSE(preview->isFullScreen());
    doubleClick(ws[0]);
    EXPECT_EQ(ws[0]->geometry(), QRect(QPoint(0, 0), preview->size())) << "swapped back";
    doubleClick(ws[1]);

    // The queries answer for channel 0, now the small picture: it alone
    // notices a silent camera at once.
    VideoPara patient = ws[1]->getVideoPara();
    patient.readTimeoutMs = 600000;
    ws[1]->setVideoPara(patient);
    EXPECT_FALSE(preview->isReadStreamTimeout());
    ASSERT_EQ(kill(cameras[0]->pid(), SIGSTOP), 0);
    EXPECT_TRUE(waitUntil([&] { return preview->isReadStreamTimeout(); }, 10000));
    EXPECT_TRUE(ws[0]->isReadStreamTimeout());
    EXPECT_FALSE(ws[1]->isReadStreamTimeout());
    EXPECT_FALSE(preview->isOpenStreamTimeout());
    EXPECT_FALSE(preview->isStreamExceedMax());
    kill(cameras[0]->pid(), SIGCONT);
}

TEST_F(PreviewTest, TheMainPictureTogglesFullScreenAndEscLeavesIt)
{
    preview->start(camera(2));
    QList<LiveVideoWidget *> ws = widgets();
    ASSERT_EQ(ws.size(), 2);
    doubleClick(ws[0]);
    EXPECT_TRUE(preview->isFullScreen());
    EXPECT_TRUE(AppConfig::PreviewFullScreen);
    EXPECT_EQ(ws[0]->size(), preview->size());
    QTest::keyClick(ws[0], Qt::Key_Escape);
    EXPECT_FALSE(preview->isFullScreen());
    EXPECT_FALSE(AppConfig::PreviewFullScreen);
    doubleClick(ws[0]);
    EXPECT_TRUE(preview->isFullScreen());
    doubleClick(ws[0]);
    EXPECT_FALSE(preview->isFullScreen());
    EXPECT_FALSE(AppConfig::PreviewFullScreen);
}

TEST_F(PreviewTest, AResizePutsTheSmallPictureBackInTheCorner)
{
    preview->start(camera(2));
    QList<LiveVideoWidget *> ws = widgets();
    ASSERT_EQ(ws.size(), 2);
    // Dragged with the left button inside the main picture.
    QTest::mousePress(ws[1], Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(90, 70), ws[1]->mapToGlobal(QPoint(90, 70)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ws[1], &move);
    QTest::mouseRelease(ws[1], Qt::LeftButton, Qt::NoModifier, QPoint(90, 70));
    EXPECT_EQ(ws[1]->pos(), QPoint(80, 60)) << "moved by the drag";
    preview->resize(900, 600);
    EXPECT_EQ(ws[0]->geometry(), QRect(0, 0, 900, 600));
    EXPECT_EQ(ws[1]->geometry(), QRect(QPoint(0, 0), thirdOf(QSize(900, 600))));
}

TEST_F(PreviewTest, ThreeChannelsSmallPicturesIgnoreDoubleClicksAndResizes)
{
    preview->start(camera(3));
    QList<LiveVideoWidget *> ws = widgets();
    ASSERT_EQ(ws.size(), 3);
    const QRect small(QPoint(0, 0), thirdOf(preview->size()));
    EXPECT_EQ(ws[1]->geometry(), small);
    EXPECT_EQ(ws[2]->geometry(), small);
    ASSERT_TRUE(allShowPictures());
    doubleClick(ws[1]);
    doubleClick(ws[2]);
    EXPECT_EQ(ws[0]->geometry(), QRect(QPoint(0, 0), preview->size()));
    EXPECT_EQ(ws[1]->geometry(), small);
    EXPECT_FALSE(preview->isFullScreen());
    ws[2]->move(40, 30);
    preview->resize(750, 500);
    EXPECT_EQ(ws[0]->size(), QSize(750, 500));
    EXPECT_EQ(ws[1]->geometry(), small) << "not moved, not resized";
    EXPECT_EQ(ws[2]->pos(), QPoint(40, 30));
}

} // namespace
