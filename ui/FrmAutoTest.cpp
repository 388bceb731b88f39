#include "FrmAutoTest.h"
#include "ui_FrmAutoTest.h"

#include "AppConfig.h"
#include "AppEvent.h"
#include "QUIHelper.h"
#include "TestItem.h"

#include <QComboBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLineEdit>

namespace {
// The combo box entry after the 18 items: no step in this row.
const int kNoStep = TestItemCount;
const char *const kDefaultDelay = "3";

// QIntValidator lets a number above its top through as unfinished input when
// it has no more digits than the top; a delay field takes none beyond it.
class DelayValidator : public QIntValidator
{
public:
    explicit DelayValidator(QObject *parent) : QIntValidator(AppConfig::MinItemDelay, AppConfig::MaxItemDelay, parent)
    {
    }
    State validate(QString &input, int &pos) const override
    {
        const State state = QIntValidator::validate(input, pos);
        bool number = false;
        const int value = locale().toInt(input, &number);
        if (state == Intermediate && number && (value < bottom() || value > top()))
            return Invalid;
        return state;
    }
};
} // namespace

FrmAutoTest::FrmAutoTest(QWidget *parent) : QDialog(parent), ui(new Ui::FrmAutoTestClass)
{
    ui->setupUi(this);
    initForm();
}

FrmAutoTest::~FrmAutoTest()
{
    delete ui;
}

QSize FrmAutoTest::sizeHint() const
{
    return QSize(320, 748).expandedTo(minimumSizeHint());
}

void FrmAutoTest::initForm()
{
    testItemNames = QStringList{
        tr("LouderSpeakerTest"), tr("MicTest"),      tr("WhiteLightTest"), tr("InfraredLightTest"),
        tr("IRCutNightTest"),    tr("IRCutDayTest"), tr("WifiSignalTest"), tr("4GSignalTest"),
        tr("SwitchSensorTest"),  tr("SyncTime"),     tr("TFCardFormat"),   tr("FactoryReset"),
        tr("Print"),             tr("PtzLeft"),      tr("PtzRight"),       tr("PtzUP"),
        tr("PtzDown"),           tr("PtzReset")};
    initTable();

    // The first name added becomes current and loads its plan.
    for (auto it = AppConfig::AutoTestPlans.constBegin(); it != AppConfig::AutoTestPlans.constEnd(); ++it)
        ui->comboPlans->addItem(it.key());
    on_comboPlans_currentTextChanged(ui->comboPlans->currentText());
}

void FrmAutoTest::initTable()
{
    QTableWidget *table = ui->tableWidget;
    table->setProperty("form", "context3");
    table->setColumnCount(2);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setVisible(false);
    table->setColumnWidth(0, 185);
    table->setColumnWidth(1, 80);
    table->setRowCount(Rows);
    for (int row = 0; row < Rows; ++row) {
        auto *box = new QComboBox;
        box->addItems(testItemNames);
        box->addItem(QString());
        box->setCurrentIndex(kNoStep);
        auto *delay = new QLineEdit;
        delay->setValidator(new DelayValidator(delay));
        // A picked item gets a delay when it has none; the empty entry clears it.
        connect(box, &QComboBox::currentTextChanged, delay, [delay](const QString &text) {
            if (text.isEmpty())
                delay->clear();
            else if (delay->text().isEmpty())
                delay->setText(QLatin1String(kDefaultDelay));
        });
        table->setCellWidget(row, 0, box);
        table->setCellWidget(row, 1, delay);
        table->setRowHeight(row, 30);
    }
}

QComboBox *FrmAutoTest::itemBox(int row) const
{
    return static_cast<QComboBox *>(ui->tableWidget->cellWidget(row, 0));
}

QLineEdit *FrmAutoTest::delayEdit(int row) const
{
    return static_cast<QLineEdit *>(ui->tableWidget->cellWidget(row, 1));
}

void FrmAutoTest::emptyRows(bool shown)
{
    for (int row = 0; row < Rows; ++row) {
        itemBox(row)->setCurrentIndex(kNoStep);
        ui->tableWidget->setRowHidden(row, !shown);
    }
}

