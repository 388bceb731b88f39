// The device session: which camera is under test, how it is started, watched
// and given up; the manual way's search, device table and double click.
#include "FrmZendrel.h"
#include "ui_FrmZendrel.h"

#include "AppEvent.h"
#include "FrmPreview.h"
#include "IPCCommands.h"
#include "IPCEvent.h"
#include "IPCHelper.h"
#include "IPCSearchWorker.h"
#include "KText.h"
#include "LabelInfo.h"
#include "Logger.h"
#include "PrinterDialog.h"
#include "QUIHelper.h"

#include <QTableWidgetItem>

// Takes one camera at a time through connection check, preview and set-up commands, with two ways
// in that meet in startTestDevice. In the automatic way btnExecute opens a session, and
// slot_testIpcTimeout then keeps the current camera while it is healthy, or logs why it is given
// up and takes the next one. In the manual way a search fills the device table and a double click
// starts the chosen camera. The ways share currentDevice, set only once a start has succeeded,
// while isRunning marks the automatic session alone. Searches and camera commands are handed to
// workers, so their results arrive later.
LOGGING_CATEGORY("main")

namespace {

// The slot is found by its name at run time, so a misspelt one still compiles. Queued calls run in
// the order they are made, which on_btnSearch_clicked relies on.
void invokeSearchWorker(const char *slot)
{
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), slot, Qt::QueuedConnection);
}

// The camera is named by serial number, not by pointer. Values that are not given travel as
// invalid QVariants.
void sendSetup(SetupCommand cmd, const QString &serial, const QVariant &v2 = QVariant(),
               const QVariant &v3 = QVariant())
{
    emit IPCEvent::Instance()->sig_sendCommand2(cmd, serial, v2, v3);
}

} // namespace

void FrmZendrel::on_btnExecute_clicked()
{
    // The property, not the button text, holds the state. It reads as false until first set, so
    // the first click starts a session.
    if (!ui->btnExecute->property("hasExecute").toBool()) {
        // Checked before anything changes: after a refusal the button, the log and the settings
        // stay as they were.
        if (!checkTestParam())
            return;
        ui->btnExecute->setText(tr("Stop"));
        ui->btnExecute->setProperty("hasExecute", true);
        clearTestLog();
        resetTestButtons();
        startTestSession();
        setConfigWidgetsEnabled(false);
    } else {
        ui->btnExecute->setText(tr("Execute"));
        ui->btnExecute->setProperty("hasExecute", false);
        stopTestSession();
        setConfigWidgetsEnabled(true);
    }
}

// Locks the network interface, the login and the primary settings for the length of an automatic
// session; each start needs its matching stop to unlock them.
void FrmZendrel::setConfigWidgetsEnabled(bool enabled)
{
    ui->comboNetIterface->setEnabled(enabled);
    ui->btnDevLogin->setEnabled(enabled);
    ui->grpBoxPrimaryConfig->setEnabled(enabled);
}

void FrmZendrel::startTestSession()
{
    currentDevice.clear();
    // Must be set before the timers start, since slot_testIpcTimeout returns at once without it.
    isRunning = true;
    showBusy();
    invokeSearchWorker("doStartSrchTimer");
    testTimer->start();
    // The tick already runs during the busy time: the first camera can be
    // taken at once.
    QTimer::singleShot(4000, this, [this] {
        // Harmless if the session was stopped within the 4 seconds: isRunning is false then, and
        // only the window is enabled again. If a camera was already taken, this just checks its
        // state.
        slot_testIpcTimeout();
        enableUi();
    });
}

void FrmZendrel::stopTestSession()
{
    // Cleared first, so that a late slot_testIpcTimeout cannot pick another camera while the
    // session is being taken down.
    isRunning = false;
    if (preview) {
        preview->clearOsd();
        if (preview->isPlaying())
            preview->stop();
    }
    if (autoTestTimer->isActive())
        autoTestTimer->stop();
    testTimer->stop();
    IPCHelper::clearTestStates();
    currentDevice.clear();
}

void FrmZendrel::slot_testIpcTimeout()
{
    if (!isRunning)
        return;
    if (currentDevice) {
        if (!isCurrentDeviceLost())
            return;
        // The reason is read from the preview's state, so it is logged before that stream is
        // stopped.
        reportNextDevice(currentDevice);
        if (preview && preview->isPlaying())
            preview->stop();
    }
    handleTestIpc();
}

