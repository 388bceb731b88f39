// The settings dialog: its form, what it loads and stores, the plan list and
// the update-check switch.
#include "AppConfig.h"
#include "AppEvent.h"
#include "FrmAutoTest.h"
#include "FrmClass.h"
#include "FrmSysSettings.h"
#include "QUIHelper.h"
#include "ToggleSwitch.h"
#include "UpdateService.h"
#include "../support/stderr_capture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

// Stands in for the update service: records what is invoked on it by name.
class RecordingUpdateService : public QObject
{
    Q_OBJECT
public:
    // Names are kept in call order, and UpdateCheckSwitch compares the whole list, so a repeated
    // or extra call fails as surely as a missing one.
    QStringList calls;
    // Q_INVOKABLE enters the method in the meta-object under this exact name. Without it, or after
    // a rename, a call by name finds nothing and the list stays empty.
    Q_INVOKABLE void startAutoCheck() { calls << "startAutoCheck"; }
    Q_INVOKABLE void stopAutoCheck() { calls << "stopAutoCheck"; }
};

namespace {

// The position of a name is its matrix column: 12 is cbPrint and 13 is cbPTZ, the numbers
// AppliedRowStaysAfterCancel uses directly. The form shows the boxes in another order, given by
// `grid` in FormTexts, so neither list can stand in for the other.
const char *const kColumns[AppConfig::MatrixColumns] = {
    "cbLouderspeaker", "cbMic",      "cbWhite",        "cbInfrared", "cbIrcutNight", "cbIrcutDay", "cbWifiSig",
    "cb4GSig",         "cbSwitchSensor", "cbSyncTime", "cbFormatTF", "cbFactoryReset", "cbPrint", "cbPTZ"};

// Gives each test the start values of AppConfig, message boxes in test mode and a recording update
// service. The dialog takes its values from AppConfig when it is built, so a test sets AppConfig
// first and calls open() afterwards.
class Settings : public ::testing::Test
{
protected:
    RecordingUpdateService service;
    std::unique_ptr<FrmSysSettings> dialog;

