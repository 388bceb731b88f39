// Time sync, factory reset, label print and the lines of every camera control
// without a current camera: what the window sends for the current camera.
#include "ptz_holds.h"

#include "PrinterDialog.h"
#include "../support/stderr_capture.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

namespace {

using namespace manualtest;

TEST_F(ManualTest, WithoutACameraEachControlLogsItsLineAndSendsNothing)
{
    makeWindow();
    window->show();
    // Precondition of the whole test: a current camera would turn the clicks below into real
    // commands.
    ASSERT_FALSE(FrmZendrelProbe::currentDevice(*window));
    QSignalSpy printed(FrmZendrelProbe::printerDialog(*window), &PrinterDialog::signalPrint);
    struct Case
    {
        const char *button;
        const char *line;
    };
    const Case clicks[] = {
        {"btnPtzReset", "Error (frmzdr) ptz dev is null"},
        {"btnFocusLock", "Error (frmzdr) ptz dev is null"},
        {"btnAddPresetPos", "Error (frmzdr) ptz dev is null"},
        {"btnDelPresetPos", "Error (frmzdr) ptz dev is null"},
        {"btnCallPresetPos", "Error (frmzdr) ptz dev is null"},
        {"btnSyncTime", "Error (frmzdr) sync time dev is null"},
        {"btnFactoryReset", "Error (frmzdr) reset dev is null"},
        {"btnFormatTFCard", "Error (frmzdr) fmt sd dev is null"},
        {"btnPrint", "Error (frmzdr) print dev is null"},
    };
    // Each click must leave exactly one log line. The log is cleared first, so comparing with a
    // one-item list also catches a second line or one left by the control before.
    for (const Case &c : clicks) {
        log.clear();
        // Message boxes show up on stderr in this set-up, so empty output means that the click
        // opened none.
        const QString boxes = stderrDuring([&] { click(c.button); });
        EXPECT_EQ(log.lines(), QStringList{c.line}) << c.button;
        EXPECT_TRUE(boxes.isEmpty()) << boxes.toStdString();
    }
    for (const Hold &h : kHolds) {
        // Press and release are checked apart because they differ: the press logs an error, the
        // release only a warning from the stop path. Without the second clear the press line would
        // be counted with the release.
        auto *b = child<QAbstractButton>(h.button);
        log.clear();
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_EQ(log.lines(), QStringList{"Error (frmzdr) ptz dev is null"}) << h.button;
        log.clear();
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_EQ(log.lines(), QStringList{"Warning (frmzdr) stop ptz dev is null"}) << h.button;
    }
    // Checked once after both loops, so a command sent by any of the controls above fails here.
    EXPECT_TRUE(commands->sent().isEmpty());
    EXPECT_EQ(printed.count(), 0) << "nothing printed";
}

TEST_F(ManualTest, SyncTimeFactoryResetAndPrintForTheCurrentCamera)
{
    addCamera(3, "MAN-RESET-1", wintest::kDevPassword);
    makeWindow();
    window->show();
    const IPCHelper::Device device = registered("MAN-RESET-1", true);
    setCurrentDevice(device);

    click("btnSyncTime");
    click("btnFactoryReset");
    const QList<SetupLog::Sent> sent = commands->sent();
    // Stops the test here if the count is wrong, since the lines below index both entries.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].cmd, CMD_SYNC_TIME);
    EXPECT_EQ(sent[1].cmd, CMD_FULL_RECOVERY) << "no question first";
    // Both commands name the camera by its serial number in var1 and carry no further arguments.
    for (const SetupLog::Sent &s : sent) {
        EXPECT_EQ(s.var1.toString(), "MAN-RESET-1");
        EXPECT_FALSE(s.var2.isValid());
        EXPECT_FALSE(s.var3.isValid());
    }

    // The label carries the camera's identity; the dialog prints before the
    // click returns (here without a printer), and the test log says so.
    PrinterDialog *printer = FrmZendrelProbe::printerDialog(*window);
    // The spy has to exist before the click, because printing is over by the time click() returns.
    QSignalSpy printed(printer, &PrinterDialog::signalPrint);
    const QString boxes = stderrDuring([&] { click("btnPrint"); });
    EXPECT_EQ(printed.count(), 1);
    EXPECT_TRUE(boxes.contains("No Printer Detected")) << boxes.toStdString();
    // The label is compared with the device's own record, not with fixed texts, so it must follow
    // what the camera reported.
    const KDevSrchUserData record = device->getUserData();
    EXPECT_EQ(printer->labelInfo().serialNumber, "MAN-RESET-1");
    EXPECT_EQ(printer->labelInfo().mac, kTextString(record.MAC));
    EXPECT_EQ(printer->labelInfo().cloudId, kTextString(record.CloudID));
    EXPECT_TRUE(waitUntil([&] { return testLogHas("Print Label..."); }, 5000));
}

// Calls labelInfoOf() directly, with no window or camera. The QR code is the record's P2PQRCode
// when there is one and the cloud id otherwise, so a label has a code to scan in both cases.
TEST_F(ManualTest, LabelTakesTheCloudIdWhenTheCameraHasNoQrText)
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, "SN-LABEL");
    kSetText(r.CloudID, "CLOUD-9");
    kSetText(r.MAC, "aa:bb:cc:dd:ee:ff");
    LabelInfo info = FrmZendrel::labelInfoOf(r);
    EXPECT_EQ(info.cloudId, "CLOUD-9");
    EXPECT_EQ(info.qrCode, "CLOUD-9");
    EXPECT_EQ(info.serialNumber, "SN-LABEL");
    EXPECT_EQ(info.mac, "aa:bb:cc:dd:ee:ff");
    // Same record, now with a QR text: it replaces the cloud id in qrCode.
    kSetText(r.P2PQRCode, "qr://id/42");
    EXPECT_EQ(FrmZendrel::labelInfoOf(r).qrCode, "qr://id/42");
}

} // namespace
