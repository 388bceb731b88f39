// Manual controls: PTZ, lens, presets, time sync, SD format, factory reset,
// label print, device login, package files and the automatic options.
#include "FrmZendrel.h"
#include "ui_FrmZendrel.h"

#include "AppEvent.h"
#include "FileChooser.h"
#include "FrmClass.h"
#include "FrmDevLogin.h"
#include "IPCEvent.h"
#include "IPCHelper.h"
#include "KText.h"
#include "LabelInfo.h"
#include "Logger.h"
#include "PrinterDialog.h"
#include "QUIHelper.h"

LOGGING_CATEGORY("main")

namespace {

// Every PTZ, lens and preset command goes out at this speed.
constexpr int kPtzSpeed = 128;

// Package kinds of the import settings and of the worker's check results.
enum PackageFile : int { ConfigPackage = 0, CustomPackage = 1 };

void sendSetup(SetupCommand cmd, const QVariant &var1, const QVariant &var2 = QVariant(),
               const QVariant &var3 = QVariant())
{
    emit IPCEvent::Instance()->sig_sendCommand2(cmd, var1, var2, var3);
}

void sendPtz(const QString &serial, KPtzCommand cmd, int value)
{
    DevPtzPara para;
    para.cmd = cmd;
    para.speed = kPtzSpeed;
    para.value = value;
    sendSetup(CMD_PTZ_CONTROL, serial, QVariant::fromValue(para));
}

// With both imports on, the two stored packages are checked against each other.
void checkStoredPackagesTogether()
{
    if (!AppConfig::EnableImportConfig || !AppConfig::EnableImportCustom || AppConfig::ConfigFile.isEmpty() ||
        AppConfig::CustomFile.isEmpty())
        return;
    ImportFilePara para;
    para.importConfig = true;
    para.importCustom = true;
    para.configFile = AppConfig::ConfigFile;
    para.customFile = AppConfig::CustomFile;
    sendSetup(CMD_CHECK_IMPORT_FILE, QVariant::fromValue(para));
}

} // namespace

LabelInfo FrmZendrel::labelInfoOf(const KDevSrchUserData &record)
{
    LabelInfo info;
    info.cloudId = kTextString(record.CloudID);
    const QString qr = kTextString(record.P2PQRCode);
    info.qrCode = qr.isEmpty() ? info.cloudId : qr;
    info.serialNumber = kTextString(record.SerialNo);
    info.mac = kTextString(record.MAC);
    return info;
}

// Without a current camera a control only logs `nullText` as an error.
bool FrmZendrel::haveCurrentDevice(const char *nullText) const
{
    if (currentDevice)
        return true;
    LOG_ERROR("(frmzdr) %s", nullText);
    return false;
}

void FrmZendrel::sendPtzCommand(KPtzCommand cmd, int value)
{
    if (!haveCurrentDevice("ptz dev is null"))
        return;
    sendPtz(currentDevice->serialNumber(), cmd, value);
}

// A release ends the motion also when its press found no camera.
void FrmZendrel::stopPtzMotion()
{
    if (!currentDevice) {
        LOG_WARNING("(frmzdr) stop ptz dev is null");
        return;
    }
    sendPtz(currentDevice->serialNumber(), KPTZ_STOP, 0);
}

void FrmZendrel::on_btnPtzUp_pressed()
{
    sendPtzCommand(KPTZ_UP);
}

void FrmZendrel::on_btnPtzUp_released()
{
    stopPtzMotion();
}

void FrmZendrel::on_btnPtzDown_pressed()
{
    sendPtzCommand(KPTZ_DOWN);
}

void FrmZendrel::on_btnPtzDown_released()
{
    stopPtzMotion();
}

void FrmZendrel::on_btnPtzLeft_pressed()
{
    sendPtzCommand(KPTZ_LEFT);
}

void FrmZendrel::on_btnPtzLeft_released()
{
    stopPtzMotion();
}

void FrmZendrel::on_btnPtzRight_pressed()
{
    sendPtzCommand(KPTZ_RIGHT);
}

void FrmZendrel::on_btnPtzRight_released()
{
    stopPtzMotion();
}

void FrmZendrel::on_btnPtzReset_clicked()
{
    sendPtzCommand(KPTZ_RESET);
}

// The preset boxes hold "1" to "256": preset number = entry + 1.
void FrmZendrel::on_btnAddPresetPos_clicked()
{
    sendPtzCommand(KPTZ_PRESET_ADD, ui->comboAddPresetPos->currentIndex() + 1);
}

void FrmZendrel::on_btnDelPresetPos_clicked()
{
    sendPtzCommand(KPTZ_PRESET_DEL, ui->comboDelPresetPos->currentIndex() + 1);
}

void FrmZendrel::on_btnCallPresetPos_clicked()
{
    sendPtzCommand(KPTZ_PRESET_CALL, ui->comboCallPresetPos->currentIndex() + 1);
}

void FrmZendrel::on_btnFocusIncrease_pressed()
{
    sendPtzCommand(KPTZ_FOCUS_FAR);
}

void FrmZendrel::on_btnFocusDecrease_pressed()
{
    sendPtzCommand(KPTZ_FOCUS_NEAR);
}

void FrmZendrel::on_btnZoomIncrease_pressed()
{
    sendPtzCommand(KPTZ_ZOOM_TELE);
}

void FrmZendrel::on_btnZoomDecrease_pressed()
{
    sendPtzCommand(KPTZ_ZOOM_WIDE);
}

void FrmZendrel::on_btnFocusIncrease_released()
{
    stopPtzMotion();
}

void FrmZendrel::on_btnFocusDecrease_released()
{
    stopPtzMotion();
}