// The current camera is given up when its connection went, the viewer limit
// refused its stream, its video stopped, or its preview never played (a
// failed start, or an open that timed out without the viewer limit).
bool FrmZendrel::isCurrentDeviceLost() const
{
    // Expects a current camera; slot_testIpcTimeout has checked that. The connection comes first
    // because without a preview it is the only sign there is.
    if (IPCHelper::getDeviceConnectStatus(currentDevice) != KCS_CONNECTED)
        return true;
    if (!preview)
        return false;
    const bool openTimeout = preview->isOpenStreamTimeout();
    if (openTimeout && preview->isStreamExceedMax())
        return true;
    if (preview->isReadStreamTimeout())
        return true;
    // A connected camera whose preview has stopped for whatever reason counts as lost too. It is
    // kept only while the preview plays with neither an open nor a read timeout.
    return !preview->isPlaying() || openTimeout;
}

void FrmZendrel::handleTestIpc()
{
    const IPCHelper::Device next = IPCHelper::nextDeviceToTest();
    // Having no camera does not end the session: isRunning stays true, and the next
    // slot_testIpcTimeout looks again.
    if (!next) {
        showConnStatus(tr("No Device Detected"));
        currentDevice.clear();
        if (autoTestTimer->isActive())
            autoTestTimer->stop();
        return;
    }
    // Repeated for each camera, as the stored paths and options may differ from those at the
    // start. A failure asks for the end of the whole session, not just of this camera.
    if (!checkTestParam()) {
        emit IPCEvent::Instance()->sig_exitTest();
        LOG_WARNING("(frmzdr) test param invalid");
        return;
    }
    if (!startTestDevice(next)) {
        // A failed start leaves currentDevice as it was, so the camera given up before would still
        // count as current. Once cleared, the next slot_testIpcTimeout goes straight to choosing a
        // camera.
        currentDevice.clear();
        if (autoTestTimer->isActive())
            autoTestTimer->stop();
        reportNextDevice(next);
    }
}

// Returns false only if the camera is not connected. By then the automatic test and the old
// preview are already stopped, but currentDevice is untouched and left to the caller. The device
// must not be null.
bool FrmZendrel::startTestDevice(const QSharedPointer<KNetDevice> &device)
{
    const KDevSrchUserData record = device->getUserData();
    const QString serial = kTextString(record.SerialNo);
    if (autoTestTimer->isActive())
        autoTestTimer->stop();
    if (preview && preview->isPlaying())
        preview->stop();
    if (IPCHelper::getDeviceConnectStatus(device) != KCS_CONNECTED)
        return false;
    // The label printer holds the camera under test only.
    if (printerDialog) {
        LabelInfo label;
        label.cloudId = kTextString(record.CloudID);
        const QString qr = kTextString(record.P2PQRCode);
        // A camera without a QR text gets its cloud ID as the code: an empty P2PQRCode with
        // CloudID "abc" prints "abc".
        label.qrCode = qr.isEmpty() ? label.cloudId : qr;
        label.serialNumber = serial;
        label.mac = kTextString(record.MAC);
        printerDialog->setLabelInfo(label);
    }
    if (preview)
        preview->start(device);
    if (AppConfig::VideoQualityHigh) {
        // The serial is captured by value, so the command still goes to this camera if another one
        // becomes current within the 500 ms.
        QTimer::singleShot(500, this, [serial] { sendSetup(CMD_SET_VIDEO_QUALITY_HIGH, serial); });
    }
    // Called directly, ahead of the commands below, so this camera's block is open before they are
    // sent.
    slot_printTestLog(serial, 0, tr("Open Video Stream"));
    ui->lEditVersion->setText(kTextString(record.SoftwareVersion));
    if (AppConfig::EnableVersionCheck)
        sendSetup(CMD_CHECK_VERSION, serial, AppConfig::ComparedVersion);
    // The combo box index is cast as it is, so the order of the entries must match the values of
    // IPCNetSupport.
    sendSetup(CMD_CHECK_DEV_TYPE, serial, QVariant::fromValue(IPCNetSupport(devType)));
    sendSetup(CMD_GET_SD_CARD_INFO, serial);
    const bool importing = AppConfig::EnableImportConfig || AppConfig::EnableImportCustom;
    if (importing) {
        ImportFilePara para;
        para.importConfig = AppConfig::EnableImportConfig;
        para.importCustom = AppConfig::EnableImportCustom;
        para.configFile = AppConfig::ConfigFile;
        para.customFile = AppConfig::CustomFile;
        sendSetup(CMD_IMPORT_FILE, serial, QVariant::fromValue(para));
    }
    // Set after the last way to fail and before the automatic test starts, so whatever that start
    // runs sees the new camera.
    currentDevice = device;
    // With an import on, the automatic test is not started here, so it does not begin alongside
    // the import just requested.
    if (!importing)
        slot_startAutoTest();
    return true;
}

