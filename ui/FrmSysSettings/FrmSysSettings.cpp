#include "FrmSysSettings.h"
#include "AppConfig.h"
#include "AppEvent.h"
#include "FrmAutoTest.h"
#include "FrmClass.h"
#include "QUIHelper.h"
#include "UpdateService.h"
#include "ui_FrmSysSettings.h"

#include <QTimer>

namespace {

// A plan name that is stored: the empty entry stands for no plan.
bool isStoredPlan(const QString &name)
{
    return AppConfig::AutoTestPlans.contains(name);
}

} // namespace

FrmSysSettings::FrmSysSettings(QWidget *parent) : QDialog(parent), ui(new Ui::FrmSysSettingsClass)
{
    ui->setupUi(this);
    initForm();
    initSignalSlots();
}

FrmSysSettings::~FrmSysSettings()
{
    delete ui;
}

void FrmSysSettings::initForm()
{
    for (QWidget *w : {static_cast<QWidget *>(ui->tabWidget), ui->tabTestItems, ui->tabTestSettings, ui->tabSysSettings})
        w->setProperty("form", "context");

    QCheckBox *const columns[AppConfig::MatrixColumns] = {
        ui->cbLouderspeaker, ui->cbMic,          ui->cbWhite,   ui->cbInfrared,   ui->cbIrcutNight,
        ui->cbIrcutDay,      ui->cbWifiSig,      ui->cb4GSig,   ui->cbSwitchSensor, ui->cbSyncTime,
        ui->cbFormatTF,      ui->cbFactoryReset, ui->cbPrint,   ui->cbPTZ};
    std::copy(std::begin(columns), std::end(columns), std::begin(testItemBoxes));
    {
        const QSignalBlocker quiet(ui->comboDeviceType);
        ui->comboDeviceType->setCurrentIndex(0);
    }
    showMatrixRow(0);
    ui->cbAutoTest->setChecked(AppConfig::AutoTestPlanEnable);
    fillPlans();

    ui->cbCheckVersion->setChecked(AppConfig::EnableVersionCheck);
    // The field's maximum length cuts a longer stored version.
    ui->lEditVersion->setText(AppConfig::ComparedVersion);

    // Spin boxes show a stored value outside their range as the nearest bound.
    ui->spinBoxSignal->setValue(AppConfig::WifiThreshold.Signal);
    ui->spinBoxNoise->setValue(AppConfig::WifiThreshold.Noise);
    ui->spinBoxQuality->setValue(AppConfig::WifiThreshold.Quality);
    ui->spinBox4GSignal->setValue(AppConfig::Signal4GThreshold.Signal);
    ui->spinBox4GNoise->setValue(AppConfig::Signal4GThreshold.Noise);

    // A stream number the file should not hold shows as the nearest entry.
    ui->comboStream->setCurrentIndex(qBound(0, AppConfig::Stream, ui->comboStream->count() - 1));
    ui->cbHardwareAcc->setChecked(AppConfig::HardwareAccelerate != 0);
    ui->spinBoxReconInterval->setValue(AppConfig::ReconnectInterval);
    ui->cbSyncSysTime->setChecked(AppConfig::SyncSystemTime != 0);
    ui->cbEnableBC->setChecked(AppConfig::EnableBCSearch != 0);
    ui->cbAutoCheckUpgrade->setChecked(AppConfig::AutoCheckUpgrade != 0);

    ui->labelHardwareAcc->hide();
    ui->cbHardwareAcc->hide();
    ui->labelHardwareAccNote->hide();
}

void FrmSysSettings::initSignalSlots()
{
    connect(AppEvent::Instance(), &AppEvent::sig_autoTestPlanChanged, this, &FrmSysSettings::slot_autoTestPlanChanged);
}

void FrmSysSettings::showMatrixRow(int row)
{
    if (row < 0 || row >= AppConfig::MatrixRows)
        return;
    for (int i = 0; i < AppConfig::MatrixColumns; ++i)
        testItemBoxes[i]->setChecked(AppConfig::TestItemMatrix[row][i]);
}

void FrmSysSettings::applyMatrixRow()
{
    const int row = ui->comboDeviceType->currentIndex();
    if (row < 0 || row >= AppConfig::MatrixRows)
        return;
    for (int i = 0; i < AppConfig::MatrixColumns; ++i)
        AppConfig::TestItemMatrix[row][i] = testItemBoxes[i]->isChecked();
    emit AppEvent::Instance()->sig_adjustPrimaryTestItemLayout();
}