void FrmAutoTest::on_comboPlans_currentTextChanged(const QString &name)
{
    const auto plan = AppConfig::AutoTestPlans.constFind(name);
    if (name.isEmpty() || plan == AppConfig::AutoTestPlans.constEnd()) {
        // No plan: nothing to show. A plan not saved yet: all rows to fill.
        emptyRows(!name.isEmpty());
        return;
    }
    emptyRows(false);
    // Steps beyond the table stay in the store; Save keeps them.
    const int shown = qMin(plan->size(), int(Rows));
    for (int row = 0; row < shown; ++row) {
        const AutoTestItem &step = plan->at(row);
        // An id outside 0-17 selects nothing: the row shows no item, only its delay.
        itemBox(row)->setCurrentIndex(step.item >= 0 && step.item < TestItemCount ? step.item : -1);
        delayEdit(row)->setText(QString::number(step.delay));
        ui->tableWidget->setRowHidden(row, false);
    }
}

void FrmAutoTest::on_btnAddPlan_clicked()
{
    const QString name = ui->lEditPlan->text();
    if (name.isEmpty()) {
        QUIHelper::showMessageBoxError(tr("Alert"), tr("Name is empty!"), 0, true);
        return;
    }
    if (ui->comboPlans->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0) {
        QUIHelper::showMessageBoxError(tr("Alert"), tr("Name already exist!"), 0, true);
        return;
    }
    ui->comboPlans->addItem(name);
    ui->comboPlans->setCurrentIndex(ui->comboPlans->count() - 1);
    emptyRows(true);
}

void FrmAutoTest::on_btnSavePlan_clicked()
{
    const QString name = ui->comboPlans->currentText();
    if (name.isEmpty()) {
        QUIHelper::showMessageBoxInfo(tr("Alert"), tr("ConfigurationEmpty!"), 0, true);
        return;
    }
    QVector<AutoTestItem> steps;
    for (int row = 0; row < Rows; ++row) {
        const int item = itemBox(row)->currentIndex();
        if (item < 0 || item >= TestItemCount)
            continue;
        AutoTestItem step;
        step.item = item;
        step.delay = delayEdit(row)->text().toInt(); // 0 when empty
        steps.append(step);
    }
    const QVector<AutoTestItem> stored = AppConfig::AutoTestPlans.value(name);
    for (int k = Rows; k < stored.size(); ++k)
        steps.append(stored.at(k));
    AppConfig::AutoTestPlans[name] = steps;
    emit AppEvent::Instance()->sig_autoTestPlanChanged();
    // A saved plan reaches the disk at once: a crash before exit keeps it.
    if (!AppConfig::writeTestConfig(AppConfig::TestSetupFile)) {
        QUIHelper::showMessageBoxWarning(
            tr("Alert"),
            tr("The plan is kept for this run but could not be written to disk: %1").arg(AppConfig::lastWriteFailure()),
            0, true);
        return;
    }
    QUIHelper::showMessageBoxInfo(tr("Tips"), tr("SaveSuccess"), 0, true);
}

void FrmAutoTest::on_btnDeleteCurPlan_clicked()
{
    const QString name = ui->comboPlans->currentText();
    if (name.isEmpty()) {
        QUIHelper::showMessageBoxInfo(tr("Alert"), tr("ConfigurationEmpty!"), 0, true);
        return;
    }
    AppConfig::AutoTestPlans.remove(name);
    ui->comboPlans->removeItem(ui->comboPlans->currentIndex());
    on_comboPlans_currentTextChanged(ui->comboPlans->currentText());
    emit AppEvent::Instance()->sig_autoTestPlanChanged();
    // A deleted plan leaves the disk at once: a crash before exit cannot bring it back.
    if (!AppConfig::writeTestConfig(AppConfig::TestSetupFile)) {
        QUIHelper::showMessageBoxWarning(
            tr("Alert"),
            tr("The plan is deleted for this run but could not be deleted on disk: %1").arg(AppConfig::lastWriteFailure()),
            0, true);
        return;
    }
    QUIHelper::showMessageBoxInfo(tr("Tips"), tr("DeleteSuccess"), 0, true);
}
