// The plan editor: rows, Add, Save and Delete against the plan store.
#include "AppConfig.h"
#include "AppEvent.h"
#include "FrmAutoTest.h"
#include "FrmClass.h"
#include "QUIHelper.h"
#include "TestItem.h"
#include "../support/stderr_capture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>
#include <memory>

namespace {

using Plan = QVector<AutoTestItem>;

// Builds a plan from {item, delay} pairs in the order given. The numbers go in unchecked, so a
// test can also store items the editor does not know, such as 25 or -3.
Plan plan(std::initializer_list<std::pair<int, int>> steps)
{
    Plan p;
    for (const auto &s : steps)
        p.append(AutoTestItem{s.first, s.second});
    return p;
}

// Equal means the same steps in the same order, by item and delay. The size check comes first
// because the loop indexes b with a's range.
bool samePlan(const Plan &a, const Plan &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].item != b[i].item || a[i].delay != b[i].delay)
            return false;
    return true;
}

// Each test fills AppConfig::AutoTestPlans if it needs stored plans, calls open(), works the
// widgets by object name and then checks the store or the text of the message boxes. The store is
// static state shared by the tests, so SetUp puts it back to its start values.
class PlanEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // In this mode a message box arrives as a "msgbox ..." line on stderr, which click()
        // returns for comparison.
        QUIHelper::setMessageBoxTestMode(true, 0);
        AppConfig::resetToStartValues();
        // The program's settings folder, which its start makes: the settings writer makes none.
        QDir().mkpath(QCoreApplication::applicationDirPath() + QStringLiteral("/config"));
    }
    // The reset does nothing in a test that never called open().
    void TearDown() override { editor.reset(); }

    // The form loads the stored plans as it is built, so they must be in the store before this
    // call. make_unique builds the new form before the assignment destroys the old one; a test
    // that reopens resets editor first, so that two forms never exist together.
    void open() { editor = std::make_unique<FrmAutoTest>(); }
    // Needs open() first. The check is an EXPECT because gtest's ASSERT macros only work in
    // functions returning void; a missing widget is reported by name and null goes back to the
    // caller.
    template <typename T> T *child(const char *name) const
    {
        T *w = editor->findChild<T *>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableWidget *table() const { return child<QTableWidget>("tableWidget"); }
    QComboBox *itemBox(int row) const { return qobject_cast<QComboBox *>(table()->cellWidget(row, 0)); }
    QLineEdit *delay(int row) const { return qobject_cast<QLineEdit *>(table()->cellWidget(row, 1)); }
    // click() runs the button's slots before it returns, so the capture holds all they print. An
    // empty result means that no box came up.
    QString click(const char *button)
    {
        return stderrDuring([&] { child<QPushButton>(button)->click(); });
    }
    // The table has 32 rows whatever the plan holds, and the form hides those it does not use. The
    // length of a plan therefore shows in the hidden flags, not in rowCount().
    int shownRows() const
    {
        int n = 0;
        for (int r = 0; r < table()->rowCount(); ++r)
            n += table()->isRowHidden(r) ? 0 : 1;
        return n;
    }
    QStringList planNames() const
    {
        QStringList names;
        for (int i = 0; i < child<QComboBox>("comboPlans")->count(); ++i)
            names << child<QComboBox>("comboPlans")->itemText(i);
        return names;
    }
    // For names the editor accepts: a refusal would raise a box and fail the check. The new plan
    // becomes the current one with all 32 rows shown, but it reaches the store only at Save.
    void addPlan(const QString &name)
    {
        child<QLineEdit>("lEditPlan")->setText(name);
        EXPECT_EQ(click("btnAddPlan"), "");
    }

    std::unique_ptr<FrmAutoTest> editor;
};

