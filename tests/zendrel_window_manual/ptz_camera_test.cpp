// PTZ, lens and preset controls against a test camera through the real
// set-up worker: what the camera takes, in order.
#include "ptz_holds.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QTest>

namespace {

using namespace manualtest;

TEST_F(ManualTest, PtzCommandsReachTheCameraInOrder)
{
    addCamera(2, "MAN-PTZ-1", wintest::kDevPassword);
    makeWindow();
    window->show();
    setCurrentDevice(registered("MAN-PTZ-1", true));

    // Holds the moves and stops alone. The presets stay in a list of their own, because the camera
    // side is compared with them less strictly.
    QList<PtzAtCamera> expected;
    for (const Hold &h : kHolds) {
        auto *b = child<QAbstractButton>(h.button);
        // The press sends the move and the release sends command 0 at the same speed, so each hold
        // adds two entries: btnPtzUp gives {1, 128, 0} and then {0, 128, 0}.
        QTest::mousePress(b, Qt::LeftButton);
        QTest::mouseRelease(b, Qt::LeftButton);
        expected << PtzAtCamera{h.cmd, kSpeed, 0} << PtzAtCamera{0, kSpeed, 0};
    }
    click("btnPtzReset");
    click("btnFocusLock");
    // The list index counts from 0 and the preset number from 1: index 0 is sent as 1, index 4 as
    // 5 and index 255 as 256.
    child<QComboBox>("comboAddPresetPos")->setCurrentIndex(0);
    click("btnAddPresetPos");
    child<QComboBox>("comboDelPresetPos")->setCurrentIndex(4);
    click("btnDelPresetPos");
    auto *call = child<QComboBox>("comboCallPresetPos");
    ASSERT_EQ(call->count(), 256);
    call->setCurrentIndex(255);
    EXPECT_EQ(call->currentText(), "256");
    click("btnCallPresetPos");
    expected << PtzAtCamera{15, kSpeed, 0} << PtzAtCamera{14, kSpeed, 0};
    const QList<PtzAtCamera> presets = {{16, kSpeed, 1}, {17, kSpeed, 5}, {18, kSpeed, 256}};

    EXPECT_EQ(sentPtz(*commands, "MAN-PTZ-1"), expected + presets);
    // The camera takes the moves with their speed and the presets by number.
    ASSERT_TRUE(waitUntil([&] { return ptzAtCamera(0).size() == expected.size() + presets.size(); }, 20000))
        << ptzAtCamera(0).size();
    QList<PtzAtCamera> atCamera = ptzAtCamera(0);
    EXPECT_EQ(atCamera.mid(0, expected.size()), expected);
    // Only command and preset number are compared here; the speed the camera reports for a preset
    // is left open.
    for (int i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(atCamera[expected.size() + i].cmd, presets[i].cmd);
        EXPECT_EQ(atCamera[expected.size() + i].preset, presets[i].preset);
    }
}

} // namespace
