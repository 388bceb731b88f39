#pragma once
// The station's settings dialog: the test items of each device type, the
// automatic test plan, the signal thresholds, the version check and the
// system options. It changes AppConfig in memory only; the settings store
// writes it at exit.
#include <QDialog>
#include <QStringList>

class QCheckBox;

namespace Ui {
class FrmSysSettingsClass;
}

class FrmSysSettings : public QDialog
{
    Q_OBJECT
public:
    explicit FrmSysSettings(QWidget *parent = nullptr);
    ~FrmSysSettings() override;

public slots:
    void initForm();
    void initSignalSlots();
    void on_comboDeviceType_currentIndexChanged(int index);
    void on_btnApplyTest_clicked();
    void on_btnAutoTestConfig_clicked();
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void slot_autoTestPlanChanged();

private:
    void showMatrixRow(int row);
    // Stores the check boxes as the matrix row of the selected device type.
    void applyMatrixRow();
    // Each failure as "<file>: <reason>".
    void warnNotWritten(const QStringList &failures);
    void fillPlans();
    void applyAutoCheckSwitch();

    Ui::FrmSysSettingsClass *ui;
    // Element i is the check box of matrix column i.
    QCheckBox *testItemBoxes[14] = {};
};