TEST_F(PlanEditor, FormAndTableAreAsTheStationExpects)
{
    open();
    EXPECT_EQ(editor->size(), QSize(320, 748));
    EXPECT_EQ(child<QPushButton>("btnAddPlan")->text(), "Add");
    EXPECT_EQ(child<QPushButton>("btnDeleteCurPlan")->text(), "Delete Current");
    EXPECT_EQ(child<QPushButton>("btnSavePlan")->text(), "Save Current");
    for (const char *b : {"btnAddPlan", "btnDeleteCurPlan", "btnSavePlan"}) {
        EXPECT_EQ(child<QPushButton>(b)->minimumSize(), QSize(120, 30)) << b;
        EXPECT_EQ(child<QPushButton>(b)->maximumSize(), QSize(120, 30)) << b;
    }
    QTableWidget *t = table();
    EXPECT_EQ(t->property("form").toString(), "context3");
    EXPECT_EQ(t->rowCount(), 32);
    EXPECT_EQ(t->columnCount(), 2);
    EXPECT_FALSE(t->horizontalHeader()->isVisible());
    EXPECT_FALSE(t->verticalHeader()->isVisible());
    EXPECT_EQ(t->columnWidth(0), 185);
    EXPECT_EQ(t->columnWidth(1), 80);
    // The order matters: the tests pass item constants as combo indexes, so an entry's position is
    // its item number. The empty entry comes last, at 18, and means that the row has no step.
    const QStringList names = {"LouderSpeakerTest", "MicTest",       "WhiteLightTest", "InfraredLightTest",
                               "IRCutNightTest",    "IRCutDayTest",  "WifiSignalTest", "4GSignalTest",
                               "SwitchSensorTest",  "SyncTime",      "TFCardFormat",   "FactoryReset",
                               "Print",             "PtzLeft",       "PtzRight",       "PtzUP",
                               "PtzDown",           "PtzReset",      ""};
    QStringList entries;
    for (int i = 0; i < itemBox(0)->count(); ++i)
        entries << itemBox(0)->itemText(i);
    EXPECT_EQ(entries, names);
    EXPECT_EQ(itemBox(0)->currentIndex(), 18);
    // With no plan the rows are hidden, and Qt gives a hidden row the height 0, so a plan is added
    // before the height is read.
    addPlan("shown");
    EXPECT_EQ(t->rowHeight(31), 30);
}

TEST_F(PlanEditor, RowRuleFillsKeepsAndClearsTheDelay)
{
    open();
    addPlan("line A");
    // When typed is set, pick is not used and its -1 is only a filler.
    struct Step { int pick; const char *typed; const char *delay; };
    const Step steps[] = {
        {MicTest, nullptr, "3"},       // an empty row gets 3
        {SyncTime, nullptr, "3"},      // a new pick keeps it
        {-1, "45", "45"},              // typed delay
        {PtzLeft, nullptr, "45"},      // a new pick keeps a typed delay
        {18, nullptr, ""},             // the empty entry clears it
        {WifiSignalTest, nullptr, "3"} // and the next pick fills it again
    };
    // The steps build on each other in the same row, so their order is part of the test: 45
    // survives the pick of PtzLeft only because it was typed just before.
    for (const Step &s : steps) {
        if (s.typed) {
            // Typing adds to what is there: without the clear, the "3" left by the step before
            // would turn "45" into "345".
            delay(4)->clear();
            QTest::keyClicks(delay(4), s.typed);
        } else {
            itemBox(4)->setCurrentIndex(s.pick);
        }
        EXPECT_EQ(delay(4)->text(), s.delay) << s.pick;
    }
}

TEST_F(PlanEditor, SavesFilledRowsInOrderAndAnnouncesIt)
{
    open();
    addPlan("line A");
    EXPECT_EQ(shownRows(), 32);
    // Made after the plan is added, so that the count covers Save alone.
    QSignalSpy changed(AppEvent::Instance(), &AppEvent::sig_autoTestPlanChanged);
    // Rows 2, 5 and 9 are filled with gaps between them. Row 2 keeps the automatic delay of 3, and
    // Save closes the gaps, giving the steps 17/3, 1/12 and 0/0.
    itemBox(2)->setCurrentIndex(PtzReset);
    itemBox(5)->setCurrentIndex(MicTest);
    delay(5)->setText("12");
    itemBox(9)->setCurrentIndex(LouderSpeakerTest);
    delay(9)->clear(); // an empty delay saves 0
    EXPECT_EQ(click("btnSavePlan"), "msgbox info: Tips: SaveSuccess\n");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(samePlan(AppConfig::AutoTestPlans.value("line A"), plan({{PtzReset, 3}, {MicTest, 12}, {0, 0}})));

    // Loaded again, the plan shows its three steps only.
    editor.reset();
    open();
    EXPECT_EQ(shownRows(), 3);
    // MicTest was picked in row 5 but was the second step saved, so it comes back in row 1.
    EXPECT_EQ(itemBox(1)->currentIndex(), MicTest);
    EXPECT_EQ(delay(1)->text(), "12");
}

