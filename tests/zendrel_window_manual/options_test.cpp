// The automatic options, the device type, the hot key of the factory reset
// and the settings and printer buttons of the title bar.
#include "manual_fixture.h"

#include "AppEvent.h"
#include "FrmSysSettings.h"
#include "PrinterDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

namespace {

// isVisibleTo asks whether a button would show if the window did, so the result does not depend on
// the window being on screen.
QStringList shownPrimaryButtons(FrmZendrel &w)
{
    QStringList names;
    for (QPushButton *b : FrmZendrelProbe::primaryButtons(w))
        if (b->isVisibleTo(&w))
            names << b->objectName();
    return names;
}

TEST_F(ManualTest, DeviceTypeLaysThePanelOutForItsRow)
{
    // Row 3 is the one "LAN+4G" selects. Columns 0 and 7 are expected to leave just buttons 0 and
    // 7 shown; the row is filled before the window exists.
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        AppConfig::TestItemMatrix[3][c] = c == 0 || c == 7 || c == 13;
    makeWindow();
    window->show();
    QSignalSpy layout(AppEvent::Instance(), &AppEvent::sig_adjustPrimaryTestItemLayout);
    auto *types = child<QComboBox>("comboDevType");
    EXPECT_EQ(types->currentIndex(), 0) << "the device type is not stored";
    // Kept to prove that going back to index 0 restores the same buttons.
    const QStringList lan = shownPrimaryButtons(*window);
    types->setCurrentText("LAN+4G");
    EXPECT_EQ(FrmZendrelProbe::devType(*window), 3);
    EXPECT_EQ(layout.count(), 1);
    const QVector<QPushButton *> &buttons = FrmZendrelProbe::primaryButtons(*window);
    ASSERT_GE(buttons.size(), 9);
    EXPECT_EQ(shownPrimaryButtons(*window), QStringList({buttons[0]->objectName(), buttons[7]->objectName()}));
    EXPECT_TRUE(child<QWidget>("groupBoxPtz")->isEnabled());
    types->setCurrentIndex(0);
    EXPECT_EQ(shownPrimaryButtons(*window), lan);
}

TEST_F(ManualTest, KeyOResetsTheCurrentCameraAtOnce)
{
    addCamera(4, "MAN-KEY-O", wintest::kDevPassword);
    makeWindow();
    window->show();
    window->activateWindow();
    // The key press is sent only once the window is active, and the wait ends the test if that
    // does not happen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    setCurrentDevice(registered("MAN-KEY-O", true));
    // Finding and connecting the camera may have sent commands; after this, the single one
    // expected can only come from the key.
    commands->clear();
    QTest::keyClick(window.get(), Qt::Key_O);
    const QList<SetupLog::Sent> sent = commands->sent();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].cmd, CMD_FULL_RECOVERY);
    EXPECT_EQ(sent[0].var1.toString(), "MAN-KEY-O");
}

TEST_F(ManualTest, SettingsButtonOpensTheDialogAndTheWindowFollowsAnAppliedRow)
{
    makeWindow();
    window->show();
    // Row 0 belongs to the device type a new window starts with. With its columns on, the 9
    // primary buttons show, a known start to count down from. The window is already built, so it
    // has to be told by the signal.
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        AppConfig::TestItemMatrix[0][c] = true;
    emit AppEvent::Instance()->sig_adjustPrimaryTestItemLayout();
    const int before = shownPrimaryButtons(*window).size();
    ASSERT_EQ(before, 9);
    QString title;
    int shownDuring = -1;
    // Queued before the click, because the modal dialog holds click() until it closes. An ASSERT
    // in the lambda leaves only the lambda; shownDuring then stays -1 and the check below fails.
    QTimer::singleShot(0, [&] {
        QWidget *frame = QApplication::activeModalWidget();
        auto *settings = frame ? frame->findChild<FrmSysSettings *>() : nullptr;
        ASSERT_NE(settings, nullptr);
        title = frame->windowTitle();
        settings->findChild<QCheckBox *>("cbLouderspeaker")->setChecked(false);
        settings->findChild<QCheckBox *>("cbMic")->setChecked(false);
        settings->findChild<QPushButton *>("btnApplyTest")->click();
        // Read after Apply and before Cancel: two boxes unticked, 9 - 2 = 7.
        shownDuring = shownPrimaryButtons(*window).size();
        settings->findChild<QPushButton *>("btnCancel")->click();
    });
    click("btnMenuSettings");
    EXPECT_EQ(title, "Settings");
    EXPECT_EQ(shownDuring, 7) << "the window follows while the dialog is open";
    EXPECT_FALSE(AppConfig::TestItemMatrix[0][0]);
    EXPECT_EQ(shownPrimaryButtons(*window).size(), 7) << "Cancel keeps what was applied";
}

TEST_F(ManualTest, PrinterButtonShowsTheLabelPrinter)
{
    makeWindow();
    window->show();
    PrinterDialog *printer = FrmZendrelProbe::printerDialog(*window);
    ASSERT_NE(printer, nullptr);
    // The dialog exists with the window but stays hidden until the button is clicked.
    EXPECT_FALSE(printer->isVisible());
    click("btnMenuPrinter");
    EXPECT_TRUE(waitUntil([&] { return printer->isVisible(); }, 5000));
    printer->close();
}

} // namespace
