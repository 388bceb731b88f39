// Starting and stopping the preview: a widget that cannot be bound (-1) or
// started (-2) rolls every widget back with one error line; the viewer limit
// reaches the window once per start; a null device or a camera without
// channels changes nothing, also not a playing preview.
#include "preview_fixture.h"

#include <QSignalSpy>

namespace {

using namespace previewtest;

// One way for a start to fail: which switch is thrown and the exact log line it must give.
struct SwitchCase
{
    const char *name;
    bool failInit, failStart;
    const char *line;
};

TEST_F(PreviewTest, AWidgetThatFailsRollsTheStartBack)
{
    const IPCHelper::Device cam = camera(2);
    for (const SwitchCase &c : {SwitchCase{"init fails", true, false, "Error (frmpv) start throw -1"},
                                SwitchCase{"start fails", false, true, "Error (frmpv) start throw -2"}}) {
        SCOPED_TRACE(c.name);
        // Each case counts its line from an empty log, so an earlier case cannot add to it.
        log.clear();
        MelvaneTestSwitch s;
        s.failInit = c.failInit;
        s.failStart = c.failStart;
        MelvaneTestSwitch::set(s);
        preview->start(cam);
        EXPECT_FALSE(preview->isPlaying());
        EXPECT_TRUE(widgets().isEmpty()) << "every widget released";
        EXPECT_EQ(log.count(QString::fromLatin1(c.line)), 1) << log.all().toStdString();
        EXPECT_FALSE(preview->isOpenStreamTimeout()) << "no widgets answer false";
        EXPECT_FALSE(preview->isStreamExceedMax());
        EXPECT_FALSE(preview->isReadStreamTimeout());
    }
    // The switch still holds the last case's failStart, which would make the next start fail too.
    MelvaneTestSwitch::clear();
    preview->start(cam);
    EXPECT_TRUE(preview->isPlaying()) << "a later start works";
    EXPECT_EQ(widgets().size(), 2);
}

TEST_F(PreviewTest, TwoViewerLimitNoticesGiveOneSignalPerStart)
{
    const IPCHelper::Device cam = camera(1);
    MelvaneTestSwitch s;
    // Both notices come from a single one-channel start, so a second signal could not be blamed on
    // another channel.
    s.connExceedMaxNotices = 2;
    s.streamFlags = true;
    MelvaneTestSwitch::set(s);
    // The spy is attached before the start so that an early signal is not missed.
    QSignalSpy limit(preview.get(), &FrmPreview::sig_connExceedMax);
    preview->start(cam);
    ASSERT_TRUE(preview->isPlaying());
    EXPECT_TRUE(limit.wait(5000));
    // wait() returns true only for a further emission, so 300 ms without one shows that the second
    // notice was held back.
    EXPECT_FALSE(limit.wait(300)) << "the second notice is not passed on";
    EXPECT_EQ(limit.count(), 1);
    EXPECT_TRUE(preview->isOpenStreamTimeout());
    EXPECT_TRUE(preview->isStreamExceedMax());
    EXPECT_TRUE(preview->isReadStreamTimeout());
    preview->stop();
    EXPECT_FALSE(preview->isStreamExceedMax());
    // Called directly, as a notice arriving after the stop would be; the count must stay at 1.
    preview->onConnExceedMax();
    EXPECT_EQ(limit.count(), 1) << "disarmed by stop";
    // The switch is still set, so this start brings two notices again and the count goes from 1 to
    // 2, not 3.
    preview->start(cam);
    EXPECT_TRUE(limit.wait(5000)) << "armed again by the next start";
    EXPECT_EQ(limit.count(), 2);
}

TEST_F(PreviewTest, ANullDeviceOrNoChannelLeavesAPlayingPreviewPlaying)
{
    const IPCHelper::Device cam = camera(1);
    preview->start(cam);
    ASSERT_TRUE(preview->isPlaying());
    ASSERT_TRUE(allShowPictures());
    // The null check has to come before the running widgets are released, or this call would end
    // the playing preview.
    preview->start(QSharedPointer<KNetDevice>());
    EXPECT_EQ(log.count(QStringLiteral("Warning (frmpv) dev is null")), 1);
    EXPECT_TRUE(preview->isPlaying());
    EXPECT_EQ(widgets().size(), 1);
    const quint64 before = widgets().first()->pictureCount();
    // At least three more pictures must arrive: from a count of 10 it has to reach 13.
    EXPECT_TRUE(waitUntil([&] { return widgets().first()->pictureCount() > before + 2; }, 10000)) << "still playing";

    QSharedPointer<KNetDevice> noChannel(new KNetDevice(KPROTO_VUKC, 0, 0));
    // Starts from the working camera's data and changes the channel count alone, so that nothing
    // else can be the reason for the refusal.
    KDevSrchUserData none = cam->getUserData();
    none.ChannelNum = 0;
    noChannel->setUserData(none);
    preview->start(noChannel);
    EXPECT_EQ(log.count(QStringLiteral("Warning (frmpv) channel count 0")), 1);
    EXPECT_TRUE(preview->isPlaying());
    preview->stop();
    EXPECT_FALSE(preview->isPlaying());
    EXPECT_TRUE(widgets().isEmpty());
}

} // namespace