TEST_F(PlanEditor, DelayTakesDigitsOnly)
{
    open();
    addPlan("p");
    QTest::keyClicks(delay(0), "abc");
    EXPECT_EQ(delay(0)->text(), "");
    // Each key is judged alone: "a" is refused and the "0" after it still goes in, leaving "60".
    QTest::keyClicks(delay(0), "6a0");
    EXPECT_EQ(delay(0)->text(), "60");
}

// The limit of 600 applies at each key, not at the end. For "601" the field takes 6 and 60 and
// refuses the last 1, so 60 is shown and saved; for "6000" it stops at 600. The minus of "-5" is
// refused and 5 remains.
TEST_F(PlanEditor, DelayTakesNothingBeyondTenMinutes)
{
    struct Row { const char *typed; const char *shown; int saved; };
    const Row rows[] = {{"600", "600", 600}, {"601", "60", 60},  {"999", "99", 99},
                        {"6000", "600", 600}, {"0", "0", 0},      {"-5", "5", 5}};
    open();
    addPlan("p");
    for (const Row &r : rows) {
        // A row without an item is not saved, so one must be picked. From the second round on the
        // index is already MicTest and nothing changes here.
        itemBox(0)->setCurrentIndex(MicTest);
        delay(0)->clear();
        QTest::keyClicks(delay(0), QLatin1String(r.typed));
        EXPECT_EQ(delay(0)->text(), QLatin1String(r.shown)) << r.typed;
        click("btnSavePlan");
        const Plan saved = AppConfig::AutoTestPlans.value(QStringLiteral("p"));
        // An ASSERT, since the next line reads saved[0].
        ASSERT_EQ(saved.size(), 1) << r.typed;
        EXPECT_EQ(saved[0].delay, r.saved) << r.typed;
    }
}

// The limit also holds for a delay that was never typed: 999 from the file is cut to 600 when
// shown, while 12 stays as it is.
TEST_F(PlanEditor, AStoredDelayBeyondTenMinutesShowsAsTenMinutes)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("testSetup.ini"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=long wait\nCount=2\n"
            "Item_0=1\nItemDelay_0=999\nItem_1=2\nItemDelay_1=12\n");
    // QFile buffers what is written; closing puts it on disk before readTestConfig opens the same
    // path.
    f.close();
    AppConfig::readTestConfig(f.fileName());
    open();
    EXPECT_EQ(delay(0)->text(), "600");
    EXPECT_EQ(delay(1)->text(), "12");
}

TEST_F(PlanEditor, AddRefusesEmptyAndExistingNamesButNotOtherCase)
{
    AppConfig::AutoTestPlans.insert("Line", plan({{MicTest, 1}}));
    open();
    struct Case { const char *name; const char *box; QStringList names; };
    // The cases share one form, so each list of names includes what the earlier cases added.
    const Case cases[] = {
        {"", "msgbox error: Alert: Name is empty!\n", {"Line"}},
        {"Line", "msgbox error: Alert: Name already exist!\n", {"Line"}},
        {"line", "", {"Line", "line"}},
        {" line", "", {"Line", "line", " line"}}, // taken as typed
    };
    for (const Case &c : cases) {
        child<QLineEdit>("lEditPlan")->setText(c.name);
        EXPECT_EQ(click("btnAddPlan"), c.box) << c.name;
        EXPECT_EQ(planNames(), c.names) << c.name;
    }
    EXPECT_EQ(child<QComboBox>("comboPlans")->currentText(), " line");
    EXPECT_EQ(shownRows(), 32);
    EXPECT_EQ(child<QLineEdit>("lEditPlan")->text(), " line");
    EXPECT_EQ(AppConfig::AutoTestPlans.size(), 1); // nothing stored before Save
}

TEST_F(PlanEditor, EmptyStoreShowsNothingAndRefusesSaveAndDelete)
{
    open();
    EXPECT_TRUE(planNames().isEmpty());
    EXPECT_EQ(shownRows(), 0);
    QSignalSpy changed(AppEvent::Instance(), &AppEvent::sig_autoTestPlanChanged);
    EXPECT_EQ(click("btnSavePlan"), "msgbox info: Alert: ConfigurationEmpty!\n");
    EXPECT_EQ(click("btnDeleteCurPlan"), "msgbox info: Alert: ConfigurationEmpty!\n");
    // A refused Save or Delete must not announce a change.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(AppConfig::AutoTestPlans.isEmpty());
}