void FrmZendrel::on_btnZoomIncrease_released()
{
    stopPtzMotion();
}

void FrmZendrel::on_btnZoomDecrease_released()
{
    stopPtzMotion();
}

void FrmZendrel::on_btnFocusLock_clicked()
{
    sendPtzCommand(KPTZ_FOCUS_LOCK);
}

void FrmZendrel::on_btnSyncTime_clicked()
{
    if (!haveCurrentDevice("sync time dev is null"))
        return;
    sendSetup(CMD_SYNC_TIME, currentDevice->serialNumber());
}

void FrmZendrel::on_btnFormatTFCard_clicked()
{
    if (!haveCurrentDevice("fmt sd dev is null"))
        return;
    requestTFCardFormat(currentDevice->serialNumber());
}

// No question first: the operator's key or click is the confirmation.
void FrmZendrel::on_btnFactoryReset_clicked()
{
    if (!haveCurrentDevice("reset dev is null"))
        return;
    sendSetup(CMD_FULL_RECOVERY, currentDevice->serialNumber());
}

// The dialog prints before signalPrint returns.
void FrmZendrel::on_btnPrint_clicked()
{
    if (!haveCurrentDevice("print dev is null"))
        return;
    const KDevSrchUserData record = currentDevice->getUserData();
    printerDialog->setLabelInfo(labelInfoOf(record));
    emit printerDialog->signalPrint();
    const QString serial = kTextString(record.SerialNo);
    printTestLogQueued(serial, 0, tr("Print Label..."));
    // A code left off the label is the operator's to know, not only the log file's.
    for (const QString &leftOff : printerDialog->codesLeftOff())
        printTestLogQueued(serial, 2, leftOff);
}

// The new login lasts for this run: it is never written to a settings file
// nor logged. Cameras of stream protocol 1 log in with a pair of their own,
// which the general pair must not replace.
void FrmZendrel::on_btnDevLogin_clicked()
{
    FrmClass<FrmDevLogin> frm(this);
    QUIWidgetData data;
    data.title = tr("Device Login");
    frm.setWidgetData(data);
    if (frm.exec() != 1)
        return;
    const QHash<QString, IPCHelper::Device> devices = IPCHelper::getDevices();
    for (const IPCHelper::Device &device : devices) {
        if (!device || device->getStreamProtocol() == KTRANS_PER_STREAM)
            continue;
        sendSetup(CMD_RESET_CONN_PARAM, device->serialNumber(), AppConfig::DevUserName, AppConfig::DevPassword);
    }
}

void FrmZendrel::on_btnScanConfigFile_clicked()
{
    choosePackageFile(ConfigPackage);
}

void FrmZendrel::on_btnScanCustomFile_clicked()
{
    choosePackageFile(CustomPackage);
}

// The chosen file is only checked here; it becomes the stored path when the
// set-up worker accepts it (slot_checkFileResult).
void FrmZendrel::choosePackageFile(int fileType)
{
    const bool config = fileType == ConfigPackage;
    const QString stored = config ? AppConfig::ConfigFile : AppConfig::CustomFile;
    const QString path =
        FileChooser::getOpenFileName(this, tr("open file"), QUIHelper::folderName(stored),
                                     config ? QStringLiteral("Config File (*.config)")
                                            : QStringLiteral("Custom File (*.custom)"));
    if (path.isEmpty())
        return;
    ImportFilePara para;
    para.importConfig = AppConfig::EnableImportConfig;
    para.importCustom = AppConfig::EnableImportCustom;
    // The other package goes along only when it is imported too, so that
    // the two are compared only then.
    if (config) {
        para.configFile = path;
        para.customFile = para.importCustom ? AppConfig::CustomFile : QString();
    } else {
        para.customFile = path;
        para.configFile = para.importConfig ? AppConfig::ConfigFile : QString();
    }
    sendSetup(CMD_CHECK_IMPORT_FILE, QVariant::fromValue(para));
}

void FrmZendrel::slot_checkFileResult(int fileType, QString fileName, bool ok)
{
    if (!ok) {
        QUIHelper::showMessageBoxWarning(tr("Alert"), tr("FileInvalid"), 0, true);
        return;
    }
    if (fileType == ConfigPackage) {
        AppConfig::ConfigFile = fileName;
        ui->lEditConfigFile->setText(fileName);
    } else if (fileType == CustomPackage) {
        AppConfig::CustomFile = fileName;
        ui->lEditCustomFile->setText(fileName);
    }
}

void FrmZendrel::slot_fileModelNotMatched()
{
    QUIHelper::showMessageBoxWarning(tr("Alert"), tr("ConfigAndCustomNotMatch"), 0, true);
}

void FrmZendrel::on_cbAutoPreview_stateChanged(int state)
{
    AppConfig::EnableAutoPreview = state == Qt::Checked;
    setAutoPreviewLayout(AppConfig::EnableAutoPreview);
}

void FrmZendrel::on_cbAutoImportConfig_stateChanged(int state)
{
    AppConfig::EnableImportConfig = state == Qt::Checked;
    if (AppConfig::EnableImportConfig)
        checkStoredPackagesTogether();
}

void FrmZendrel::on_cbAutoImportCustom_stateChanged(int state)
{
    AppConfig::EnableImportCustom = state == Qt::Checked;
    if (AppConfig::EnableImportCustom)
        checkStoredPackagesTogether();
}

// The device type is not stored: each run starts with "LAN".
void FrmZendrel::on_comboDevType_currentIndexChanged(int index)
{
    devType = index;
    emit AppEvent::Instance()->sig_adjustPrimaryTestItemLayout();
}