// Looks only at whether the path of each enabled import is filled in, not at the file. If both are
// missing, only the config file is named.
bool FrmZendrel::checkTestParam()
{
    QString missing;
    if (AppConfig::EnableImportConfig && AppConfig::ConfigFile.isEmpty())
        missing = tr("ConfigFileEmpty");
    else if (AppConfig::EnableImportCustom && AppConfig::CustomFile.isEmpty())
        missing = tr("CustomFileEmpty");
    if (missing.isEmpty())
        return true;
    QUIHelper::showMessageBoxWarning(tr("Alert"), missing, 0, true);
    return false;
}

// Why the camera is given up, in its test log.
void FrmZendrel::reportNextDevice(const QSharedPointer<KNetDevice> &device)
{
    if (!device)
        return;
    const QString serial = kTextString(device->getUserData().SerialNo);
    const KChannelStatus status = IPCHelper::getDeviceConnectStatus(device);
    QString reason;
    if (status == KCS_CONNECTED) {
        // A connected camera that is given up has lost its video or was refused by the viewer
        // limit. The limit is named only if the open also timed out; a preview that never started
        // reads as VideoLost.
        const bool limit = preview && preview->isOpenStreamTimeout() && preview->isStreamExceedMax();
        reason = limit ? tr("The number of viewers exceeds the maximum limit") : tr("VideoLost");
    } else {
        reason = channelStatusText(status);
    }
    slot_printTestLog(serial, 1, tr("%1, Ready To Test Next Device").arg(reason));
}

void FrmZendrel::reportConnectFailure(const QSharedPointer<KNetDevice> &device)
{
    const QString serial = kTextString(device->getUserData().SerialNo);
    const QString status = channelStatusText(IPCHelper::getDeviceConnectStatus(device));
    // Queued, so the row is written after the running handler has returned. The slot is matched by
    // name and argument types; changing its signature means changing these calls as well.
    QMetaObject::invokeMethod(this, "slot_printTestLog", Qt::QueuedConnection, Q_ARG(QString, serial),
                              Q_ARG(int, 1), Q_ARG(QString, tr("%1, Please Confirm The Device Connection").arg(status)));
}

// Takes the serial alone, because there is no device object left to ask for a status.
void FrmZendrel::reportDeviceLost(const QString &serial)
{
    QMetaObject::invokeMethod(this, "slot_printTestLog", Qt::QueuedConnection, Q_ARG(QString, serial),
                              Q_ARG(int, 1), Q_ARG(QString, tr("Device Lost, Please Confirm The Device Connection")));
}

void FrmZendrel::slot_printConnStatus2Screen(QString text)
{
    showConnStatus(text);
}

// The "connStatus" item of the preview's on-screen display: red, centred.
void FrmZendrel::showConnStatus(const QString &text)
{
    // Without a preview the text is dropped; it is not kept for later.
    if (!preview)
        return;
    OsdInfo osd;
    osd.name = QStringLiteral("connStatus");
    osd.visible = true;
    osd.fontSize = AppConfig::FontSize + 10;
    osd.text = text;
    osd.color = QColor(QStringLiteral("#FF0000"));
    osd.point = QPoint(0, 0);
    osd.format = 0;
    osd.position = 4;
    preview->setOsd(osd);
}