// The stored plans, then the empty entry (no plan), on AppConfig::CurrentPlan.
// A current plan that is not stored selects the empty entry, so that OK never
// stores a plan the operator did not pick.
void FrmSysSettings::fillPlans()
{
    const QSignalBlocker quiet(ui->comboPlans);
    ui->comboPlans->clear();
    for (auto it = AppConfig::AutoTestPlans.cbegin(); it != AppConfig::AutoTestPlans.cend(); ++it)
        ui->comboPlans->addItem(it.key());
    ui->comboPlans->addItem(QString());
    const int current = isStoredPlan(AppConfig::CurrentPlan) ? ui->comboPlans->findText(AppConfig::CurrentPlan) : -1;
    ui->comboPlans->setCurrentIndex(current >= 0 ? current : ui->comboPlans->count() - 1);
}

void FrmSysSettings::on_comboDeviceType_currentIndexChanged(int index)
{
    showMatrixRow(index);
}

void FrmSysSettings::on_btnApplyTest_clicked()
{
    applyMatrixRow();
    // An applied row reaches the disk at once: a crash before exit keeps it.
    if (!AppConfig::writeTestConfig(AppConfig::TestSetupFile)) {
        warnNotWritten({AppConfig::lastWriteFailure()});
        return;
    }
    QUIHelper::showMessageBoxInfo(tr("Tips"), tr("ApplySuccess"), 0, true);
}

void FrmSysSettings::on_btnAutoTestConfig_clicked()
{
    // The plan list follows the editor through slot_autoTestPlanChanged.
    FrmClass<FrmAutoTest> frm(nullptr);
    QUIWidgetData data;
    data.title = tr("Automated Test Configuration");
    frm.setWidgetData(data);
    frm.exec();
}

void FrmSysSettings::on_btnOK_clicked()
{
    applyMatrixRow();

    AppConfig::AutoTestPlanEnable = ui->cbAutoTest->isChecked();
    AppConfig::CurrentPlan = ui->comboPlans->currentText();

    AppConfig::EnableVersionCheck = ui->cbCheckVersion->isChecked();
    AppConfig::ComparedVersion = ui->lEditVersion->text();

    AppConfig::WifiThreshold.Signal = ui->spinBoxSignal->value();
    AppConfig::WifiThreshold.Noise = ui->spinBoxNoise->value();
    AppConfig::WifiThreshold.Quality = ui->spinBoxQuality->value();
    AppConfig::Signal4GThreshold.Signal = ui->spinBox4GSignal->value();
    AppConfig::Signal4GThreshold.Noise = ui->spinBox4GNoise->value();

    AppConfig::Stream = ui->comboStream->currentIndex();
    AppConfig::HardwareAccelerate = ui->cbHardwareAcc->isChecked() ? 1 : 0;
    AppConfig::ReconnectInterval = ui->spinBoxReconInterval->value();
    AppConfig::EnableBCSearch = ui->cbEnableBC->isChecked() ? 1 : 0;

    applyAutoCheckSwitch();

    AppConfig::SyncSystemTime = ui->cbSyncSysTime->isChecked() ? 1 : 0;

    emit AppEvent::Instance()->sig_adjustPrimaryTestItemLayout();
    // Confirmed settings reach the disk at once: a crash before exit keeps them.
    QStringList failures;
    if (!AppConfig::writeConfig(AppConfig::SetupFile))
        failures << AppConfig::lastWriteFailure();
    if (!AppConfig::writeTestConfig(AppConfig::TestSetupFile))
        failures << AppConfig::lastWriteFailure();
    if (!failures.isEmpty())
        warnNotWritten(failures);
    accept();
}

void FrmSysSettings::warnNotWritten(const QStringList &failures)
{
    QUIHelper::showMessageBoxWarning(
        tr("Alert"),
        tr("The settings are kept for this run but could not be written to disk:") + QLatin1Char('\n') +
            failures.join(QLatin1Char('\n')),
        0, true);
}

// The periodic update check follows the switch at once. It is also started
// again when the switch stays on but the update notice stopped it this run.
void FrmSysSettings::applyAutoCheckSwitch()
{
    const bool on = ui->cbAutoCheckUpgrade->isChecked();
    if (on == (AppConfig::AutoCheckUpgrade != 0) && !(on && AppConfig::AutoCheckStopped))
        return;
    AppConfig::AutoCheckUpgrade = on ? 1 : 0;
    // Acts on the value as it stands when the event loop runs the shot.
    QTimer::singleShot(0, [] {
        const bool start = AppConfig::AutoCheckUpgrade != 0;
        if (start)
            AppConfig::AutoCheckStopped = false;
        QMetaObject::invokeMethod(updateService(), start ? "startAutoCheck" : "stopAutoCheck", Qt::QueuedConnection);
    });
}

void FrmSysSettings::on_btnCancel_clicked()
{
    reject();
}

void FrmSysSettings::slot_autoTestPlanChanged()
{
    // A deleted current plan is forgotten at once, even if the dialog is cancelled.
    if (!isStoredPlan(AppConfig::CurrentPlan))
        AppConfig::CurrentPlan.clear();
    fillPlans();
}
