// The program with test stand-ins, run as a child process by the tests of
// what reaches the disk. Beside the program it writes "loaded" once the loop
// runs: the reconnect interval and the plans as the start loaded them. The
// loop runs until a file "quit" appears beside the program. SPINE_MODE:
//   save  then the plan editor saves plan "Line A" (step 2, delay 9), the
//         settings dialog is confirmed with a reconnect interval of 77, and
//         "saved" is written beside the program;
//   delete  then the plan editor deletes the plan it opens on, and "saved"
//           is written;
//   shorten  then the plan editor empties the last step shown of the plan
//            it opens on and saves it, and "saved" is written;
//   apply   then the settings dialog's Apply stores the WLAN row of the test
//           items with its first box turned over, and "saved" is written;
//   asked as save, once a file "save-now" appears beside the program;
//   hold-box  the box that refuses a second instance stays open (after
//         "box-open" is written) until a file "box-close" appears;
//   load-layout  then the label layout editor loads "layout.ini" from
//         beside the program, as the operator's Load does, and "saved" is
//         written;
//   unsaved  as load-layout, and the first box of the WLAN row is turned
//         over without a save; each box after "saved" stays open (after
//         "box-open" is written) until a file "box-close" appears;
//   run   nothing more.
// The plan editor's modes write beside "saved" "edited": the name of the
// plan they acted on. Beside "loaded" it writes "matrix": the WLAN row as the start loaded it,
// "layout": the label layout's width and first text as the start loaded
// them, and "values": the language and the compared version as loaded.
#include "AppConfig.h"
#include "AppMain.h"
#include "AppParts.h"
#include "FileChooser.h"
#include "FrmAutoTest.h"
#include "FrmSysSettings.h"
#include "PrinterDialog.h"
#include "QUIHelper.h"
#include "../zendrel_spine/child_quit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