void FrmZendrel::slot_handleTestExit()
{
    // The handler below is a toggle: without this check, a request arriving after the stop would
    // start a new session.
    if (!isRunning)
        return;
    // Emits the signal instead of calling click(), which does nothing on a disabled button. The
    // stop thus runs whatever state the button is in.
    emit ui->btnExecute->clicked();
    QUIHelper::showTipBox2(tr("Tips"), tr("Exit this test, Please check the parameter!"), false, true, 5);
}

void FrmZendrel::slot_errorPopup(QString text)
{
    QUIHelper::showMessageBoxWarning(tr("Alert"), text, 0, true);
}

void FrmZendrel::on_btnSearch_clicked()
{
    clearTestLog();
    resetTestButtons();
    if (preview)
        preview->stop();
    if (autoTestTimer->isActive())
        autoTestTimer->stop();
    ui->tableWidget->setRowCount(0);
    showBusy();
    // The periodic search pauses so that the single one runs by itself. It resumes after 3.5
    // seconds, once the table is filled.
    invokeSearchWorker("doStopSrchTimer");
    invokeSearchWorker("doLanSearchOnce");
    // Precise: a coarse timer may end the search up to 5% early.
    QTimer::singleShot(3500, Qt::PreciseTimer, this, [this] {
        slot_updateIpcTableWidget();
        enableUi();
        invokeSearchWorker("doStartSrchTimer");
    });
}

void FrmZendrel::slot_updateIpcTableWidget()
{
    QList<IPCHelper::Device> devices = IPCHelper::getDevicesByRunTime();
    // Null entries go before the rows are counted, so row and list index stay equal: three entries
    // with one null give two rows.
    devices.removeAll(IPCHelper::Device());
    ui->tableWidget->setRowCount(devices.size());
    for (int i = 0; i < devices.size(); ++i) {
        const KDevSrchUserData record = devices[i]->getUserData();
        ui->tableWidget->setItem(i, 0, new QTableWidgetItem(QStringLiteral("%1").arg(i + 1)));
        ui->tableWidget->setItem(i, 1, new QTableWidgetItem(kTextString(record.Address)));
        // Column 2 is the key of the row: a double click reads the serial back from here to find
        // the camera.
        ui->tableWidget->setItem(i, 2, new QTableWidgetItem(kTextString(record.SerialNo)));
        ui->tableWidget->setItem(i, 3, new QTableWidgetItem(kTextString(record.CloudID)));
    }
}

void FrmZendrel::on_tableWidget_itemDoubleClicked(QTableWidgetItem *item)
{
    // A null item, or one no longer in a table, becomes row -1 and is turned away below.
    const int row = item && item->tableWidget() ? item->row() : -1;
    if (row < 0 || row >= ui->tableWidget->rowCount()) {
        LOG_ERROR("(frmzdr) invalid row %d", row);
        return;
    }
    const QTableWidgetItem *serialItem = ui->tableWidget->item(row, 2);
    const QString serial = serialItem ? serialItem->text() : QString();
    // Looked up by serial and not by row, since the device list may have changed after the table
    // was filled.
    const IPCHelper::Device device = IPCHelper::getDevice(serial);
    if (device) {
        if (preview)
            preview->stop();
        clearTestLog();
        resetTestButtons();
        // No report is needed for a missing file, as checkTestParam has already told the operator.
        if (!checkTestParam())
            LOG_WARNING("(frmzdr) test param invalid");
        else if (!startTestDevice(device))
            reportConnectFailure(device);
        return;
    }
    LOG_WARNING("(frmzdr) %s lost", qUtf8Printable(kLogText(serial, 64)));
    // The old results go here too, so they are not taken for those of the missing camera. The
    // queued report arrives after this clearing and stays visible.
    clearTestLog();
    resetTestButtons();
    if (preview)
        preview->stop();
    reportDeviceLost(serial);
}

// Offers one way at a time: Execute for the automatic session, or Search and the device table for
// the manual one. It only switches the controls; a running session or preview goes on.
void FrmZendrel::setAutoPreviewLayout(bool autoPreview)
{
    ui->btnExecute->setEnabled(autoPreview);
    ui->btnSearch->setVisible(!autoPreview);
    ui->btnSearch->setEnabled(!autoPreview);
    ui->tableWidget->setVisible(!autoPreview);
    ui->tableWidget->setEnabled(!autoPreview);
}