    void SetUp() override
    {
        // AppConfig is static state shared by the whole process. Tests such as CancelWritesNothing
        // count on its start values, for example a reconnect interval of 30.
        AppConfig::resetToStartValues();
        // In this mode a box's text comes out on stderr as a "msgbox" line, which
        // AppliedRowStaysAfterCancel captures and checks.
        QUIHelper::setMessageBoxTestMode(true, 0);
        setUpdateService(&service);
        // The program's settings folder, which its start makes: the settings writer makes none.
        QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/config"));
    }
    void TearDown() override
    {
        // The order matters: the dialog goes first, while the service is still registered, and the
        // registration is cleared before the fixture's own service object is destroyed.
        dialog.reset();
        setUpdateService(nullptr);
        AppConfig::resetToStartValues();
    }
    // Can be called repeatedly in one test, as the case loops do. The new dialog is built before
    // the assignment deletes the previous one, and widget pointers taken from the previous one are
    // invalid from then on.
    FrmSysSettings *open()
    {
        dialog = std::make_unique<FrmSysSettings>();
        return dialog.get();
    }
    // Finds a widget at any depth by object name and type. T may be a base class: cbCheckVersion
    // is fetched both as ToggleSwitch and as QCheckBox. A miss is recorded as a failure but still
    // returns null, since ASSERT cannot be used in a function that returns a value.
    template <typename T> T *child(const char *name) const
    {
        T *w = dialog->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QCheckBox *column(int i) const { return child<QCheckBox>(kColumns[i]); }
    // QPushButton::click() runs the connected slots before it returns and needs no visible window,
    // so most tests never show the dialog. On a disabled button it does nothing.
    void click(const char *button) { child<QPushButton>(button)->click(); }
    // Returns the entries in display order, the empty one included, so the result has one more
    // element than there are plans.
    QStringList planEntries() const
    {
        QStringList entries;
        auto *plans = child<QComboBox>("comboPlans");
        for (int i = 0; i < plans->count(); ++i)
            entries << plans->itemText(i);
        return entries;
    }
    // Lets the zero-delay shot and the queued invocation run.
    void settle()
    {
        // One pass can be too few: an invocation queued by the shot while a pass is running may be
        // delivered only in a later one.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
};

// Returns a copy, so a row taken before the dialog acts can be compared with the row afterwards in
// a single ==.
QVector<bool> matrixRow(int row)
{
    return QVector<bool>(AppConfig::TestItemMatrix[row], AppConfig::TestItemMatrix[row] + AppConfig::MatrixColumns);
}

TEST_F(Settings, FormTexts)
{
    open();
    EXPECT_EQ(dialog->objectName(), "FrmSysSettingsClass");
    // Read before show(), so this is the size the form sets itself, not one given by a window
    // manager.
    EXPECT_EQ(dialog->size(), QSize(708, 645));
    auto *tabs = child<QTabWidget>("tabWidget");
    // ASSERT, because the loop below dereferences widget(i), which is null for a page that does
    // not exist.
    ASSERT_EQ(tabs->count(), 3);
    const char *const pages[][2] = {
        {"tabTestItems", "Test Items"}, {"tabTestSettings", "Test Settings"}, {"tabSysSettings", "System Settings"}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(tabs->widget(i)->objectName(), pages[i][0]);
        EXPECT_EQ(tabs->tabText(i), pages[i][1]);
        EXPECT_EQ(tabs->widget(i)->property("form").toString(), "context");
    }
    EXPECT_EQ(tabs->property("form").toString(), "context");
    EXPECT_EQ(tabs->currentIndex(), 0);

    const char *const texts[][2] = {
        {"cbLouderspeaker", "Louderspeaker Test"}, {"cbMic", "MIC Test"}, {"cbWhite", "White Light Test"},
        {"cbInfrared", "Infrared Light Test"}, {"cbIrcutNight", "IRCut Night Test"}, {"cbIrcutDay", "IRCut Day Test"},
        {"cbWifiSig", "WIFI Signal Test"}, {"cb4GSig", "4G Module Signal Test"},
        {"cbSwitchSensor", "Switch Sensor Test"}, {"cbSyncTime", "Sync Time"}, {"cbFormatTF", "TF Card Format"},
        {"cbFactoryReset", "Factory Reset"}, {"cbPrint", "Print"}, {"cbPTZ", "PTZ Test"},
        {"cbAutoTest", "Enable Automatic Test"}, {"btnApplyTest", "Apply"}, {"btnAutoTestConfig", "Configure"},
        {"btnOK", "OK"}, {"btnCancel", "Cancel"}, {"label_7", "Device Type: "}, {"labelSecond", "Second"},
        {"labelStream", "Living Stream"}, {"labelReconInterval", "Reconnect Interval"},
        {"labelSyncSysTime", "Sync System Time"}, {"labelEnableBC", "Enable Broadcast Search"},
        {"labelAutoCheckUpgrade", "Automatic Check Upgrade"}, {"labelHardwareAcc", "Hardware Acceleration"},
        {"labelHardwareAccNote", "( Replay takes effect )"}, {"labelStreamNote", "( Restart to take effect )"},
        {"labelReconIntervalNote", "( Restart to take effect )"}, {"labelSyncSysTimeNote", "( Restart to take effect )"},
        {"labelEnableBCNote", "( Restart to take effect )"}, {"labelAutoCheckUpgradeNote", "( Effective immediately )"},
        {"labelCheckVersion", "Enable Check"}, {"labelVersion", "Version:"}};
    for (const auto &t : texts) {
        auto *w = child<QWidget>(t[0]);
        ASSERT_NE(w, nullptr);
        // Reading "text" as a property lets one loop cover check boxes, buttons and labels without
        // a cast. A widget without that property yields an empty string and fails the comparison.
        EXPECT_EQ(w->property("text").toString(), t[1]) << t[0];
    }
    for (const char *g : {"groupBox4G:4G", "groupBoxWifi:WIFI", "groupBoxVersion:Version"}) {
        // Each entry packs object name and title around a colon: "groupBoxWifi:WIFI" splits into
        // groupBoxWifi and WIFI. Group boxes have a title and no text property, so they cannot
        // join the table above.
        const QStringList p = QString(g).split(':');
        EXPECT_EQ(dialog->findChild<QGroupBox *>(p[0])->title(), p[1]);
    }

    // The 14 boxes in a grid of three, row by row, each at least 35 high.
    const char *const grid[] = {"cbLouderspeaker", "cbInfrared", "cbWifiSig", "cbMic", "cbIrcutNight", "cb4GSig",
                                "cbWhite", "cbIrcutDay", "cbSwitchSensor", "cbSyncTime", "cbFormatTF",
                                "cbFactoryReset", "cbPrint", "cbPTZ"};
    for (int i = 0; i < 14; ++i) {
        auto *box = child<QCheckBox>(grid[i]);
        // The grid is expected as the second item in the layout of the boxes' parent. If something
        // that is not a grid layout sits there, the cast gives null and the ASSERT stops the test.
        auto *layout = qobject_cast<QGridLayout *>(box->parentWidget()->layout()->itemAt(1)->layout());
        ASSERT_NE(layout, nullptr);
        // getItemPosition leaves these untouched when the box is not in the grid. Row and column
        // then stay -1 and give -1 * 3 - 1 = -4, which matches no index.
        int row = -1, col = -1, rs = 0, cs = 0;
        layout->getItemPosition(layout->indexOf(box), &row, &col, &rs, &cs);
        // For example cbIrcutDay, index 7, must be in row 2, column 1: 2 * 3 + 1 = 7.
        EXPECT_EQ(row * 3 + col, i) << grid[i];
        EXPECT_GE(box->minimumHeight(), 35);
    }
    EXPECT_LE(child<QGroupBox>("groupBoxAutoTest")->maximumHeight(), 100);

    auto *types = child<QComboBox>("comboDeviceType");
    // The order is part of the contract: an entry's index is the row of TestItemMatrix it edits,
    // so LAN+4G at index 3 edits row 3.
    EXPECT_EQ(QStringList({types->itemText(0), types->itemText(1), types->itemText(2), types->itemText(3)}),
              QStringList({"LAN", "WLAN", "LAN+WLAN", "LAN+4G"}));
    auto *stream = child<QComboBox>("comboStream");
    EXPECT_EQ(stream->count(), 2);
    EXPECT_EQ(stream->itemText(0), "Main Stream");
    EXPECT_EQ(stream->itemText(1), "Extra Stream");

    struct SpinCase { const char *name; int min, max; bool enabled; const char *tip; };
    // StoredValuesPassThroughTheControlsLimits repeats these ranges in its qBound calls, so a
    // changed limit has to be changed in both tests. The tips hold a full-width comma, hence
    // fromUtf8 in the comparison.
    const SpinCase spins[] = {
        {"spinBox4GSignal", -100, 0, true, "[-100，0]"}, {"spinBox4GNoise", -100, 100, false, ""},
        {"spinBoxQuality", -100, 100, false, ""}, {"spinBoxSignal", -100, 0, true, "[-100，0]"},
        {"spinBoxNoise", -100, 100, false, ""}, {"spinBoxReconInterval", 5, 300, true, "5~300"}};
    for (const SpinCase &c : spins) {
        auto *s = child<QSpinBox>(c.name);
        EXPECT_EQ(s->minimum(), c.min) << c.name;
        EXPECT_EQ(s->maximum(), c.max) << c.name;
        EXPECT_EQ(s->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(s->toolTip(), QString::fromUtf8(c.tip)) << c.name;
    }
    EXPECT_EQ(child<QLineEdit>("lEditVersion")->maxLength(), 23);

    for (const char *name : {"cbCheckVersion", "cbHardwareAcc", "cbSyncSysTime", "cbEnableBC", "cbAutoCheckUpgrade"}) {
        auto *toggle = child<ToggleSwitch>(name);
        ASSERT_NE(toggle, nullptr);
        EXPECT_TRUE(toggle->text().isEmpty()) << name;
    }
    // The hardware-acceleration row is hidden, the others show.
    dialog->show();
    // isVisible() is true only when every ancestor is visible too. Without show() and this switch
    // to the System Settings page, the hidden row would pass for the wrong reason; the second loop
    // proves that the page really shows.
    tabs->setCurrentIndex(2);
    for (const char *name : {"labelHardwareAcc", "cbHardwareAcc", "labelHardwareAccNote"})
        EXPECT_FALSE(child<QWidget>(name)->isVisible()) << name;
    for (const char *name : {"labelStream", "comboStream", "cbSyncSysTime", "cbAutoCheckUpgrade", "labelSecond"})
        EXPECT_TRUE(child<QWidget>(name)->isVisible()) << name;
}

TEST_F(Settings, OpensOnLanAndSwitchingTypesDropsUnappliedTicks)
{
    // The two patterns differ in columns 2, 3, 4, 8, 9 and 10, so showing one type's row for the
    // other is noticed.
    for (int c = 0; c < AppConfig::MatrixColumns; ++c) {
        AppConfig::TestItemMatrix[0][c] = c % 2 == 0;
        AppConfig::TestItemMatrix[1][c] = c % 3 == 0;
    }
    const QVector<bool> lan = matrixRow(0), wlan = matrixRow(1);
    open();
    auto *types = child<QComboBox>("comboDeviceType");
    EXPECT_EQ(types->currentIndex(), 0);
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        EXPECT_EQ(column(c)->isChecked(), lan[c]) << kColumns[c];

    types->setCurrentIndex(1);
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        EXPECT_EQ(column(c)->isChecked(), wlan[c]) << kColumns[c];
    // Every box is flipped, so if switching the type stored the ticks, all columns of row 1 would
    // change.
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        column(c)->setChecked(!column(c)->isChecked());
    types->setCurrentIndex(0);
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        EXPECT_EQ(column(c)->isChecked(), lan[c]) << kColumns[c];
    EXPECT_EQ(matrixRow(1), wlan) << "ticks that were not applied are lost";
}

TEST_F(Settings, AppliedRowStaysAfterCancel)
{
    QSignalSpy layout(AppEvent::Instance(), &AppEvent::sig_adjustPrimaryTestItemLayout);
    // This dialog lives inside a frame and is reached through frm.dialog. The fixture's child()
    // and click() look only at the fixture's own dialog and cannot be used here.
    FrmClass<FrmSysSettings> frm(nullptr);
    QUIWidgetData data;
    data.title = "Settings";
    frm.setWidgetData(data);
    dialog.reset();
    auto *types = frm.dialog->findChild<QComboBox *>("comboDeviceType");
    auto *ptz = frm.dialog->findChild<QCheckBox *>("cbPTZ");
    auto *print = frm.dialog->findChild<QCheckBox *>("cbPrint");
    types->setCurrentIndex(3);
    const bool ptzBefore = AppConfig::TestItemMatrix[3][13];
    QString boxes;
    // exec() blocks until the dialog closes, so the operator's steps are queued beforehand and run
    // once its event loop starts. The Cancel click at their end is what lets exec() return.
    QTimer::singleShot(0, [&] {
        ptz->setChecked(!ptzBefore);
        boxes = stderrDuring([&] { frm.dialog->findChild<QPushButton *>("btnApplyTest")->click(); });
        EXPECT_EQ(layout.count(), 1) << "the window follows at once";
        print->setChecked(!print->isChecked()); // not applied
        frm.dialog->findChild<QPushButton *>("btnCancel")->click();
    });
    // Still the value before any click: the queued steps do not run until exec() below.
    const bool printBefore = AppConfig::TestItemMatrix[3][12];
    EXPECT_EQ(frm.exec(), 0);
    EXPECT_TRUE(boxes.contains("msgbox info: Tips: ApplySuccess")) << boxes.toStdString();
    EXPECT_EQ(AppConfig::TestItemMatrix[3][13], !ptzBefore);
    EXPECT_EQ(AppConfig::TestItemMatrix[3][12], printBefore);
    // Still one after the dialog has closed: Apply announced the layout, Cancel must not do so
    // again.
    EXPECT_EQ(layout.count(), 1);
}

TEST_F(Settings, OkStoresEveryValueAndAnnouncesTheLayoutTwice)
{
    open();
    // The spies are attached after open(), so only signals sent from here on are counted.
    QSignalSpy layout(AppEvent::Instance(), &AppEvent::sig_adjustPrimaryTestItemLayout);
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    child<QComboBox>("comboDeviceType")->setCurrentIndex(2);
    // Ticks cbIrcutNight and cbPTZ and explicitly clears the rest, so the expected row does not
    // depend on what was loaded.
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        column(c)->setChecked(c == 4 || c == 13);
    child<QCheckBox>("cbAutoTest")->setChecked(true);
    child<QCheckBox>("cbCheckVersion")->setChecked(true);
    child<QLineEdit>("lEditVersion")->setText("V3.01.07");
    child<QSpinBox>("spinBoxSignal")->setValue(-61);
    child<QSpinBox>("spinBox4GSignal")->setValue(-72);
    child<QComboBox>("comboStream")->setCurrentIndex(1);
    child<QSpinBox>("spinBoxReconInterval")->setValue(120);
    child<QCheckBox>("cbSyncSysTime")->setChecked(true);
    child<QCheckBox>("cbEnableBC")->setChecked(true);
    click("btnOK");

    EXPECT_EQ(layout.count(), 2);
    EXPECT_EQ(accepted.count(), 1);
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        EXPECT_EQ(AppConfig::TestItemMatrix[2][c], c == 4 || c == 13) << c;
    EXPECT_TRUE(AppConfig::AutoTestPlanEnable);
    EXPECT_TRUE(AppConfig::EnableVersionCheck);
    EXPECT_EQ(AppConfig::ComparedVersion, "V3.01.07");
    EXPECT_EQ(AppConfig::WifiThreshold.Signal, -61);
    EXPECT_EQ(AppConfig::Signal4GThreshold.Signal, -72);
    EXPECT_EQ(AppConfig::Stream, 1);
    EXPECT_EQ(AppConfig::ActiveStream, 0) << "the stream in force changes at the next start";
    EXPECT_EQ(AppConfig::ReconnectInterval, 120);
    EXPECT_EQ(AppConfig::SyncSystemTime, 1);
    EXPECT_EQ(AppConfig::EnableBCSearch, 1);
    // The test never touches this switch, whose row is hidden in the form, so OK has to leave the
    // start value.
    EXPECT_EQ(AppConfig::HardwareAccelerate, 0);
}

TEST_F(Settings, StoredValuesPassThroughTheControlsLimits)
{
    struct Case { int recon, wifiSignal, wifiNoise, wifiQuality, sig4g, noise4g; QString version; };
    // The first row breaks limits on both sides: 2 becomes 5, -120 becomes -100, 150 becomes 100,
    // and 30 characters are cut to 23. The second breaks others, such as 301 to 300. The third
    // sits within the limits, mostly right on them, and must come back unchanged.
    const Case cases[] = {
        {2, -120, 150, -7, 5, -300, QString(30, 'V')},
        {301, 3, -101, 100, -100, 100, "V1.09.22"},
        {5, -100, 0, 0, 0, -100, QString(23, '7')},
    };
    for (const Case &c : cases) {
        AppConfig::ReconnectInterval = c.recon;
        // The struct's members run quality, signal, noise, an order different from that of Case,
        // so the values are passed by name and not in the table's order.
        AppConfig::WifiThreshold = {c.wifiQuality, c.wifiSignal, c.wifiNoise};
        AppConfig::Signal4GThreshold = {0, c.sig4g, c.noise4g};
        AppConfig::ComparedVersion = c.version;
        open();
        EXPECT_EQ(child<QSpinBox>("spinBoxReconInterval")->value(), qBound(5, c.recon, 300));
        EXPECT_EQ(child<QSpinBox>("spinBoxSignal")->value(), qBound(-100, c.wifiSignal, 0));
        EXPECT_EQ(child<QLineEdit>("lEditVersion")->text(), c.version.left(23));
        click("btnOK");
        // Disabled boxes are written back too, with their loaded values.
        EXPECT_EQ(AppConfig::ReconnectInterval, qBound(5, c.recon, 300));
        EXPECT_EQ(AppConfig::WifiThreshold.Signal, qBound(-100, c.wifiSignal, 0));
        EXPECT_EQ(AppConfig::WifiThreshold.Noise, qBound(-100, c.wifiNoise, 100));
        EXPECT_EQ(AppConfig::WifiThreshold.Quality, qBound(-100, c.wifiQuality, 100));
        EXPECT_EQ(AppConfig::Signal4GThreshold.Signal, qBound(-100, c.sig4g, 0));
        EXPECT_EQ(AppConfig::Signal4GThreshold.Noise, qBound(-100, c.noise4g, 100));
        EXPECT_EQ(AppConfig::ComparedVersion, c.version.left(23));
    }
}

TEST_F(Settings, StreamEntryFollowsTheStoredValue)
{
    // Pairs of stored value and expected entry. Values outside the list go to the nearer end: 7
    // selects entry 1 and -3 selects entry 0.
    for (const auto &c : {std::make_pair(0, 0), std::make_pair(1, 1), std::make_pair(7, 1), std::make_pair(-3, 0)}) {
        AppConfig::Stream = c.first;
        open();
        EXPECT_EQ(child<QComboBox>("comboStream")->currentIndex(), c.second) << c.first;
    }
}

TEST_F(Settings, PlanList)
{
    struct Case { QStringList plans; QString current; QString shown; };
    const Case cases[] = {
        {{}, "", ""},
        {{}, "gone", ""},
        {{"night", "day", "full"}, "day", "day"},
        {{"night", "day"}, "unknown", ""},
        {{"night", "day"}, "", ""},
    };
    for (const Case &c : cases) {
        // The plans are static and outlast a pass of the loop, so the previous case's plans must
        // go first.
        AppConfig::AutoTestPlans.clear();
        for (const QString &p : c.plans)
            AppConfig::AutoTestPlans.insert(p, {AutoTestItem{1, 2}});
        AppConfig::CurrentPlan = c.current;
        open();
        const QStringList entries = planEntries();
        ASSERT_EQ(entries.size(), c.plans.size() + 1);
        EXPECT_EQ(entries.last(), "") << "the empty entry comes last";
        // Compared as sets, since the order of the plans is not part of what is tested. The size
        // check above catches duplicates, which a set would hide, and guarantees that end() - 1 is
        // valid.
        EXPECT_EQ(QSet<QString>(entries.begin(), entries.end() - 1),
                  QSet<QString>(c.plans.begin(), c.plans.end()));
        EXPECT_EQ(child<QComboBox>("comboPlans")->currentText(), c.shown) << c.current.toStdString();
        click("btnOK");
        // OK can therefore change the stored name without a pick by the operator: "unknown"
        // matches no entry, the empty one is shown, and "" is stored.
        EXPECT_EQ(AppConfig::CurrentPlan, c.shown) << "OK stores only a plan the operator sees picked";
    }
}

TEST_F(Settings, PlanChangesRebuildTheListAndForgetADeletedPlan)
{
    AppConfig::AutoTestPlans = {{"alpha", {AutoTestItem{0, 1}}}, {"beta", {AutoTestItem{2, 3}}}};
    AppConfig::CurrentPlan = "alpha";
    open();
    auto *plans = child<QComboBox>("comboPlans");
    EXPECT_EQ(plans->currentText(), "alpha");

    // A pick not yet confirmed is dropped when the editor saves; a new plan appears.
    plans->setCurrentIndex(plans->findText("beta"));
    AppConfig::AutoTestPlans.insert("gamma", {AutoTestItem{5, 0}});
    // The checks that follow run no event loop, so the dialog must rebuild its list before emit
    // returns.
    emit AppEvent::Instance()->sig_autoTestPlanChanged();
    // Three plans and the empty entry.
    EXPECT_EQ(planEntries().size(), 4);
    EXPECT_EQ(plans->currentText(), "alpha");

    // Deleting the current plan empties it at once, and Cancel keeps that.
    AppConfig::AutoTestPlans.remove("alpha");
    emit AppEvent::Instance()->sig_autoTestPlanChanged();
    EXPECT_EQ(AppConfig::CurrentPlan, "");
    // The selection falls to the last entry, the empty one, and not to a neighbouring plan the
    // operator never chose.
    EXPECT_EQ(plans->currentIndex(), plans->count() - 1);
    click("btnCancel");
    EXPECT_EQ(AppConfig::CurrentPlan, "");
    EXPECT_FALSE(planEntries().contains("alpha"));
}

TEST_F(Settings, ConfigureRunsThePlanEditorAndTheListFollowsIt)
{
    AppConfig::AutoTestPlans = {{"alpha", {AutoTestItem{0, 1}}}, {"beta", {AutoTestItem{2, 3}}}};
    AppConfig::CurrentPlan = "alpha";
    open();
    QString title;
    // An ASSERT inside the lambda leaves only the lambda. This flag tells the test itself whether
    // the steps got as far as the editor.
    bool editorShown = false;
    // Queued before the click on Configure, because that click does not return while the editor's
    // modal window is open.
    QTimer::singleShot(0, [&] {
        QWidget *frame = QApplication::activeModalWidget();
        ASSERT_NE(frame, nullptr);
        auto *editor = frame->findChild<FrmAutoTest *>();
        ASSERT_NE(editor, nullptr);
        editorShown = true;
        title = frame->windowTitle();
        // The search starts at the editor because the settings dialog has a combo box of the same
        // name.
        auto *plans = editor->findChild<QComboBox *>("comboPlans");
        plans->setCurrentIndex(plans->findText("alpha"));
        stderrDuring([&] { editor->findChild<QPushButton *>("btnDeleteCurPlan")->click(); });
        // Ends the editor's modal loop, which lets the click on Configure return and the checks
        // below run.
        qobject_cast<QDialog *>(frame)->reject();
    });
    click("btnAutoTestConfig");
    EXPECT_TRUE(editorShown);
    EXPECT_EQ(title, "Automated Test Configuration");
    EXPECT_EQ(AppConfig::CurrentPlan, "") << "the deleted plan is forgotten at once";
    EXPECT_EQ(planEntries(), QStringList({"beta", ""}));
    EXPECT_EQ(child<QComboBox>("comboPlans")->currentText(), "");
    click("btnCancel");
    EXPECT_EQ(AppConfig::CurrentPlan, "");
}

TEST_F(Settings, UpdateCheckSwitch)
{
    // `stored` and `stopped` are set before the dialog opens, and `toggles` is the number of
    // clicks before OK. The remaining fields are what must hold once the event loop has run.
    struct Case {
        const char *name;
        int stored;
        bool stopped;
        int toggles;
        QStringList calls;
        int storedAfter;
        bool stoppedAfter;
    };
    // Only the state at OK counts, so two toggles cause no call. A start is expected when the
    // switch ends on and was either off or stopped before, and it clears the stopped flag. A stop
    // is expected when it goes from on to off, and it leaves that flag alone: the last case keeps
    // it true.
    const Case cases[] = {
        {"one toggle on", 0, false, 1, {"startAutoCheck"}, 1, false},
        {"one toggle off", 1, false, 1, {"stopAutoCheck"}, 0, false},
        {"two toggles", 1, false, 2, {}, 1, false},
        {"two toggles from off", 0, false, 2, {}, 0, false},
        {"unchanged", 1, false, 0, {}, 1, false},
        {"unchanged, stopped by the notice", 1, true, 0, {"startAutoCheck"}, 1, false},
        {"off, stopped by the notice", 0, true, 0, {}, 0, true},
        {"turned off, stopped by the notice", 1, true, 1, {"stopAutoCheck"}, 0, true},
    };
    for (const Case &c : cases) {
        // All cases share the fixture's one service, so the calls of the case before must not be
        // counted again.
        service.calls.clear();
        AppConfig::AutoCheckUpgrade = c.stored;
        AppConfig::AutoCheckStopped = c.stopped;
        open();
        auto *toggle = child<QCheckBox>("cbAutoCheckUpgrade");
        EXPECT_EQ(toggle->isChecked(), c.stored != 0);
        for (int i = 0; i < c.toggles; ++i)
            toggle->click();
        click("btnOK");
        EXPECT_EQ(AppConfig::AutoCheckUpgrade, c.storedAfter) << c.name;
        EXPECT_TRUE(service.calls.isEmpty()) << c.name << ": not before the event loop runs";
        settle();
        EXPECT_EQ(service.calls, c.calls) << c.name;
        EXPECT_EQ(AppConfig::AutoCheckStopped, c.stoppedAfter) << c.name;
    }
}

TEST_F(Settings, CancelWritesNothing)
{
    // Set to true so that the untick below is a real change, which a wrongly stored row would
    // reveal.
    AppConfig::TestItemMatrix[0][0] = true;
    open();
    QSignalSpy layout(AppEvent::Instance(), &AppEvent::sig_adjustPrimaryTestItemLayout);
    column(0)->setChecked(false);
    child<QSpinBox>("spinBoxReconInterval")->setValue(99);
    child<QCheckBox>("cbAutoCheckUpgrade")->click();
    click("btnCancel");
    // Calls to the service arrive only through the event loop. Without this the empty list below
    // would prove nothing.
    settle();
    EXPECT_TRUE(AppConfig::TestItemMatrix[0][0]);
    // 30 and 1 are the start values from SetUp; the test had changed both controls away from them
    // before Cancel.
    EXPECT_EQ(AppConfig::ReconnectInterval, 30);
    EXPECT_EQ(AppConfig::AutoCheckUpgrade, 1);
    EXPECT_TRUE(service.calls.isEmpty());
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(dialog->result(), 0);
}

} // namespace

#include "settings_test.moc"