namespace {

// Whole or not at all: the tests read a file as soon as it exists.
void writeBeside(const char *name, const QByteArray &text)
{
    const QString path = QUIHelper::appPath() + QLatin1Char('/') + QLatin1String(name);
    QFile f(path + QStringLiteral(".part"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size()) {
        f.close();
        f.rename(path);
    }
}

QByteArray loaded()
{
    QByteArray text = "ReconnectInterval=" + QByteArray::number(AppConfig::ReconnectInterval) + '\n';
    for (auto it = AppConfig::AutoTestPlans.constBegin(); it != AppConfig::AutoTestPlans.constEnd(); ++it) {
        text += "plan " + it.key().toUtf8();
        for (const AutoTestItem &step : it.value())
            text += ' ' + QByteArray::number(step.item) + '/' + QByteArray::number(step.delay);
        text += '\n';
    }
    return text;
}

// The WLAN row of the test-item matrix, one digit per column.
QByteArray wlanRow()
{
    QByteArray row;
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        row += AppConfig::TestItemMatrix[1][c] ? '1' : '0';
    return row;
}

template <typename T> T *child(QWidget &parent, const char *name)
{
    T *w = parent.findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no %s", name);
    return w;
}

// As an operator does it: each dialog's own buttons.
void saveAsTheOperator()
{
    FrmAutoTest editor;
    child<QLineEdit>(editor, "lEditPlan")->setText(QStringLiteral("Line A"));
    child<QPushButton>(editor, "btnAddPlan")->click();
    auto *table = child<QTableWidget>(editor, "tableWidget");
    qobject_cast<QComboBox *>(table->cellWidget(0, 0))->setCurrentIndex(2);
    qobject_cast<QLineEdit *>(table->cellWidget(0, 1))->setText(QStringLiteral("9"));
    child<QPushButton>(editor, "btnSavePlan")->click();

    FrmSysSettings settings;
    child<QSpinBox>(settings, "spinBoxReconInterval")->setValue(77);
    child<QPushButton>(settings, "btnOK")->click();
}

void deleteAsTheOperator()
{
    FrmAutoTest editor;
    writeBeside("edited", child<QComboBox>(editor, "comboPlans")->currentText().toUtf8());
    child<QPushButton>(editor, "btnDeleteCurPlan")->click();
}

void shortenAsTheOperator()
{
    FrmAutoTest editor;
    writeBeside("edited", child<QComboBox>(editor, "comboPlans")->currentText().toUtf8());
    auto *table = child<QTableWidget>(editor, "tableWidget");
    int last = table->rowCount() - 1;
    while (last > 0 && table->isRowHidden(last))
        --last;
    auto *box = qobject_cast<QComboBox *>(table->cellWidget(last, 0));
    box->setCurrentIndex(box->count() - 1); // the empty entry
    child<QPushButton>(editor, "btnSavePlan")->click();
}

void saveLayoutAsTheOperator(QWidget *window)
{
    auto *editor = new PrinterDialog(window);
    child<QPushButton>(*editor, "pushButton_save")->click();
}

void applyAsTheOperator()
{
    FrmSysSettings settings;
    child<QComboBox>(settings, "comboDeviceType")->setCurrentIndex(1);
    auto *first = child<QCheckBox>(settings, "cbLouderspeaker");
    first->setChecked(!first->isChecked());
    child<QPushButton>(settings, "btnApplyTest")->click();
}

QByteArray layoutLoaded()
{
    return "LabelWidth=" + QByteArray::number(AppConfig::Printer.LabelWidth) +
           "\nCustomizeContext_1=" + AppConfig::Printer.CustomizeContext_1.toUtf8() + '\n';
}

void loadLayoutAsTheOperator(QWidget *window)
{
    auto *editor = new PrinterDialog(window);
    FileChooser::setOpenHandler([](QWidget *, const QString &, const QString &, const QString &) {
        return QUIHelper::appPath() + QStringLiteral("/layout.ini");
    });
    child<QPushButton>(*editor, "pushButton_load")->click();
}

bool besideExists(const char *name)
{
    return QFile::exists(QUIHelper::appPath() + QLatin1Char('/') + QLatin1String(name));
}

void actAndSay(const QByteArray &mode, QWidget *window)
{
    if (mode == "load-layout")
        loadLayoutAsTheOperator(window);
    else if (mode == "unsaved") {
        loadLayoutAsTheOperator(window);
        AppConfig::TestItemMatrix[1][0] = !AppConfig::TestItemMatrix[1][0];
    }
    else if (mode == "save" || mode == "asked")
        saveAsTheOperator();
    else if (mode == "delete")
        deleteAsTheOperator();
    else if (mode == "shorten")
        shortenAsTheOperator();
    else if (mode == "apply")
        applyAsTheOperator();
    else if (mode == "save-layout")
        saveLayoutAsTheOperator(window);
    writeBeside("saved", "yes");
}

std::unique_ptr<QWidget> window(const QByteArray &mode)
{
    // The window exists once the loop runs its start.
    auto shown = std::make_shared<QWidget *>(nullptr);
    auto w = childWindow([mode, shown] {
        writeBeside("matrix", wlanRow());
        writeBeside("layout", layoutLoaded());
        writeBeside("values", "Language=" + QByteArray::number(AppConfig::Language) + "\nComparedVersion=" +
                                  AppConfig::ComparedVersion.toUtf8() + '\n');
        writeBeside("loaded", loaded());
        if (mode == "save" || mode == "delete" || mode == "shorten" || mode == "apply" || mode == "save-layout" ||
            mode == "load-layout" || mode == "unsaved")
            actAndSay(mode, *shown);
    });
    *shown = w.get();
    if (mode == "asked") {
        auto *poll = new QTimer(w.get());
        QObject::connect(poll, &QTimer::timeout, [poll] {
            if (besideExists("save-now")) {
                poll->stop();
                actAndSay("asked", nullptr);
            }
        });
        poll->start(20);
    }
    return w;
}

// Keeps the box open while the test acts, at most a minute; with
// `onceSaved` only the boxes after "saved" was written.
void holdBoxes(bool onceSaved)
{
    QUIHelper::setMessageBoxObserver([onceSaved](const QString &) {
        if (onceSaved && !besideExists("saved"))
            return;
        writeBeside("box-open", "yes");
        QElapsedTimer waited;
        waited.start();
        while (!besideExists("box-close") && waited.elapsed() < 60000)
            QThread::msleep(10);
    });
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("SPINE_MODE");
    AppParts parts = appParts();
    parts.createWindow = [mode] { return window(mode); };
    if (mode == "hold-box" || mode == "unsaved")
        holdBoxes(mode == "unsaved");
    return appMain(argc, argv, parts);
}
