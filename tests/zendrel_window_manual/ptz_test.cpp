// PTZ, lens and preset controls, time sync, factory reset and label print:
// what the window sends for the current camera, what the camera takes, and
// the lines without a camera.
#include "manual_fixture.h"

#include "PrinterDialog.h"
#include "../support/stderr_capture.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTest>

namespace {

const int kSpeed = 128;

// The press-and-hold controls and the command each press sends.
const struct Hold
{
    const char *button;
    int cmd;
} kHolds[] = {
    {"btnPtzUp", 1},         {"btnPtzDown", 2},         {"btnPtzLeft", 3},        {"btnPtzRight", 4},
    {"btnZoomIncrease", 11}, {"btnZoomDecrease", 12}, {"btnFocusIncrease", 10}, {"btnFocusDecrease", 9},
};

QList<PtzAtCamera> sentPtz(SetupLog &log, const QString &serial)
{
    QList<PtzAtCamera> out;
    for (const SetupLog::Sent &s : log.sent(CMD_PTZ_CONTROL)) {
        EXPECT_EQ(s.var1.toString(), serial);
        EXPECT_FALSE(s.var3.isValid());
        const DevPtzPara p = s.var2.value<DevPtzPara>();
        out << PtzAtCamera{p.cmd, p.speed, p.value};
    }
    return out;
}

TEST_F(ManualTest, PtzCommandsReachTheCameraInOrder)
{
    addCamera(2, "MAN-PTZ-1", wintest::kDevPassword);
    makeWindow();
    window->show();
    setCurrentDevice(registered("MAN-PTZ-1", true));

    QList<PtzAtCamera> expected;
    for (const Hold &h : kHolds) {
        auto *b = child<QAbstractButton>(h.button);
        QTest::mousePress(b, Qt::LeftButton);
        QTest::mouseRelease(b, Qt::LeftButton);
        expected << PtzAtCamera{h.cmd, kSpeed, 0} << PtzAtCamera{0, kSpeed, 0};
    }
    click("btnPtzReset");
    click("btnFocusLock");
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
    for (int i = 0; i < presets.size(); ++i) {
        EXPECT_EQ(atCamera[expected.size() + i].cmd, presets[i].cmd);
        EXPECT_EQ(atCamera[expected.size() + i].preset, presets[i].preset);
    }
}

TEST_F(ManualTest, WithoutACameraEachControlLogsItsLineAndSendsNothing)
{
    makeWindow();
    window->show();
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
    for (const Case &c : clicks) {
        log.clear();
        const QString boxes = stderrDuring([&] { click(c.button); });
        EXPECT_EQ(log.lines(), QStringList{c.line}) << c.button;
        EXPECT_TRUE(boxes.isEmpty()) << boxes.toStdString();
    }
    for (const Hold &h : kHolds) {
        auto *b = child<QAbstractButton>(h.button);
        log.clear();
        QTest::mousePress(b, Qt::LeftButton);
        EXPECT_EQ(log.lines(), QStringList{"Error (frmzdr) ptz dev is null"}) << h.button;
        log.clear();
        QTest::mouseRelease(b, Qt::LeftButton);
        EXPECT_EQ(log.lines(), QStringList{"Warning (frmzdr) stop ptz dev is null"}) << h.button;
    }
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
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].cmd, CMD_SYNC_TIME);
    EXPECT_EQ(sent[1].cmd, CMD_FULL_RECOVERY) << "no question first";
    for (const SetupLog::Sent &s : sent) {
        EXPECT_EQ(s.var1.toString(), "MAN-RESET-1");
        EXPECT_FALSE(s.var2.isValid());
        EXPECT_FALSE(s.var3.isValid());
    }

    // The label carries the camera's identity; the dialog prints before the
    // click returns (here without a printer), and the test log says so.
    PrinterDialog *printer = FrmZendrelProbe::printerDialog(*window);
    QSignalSpy printed(printer, &PrinterDialog::signalPrint);
    const QString boxes = stderrDuring([&] { click("btnPrint"); });
    EXPECT_EQ(printed.count(), 1);
    EXPECT_TRUE(boxes.contains("No Printer Detected")) << boxes.toStdString();
    const KDevSrchUserData record = device->getUserData();
    EXPECT_EQ(printer->labelInfo().serialNumber, "MAN-RESET-1");
    EXPECT_EQ(printer->labelInfo().mac, kTextString(record.MAC));
    EXPECT_EQ(printer->labelInfo().cloudId, kTextString(record.CloudID));
    EXPECT_TRUE(waitUntil([&] { return testLogHas("Print Label..."); }, 5000));
}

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
    kSetText(r.P2PQRCode, "qr://id/42");
    EXPECT_EQ(FrmZendrel::labelInfoOf(r).qrCode, "qr://id/42");
}

} // namespace