// "draft" exists only in the editor and "kept" also in the store. Deleting either one gives the
// same box and one signal.
TEST_F(PlanEditor, DeleteRemovesSavedAndUnsavedPlans)
{
    AppConfig::AutoTestPlans.insert("kept", plan({{MicTest, 1}, {SyncTime, 2}}));
    open();
    addPlan("draft");
    QSignalSpy changed(AppEvent::Instance(), &AppEvent::sig_autoTestPlanChanged);
    EXPECT_EQ(click("btnDeleteCurPlan"), "msgbox info: Tips: DeleteSuccess\n");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(planNames(), QStringList{"kept"});
    EXPECT_EQ(shownRows(), 2); // the plan that became current is loaded

    EXPECT_EQ(click("btnDeleteCurPlan"), "msgbox info: Tips: DeleteSuccess\n");
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(AppConfig::AutoTestPlans.isEmpty());
    EXPECT_EQ(shownRows(), 0);
}

// Items 25 and -3 match no entry of the combo box. Their rows still appear with their delays, but
// Save leaves them out, so four steps become two.
TEST_F(PlanEditor, UnknownStoredItemShowsItsDelayAndIsDroppedAtSave)
{
    AppConfig::AutoTestPlans.insert("odd", plan({{MicTest, 4}, {25, 7}, {-3, 2}, {PtzUP, 9}}));
    open();
    EXPECT_EQ(shownRows(), 4);
    for (int row : {1, 2}) {
        EXPECT_EQ(itemBox(row)->currentText(), "") << row;
        // The text is "" for the empty entry too; only the index tells an unknown item (-1) from a
        // row set to no step (18).
        EXPECT_EQ(itemBox(row)->currentIndex(), -1) << row;
    }
    EXPECT_EQ(delay(1)->text(), "7");
    EXPECT_EQ(delay(2)->text(), "2");
    click("btnSavePlan");
    EXPECT_TRUE(samePlan(AppConfig::AutoTestPlans.value("odd"), plan({{MicTest, 4}, {PtzUP, 9}})));
}

TEST_F(PlanEditor, LongPlanShowsItsFirstRowsAndKeepsTheRestAtSave)
{
    Plan longPlan;
    // The delay equals the step's position, so each of the 40 steps can be told apart even where
    // the item numbers repeat.
    for (int i = 0; i < 40; ++i)
        longPlan.append(AutoTestItem{i % TestItemCount, i});
    AppConfig::AutoTestPlans.insert("long", longPlan);
    open();
    EXPECT_EQ(shownRows(), 32);
    EXPECT_EQ(delay(31)->text(), "31");
    itemBox(0)->setCurrentIndex(18); // one shown step taken out
    click("btnSavePlan");
    const Plan saved = AppConfig::AutoTestPlans.value("long");
    // Rows 1 to 31 are saved from the table and steps 32 to 39, which have no row, follow them
    // unchanged: 39 steps, the long plan without its first.
    EXPECT_TRUE(samePlan(saved, longPlan.mid(1))) << saved.size();
}

// Runs the form inside FrmClass, as a modal dialog with its own event loop, instead of through the
// fixture's editor, which stays null here.
TEST_F(PlanEditor, RunsInItsFrame)
{
    AppConfig::AutoTestPlans.insert("framed", plan({{FactoryReset, 5}}));
    FrmClass<FrmAutoTest> frm(nullptr);
    QUIWidgetData data;
    data.title = "Automated Test Configuration";
    frm.setWidgetData(data);
    FrmAutoTest *inner = frm.dialog;
    QString boxes;
    // exec() blocks until the frame closes, so the work is queued first and runs once its event
    // loop starts. The captured locals outlive the call because exec() returns only after it.
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QComboBox *>(inner->findChild<QTableWidget *>("tableWidget")->cellWidget(0, 0));
        box->setCurrentIndex(Print);
        boxes = stderrDuring([&] { inner->findChild<QPushButton *>("btnSavePlan")->click(); });
        // Ends exec(); without it the test would never get to its checks.
        frm.close();
    });
    frm.exec();
    EXPECT_EQ(boxes, "msgbox info: Tips: SaveSuccess\n");
    // Print replaces FactoryReset in a row that already had a delay, so the 5 is kept and not set
    // to 3.
    EXPECT_TRUE(samePlan(AppConfig::AutoTestPlans.value("framed"), plan({{Print, 5}})));
}

} // namespace
