/*
 * Drives the test-item matrix and the automatic test plans from testSetup.ini into AppConfig and
 * back. A typical test writes raw INI text, calls readTestConfig, checks or edits AppConfig's
 * static members, calls writeTestConfig, then looks at the file through QSettings, as raw text or
 * by a second read. Because those members are static and outlive a read, tests that read twice
 * often clear the plans in between, and the table-driven one resets AppConfig before each row.
 * Order matters: a save follows a read of the same file, so that stored groups and foreign lines
 * are there to be kept or removed.
 */
#include "config_fixture.h"

namespace {

// Indexed by matrix row, so the order must match TestItemMatrix: row 1 is WLAN and row 3 is
// LAN_4G, as the next test's reads confirm.
const char *const kRows[] = {"LAN", "WLAN", "LAN_WLAN", "LAN_4G"};

TEST_F(ConfigTest, MatrixDefaults)
{
    // No text is written for this test, so the matrix holds what a read gives when no key is
    // stored.
    AppConfig::readTestConfig(path("testSetup.ini"));
    // Off by default: sensor switching everywhere; Wi-Fi on LAN and LAN_4G;
    // 4G everywhere but LAN_4G.
    const bool expected[4][14] = {
        {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1},
    };
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 14; ++c)
            EXPECT_EQ(AppConfig::TestItemMatrix[r][c], expected[r][c]) << kRows[r] << " column " << c;
}

TEST_F(ConfigTest, MatrixIsWrittenAsBitsAndReadsBack)
{
    // Both values are the opposite of their defaults (PTZ on, sensor switching off), so a read
    // that ignored the file would fail the two checks below.
    writeText("testSetup.ini", "[LAN_4G]\nPTZ=false\n[WLAN]\nSwitchSensorTest=true\n");
    AppConfig::readTestConfig(path("testSetup.ini"));
    EXPECT_FALSE(AppConfig::TestItemMatrix[3][13]);
    EXPECT_TRUE(AppConfig::TestItemMatrix[1][8]);
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini")));
    // Compared as text, because toBool() would accept "false" as readily as "0" and hide the
    // spelling. The input said "false" and "true"; the save must turn them into 0 and 1, and also
    // write keys the input never had, such as LAN/4GSignalTest.
    EXPECT_EQ(stored("testSetup.ini", "LAN_4G/PTZ").toString(), QStringLiteral("0"));
    EXPECT_EQ(stored("testSetup.ini", "WLAN/SwitchSensorTest").toString(), QStringLiteral("1"));
    EXPECT_EQ(stored("testSetup.ini", "LAN/4GSignalTest").toString(), QStringLiteral("0"));
}

// Builds plans p0 to p(count-1), each with one step whose item equals the plan's number and whose
// delay is 3. CurrentPlan is p2 even when count is too small to include it. The text ends inside
// the last plan's group, so keys appended without a header belong to that plan, while keys put in
// front fall before any group, in [General].
QByteArray planFile(int count)
{
    QByteArray f = "[AutoTestPlan]\nCount=" + QByteArray::number(count) + "\nEnable=1\nCurrentPlan=p2\n";
    for (int n = 0; n < count; ++n)
        f += "[Plan_" + QByteArray::number(n) + "]\nPlanName=p" + QByteArray::number(n) +
             "\nCount=1\nItem_0=" + QByteArray::number(n) + "\nItemDelay_0=3\n";
    return f;
}

TEST_F(ConfigTest, ThreePlansWrittenWhereFiveWereStoredRemoveTheRest)
{
    writeText("testSetup.ini", planFile(5) + "[Plan_9]\nPlanName=not counted\n");
    AppConfig::readTestConfig(path("testSetup.ini"));
    ASSERT_EQ(AppConfig::AutoTestPlans.size(), 5);
    EXPECT_TRUE(AppConfig::AutoTestPlanEnable);
    EXPECT_EQ(AppConfig::CurrentPlan, QStringLiteral("p2"));
    // Taking the first and the last plan forces renumbering: p1, p2 and p3 must move into Plan_0
    // to Plan_2, and the old Plan_3 and Plan_4 must go.
    AppConfig::AutoTestPlans.remove(QStringLiteral("p0"));
    AppConfig::AutoTestPlans.remove(QStringLiteral("p4"));
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini")));

    QSettings ini(path("testSetup.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("AutoTestPlan/Count").toInt(), 3);
    QStringList groups = ini.childGroups().filter(QStringLiteral("Plan_"));
    groups.sort();
    // A group beyond the old count is not the program's and stays.
    EXPECT_EQ(groups, (QStringList{"Plan_0", "Plan_1", "Plan_2", "Plan_9"}));

    // Emptied first, so that the plans found afterwards can come from the saved file alone.
    AppConfig::AutoTestPlans.clear();
    AppConfig::readTestConfig(path("testSetup.ini"));
    ASSERT_EQ(AppConfig::AutoTestPlans.size(), 3);
    for (const char *name : {"p1", "p2", "p3"}) {
        const QVector<AutoTestItem> steps = AppConfig::AutoTestPlans.value(QLatin1String(name));
        ASSERT_EQ(steps.size(), 1) << name;
        // The item follows the plan's name, not its group number: p3 still has item 3 although no
        // Plan_3 group is left.
        EXPECT_EQ(steps[0].item, name[1] - '0');
        EXPECT_EQ(steps[0].delay, 3);
    }
}

// Lines an administrator wrote in a plan's group stay while its number is
// still a plan's, and groups named under a plan are groups of their own; a
// group whose number is no longer a plan's loses its lines, and a plan's
// steps past its last go.
TEST_F(ConfigTest, APlansGroupKeepsTheLinesAnAdministratorWroteWhileItsNumberIsAPlans)
{
    // A backslash in a group header is QSettings' separator for nested groups, so [Plan_1\Old]
    // holds Plan_1/Old/Count. Its Count=9 must not be mistaken for plan B's own Count=2.
    const QByteArray text = "[AutoTestPlan]\nCount=3\nCurrentPlan=A\n"
                            "[Plan_0]\nPlanName=A\nCount=1\nItem_0=2\nItemDelay_0=3\n"
                            "Note=lens 4 mm, ask the line lead before changing\n"
                            "[Plan_1]\nPlanName=B\nCount=2\nItem_0=4\nItemDelay_0=5\nItem_1=6\nItemDelay_1=7\nOld=1\n"
                            "[Plan_1/]\nNote=slash twin\n"
                            "[Plan_1\\Old]\nCount=9\n"
                            "[Plan_2]\nPlanName=C\nCount=1\nItem_0=8\nItemDelay_0=9\nNote=goes with its plan\n"
                            "[Plan_2\\Old]\nCount=10\n";
    writeText("testSetup.ini", text);
    AppConfig::readTestConfig(path("testSetup.ini"));
    ASSERT_EQ(AppConfig::AutoTestPlans.size(), 3);

    // No plan changed: every line stands, and a second save leaves the file as the first did.
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini"))) << warnings().join('\n').toStdString();
    const QString first = readText("testSetup.ini");
    EXPECT_EQ(lineNotKept(text, first.toUtf8()), QByteArray()) << first.toStdString();
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini"))) << warnings().join('\n').toStdString();
    EXPECT_EQ(readText("testSetup.ini"), first);

    // Plan B loses a step and plan C is deleted.
    AppConfig::AutoTestPlans[QStringLiteral("B")].removeLast();
    AppConfig::AutoTestPlans.remove(QStringLiteral("C"));
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini"))) << warnings().join('\n').toStdString();
    const QString saved = readText("testSetup.ini");
    // A and B still fill Plan_0 and Plan_1, so foreign lines there stay. Plan_2 is no longer a
    // plan, yet the group nested under it survives.
    for (const char *kept : {"Note=lens 4 mm, ask the line lead before changing\n", "Old=1\n",
                             "[Plan_1/]\nNote=slash twin\n", "[Plan_1\\Old]\nCount=9\n", "[Plan_2\\Old]\nCount=10\n"})
        EXPECT_TRUE(saved.contains(QLatin1String(kept))) << kept << " not in:\n" << saved.toStdString();
    // The closing bracket in "[Plan_2]" matters: without it the search would also hit
    // "[Plan_2\Old]", which has to stay. "Item_1=" is a usable probe because B was the one plan
    // with a second step.
    for (const char *gone : {"Item_1=", "ItemDelay_1=", "[Plan_2]", "goes with its plan", "PlanName=C"})
        EXPECT_FALSE(saved.contains(QLatin1String(gone))) << gone << " in:\n" << saved.toStdString();
    EXPECT_EQ(stored("testSetup.ini", "Plan_1/Old/Count").toInt(), 9);
    EXPECT_EQ(stored("testSetup.ini", "Plan_2/Old/Count").toInt(), 10);
    AppConfig::AutoTestPlans.clear();
    AppConfig::readTestConfig(path("testSetup.ini"));
    EXPECT_EQ(AppConfig::AutoTestPlans.size(), 2);
    EXPECT_EQ(AppConfig::AutoTestPlans.value(QStringLiteral("B")).size(), 1);
}

// Plans edited and saved: the save is written, the plans read back as left,
// the lines named stand, and the groups no longer a plan's hold no key.
TEST_F(ConfigTest, EditedPlansAreSavedAndGroupsNoLongerAPlansAreEmptied)
{
    const struct
    {
        const char *name;
        QByteArray text;
        // Runs between the read and the save. It may do nothing: in the row with Item_1 appended,
        // Count=1 already leaves that step out on reading, and the save alone is under test.
        std::function<void()> edit;
        // Each entry is a plan's name followed by item/delay, so planFile's second plan shows as
        // "p1 1/3".
        QStringList plans;   // as read after the save
        QByteArray kept;     // lines standing, in their order
        QStringList emptied; // groups without keys after the save
    } rows[] = {
        {"five stored, three kept", planFile(5),
         [] {
             AppConfig::AutoTestPlans.remove(QStringLiteral("p3"));
             AppConfig::AutoTestPlans.remove(QStringLiteral("p4"));
         },
         {"p0 0/3", "p1 1/3", "p2 2/3"}, "[AutoTestPlan]\n", {"Plan_3", "Plan_4"}},
        {"a deleted plan beside its group spelled [Plan_1/]",
         planFile(2) + "[Plan_1/]\nNote=old copy\nCount=1\n",
         [] { AppConfig::AutoTestPlans.remove(QStringLiteral("p1")); }, {"p0 0/3"},
         "[Plan_1/]\nNote=old copy\nCount=1\n", {"Plan_1"}},
        {"a removed step beside its twin Item_1/", planFile(1) + "Item_1=5\nItemDelay_1=6\nItem_1/=x\n",
         [] {}, {"p0 0/3"}, "Item_1/=x\n", {}},
        {"a deleted plan's key in [General]", "Plan_1\\Count=1\n" + planFile(2),
         [] { AppConfig::AutoTestPlans.remove(QStringLiteral("p1")); }, {"p0 0/3"}, "", {"Plan_1"}},
        {"a deleted plan's key's twin in [General]", "Plan_1\\\\Count=1\n" + planFile(2),
         [] { AppConfig::AutoTestPlans.remove(QStringLiteral("p1")); }, {"p0 0/3"}, "Plan_1\\\\Count=1\n",
         {"Plan_1"}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Keeps plans and settings of one row from leaking into the next.
        AppConfig::resetToStartValues();
        writeText("testSetup.ini", row.text);
        AppConfig::readTestConfig(path("testSetup.ini"));
        row.edit();
        ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini"))) << warnings().join('\n').toStdString();
        const QByteArray saved = readText("testSetup.ini").toUtf8();
        EXPECT_EQ(lineNotKept(row.kept, saved), QByteArray()) << saved.constData();
        AppConfig::readTestConfig(path("testSetup.ini"));
        EXPECT_EQ(plansRead(), row.plans) << saved.constData();
        QSettings ini(path("testSetup.ini"), QSettings::IniFormat);
        // childKeys() lists direct keys and is empty for a missing group too, so removing the
        // group or merely emptying it both pass. A leftover Plan_1\Count in [General] would show
        // up here, since it is the same key as Count in [Plan_1].
        for (const QString &group : row.emptied) {
            ini.beginGroup(group);
            EXPECT_EQ(ini.childKeys(), QStringList()) << group.toStdString() << ":\n" << saved.constData();
            // Without this, the next group would be looked up inside the previous one, as
            // Plan_3/Plan_4, and would pass just for not existing.
            ini.endGroup();
        }
    }
}

TEST_F(ConfigTest, CountBeyondTheStoredStepsGivesZeroSteps)
{
    // Count, not the keys present, sets the number of steps. Missing values become 0: step 1 has
    // neither key, step 2 has item 17 but no delay, and step 3 has nothing.
    writeText("testSetup.ini",
              "[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=short\nCount=4\nItem_0=7\nItemDelay_0=2\nItem_2=17\n");
    AppConfig::readTestConfig(path("testSetup.ini"));
    const QVector<AutoTestItem> steps = AppConfig::AutoTestPlans.value(QStringLiteral("short"));
    ASSERT_EQ(steps.size(), 4);
    const int items[] = {7, 0, 17, 0};
    const int delays[] = {2, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(steps[k].item, items[k]) << k;
        EXPECT_EQ(steps[k].delay, delays[k]) << k;
    }
}

TEST_F(ConfigTest, ALaterPlanWithTheSameNameReplacesTheEarlierOne)
{
    writeText("testSetup.ini", "[AutoTestPlan]\nCount=3\n"
                               "[Plan_0]\nPlanName=same\nCount=1\nItem_0=1\n"
                               "[Plan_1]\nPlanName=other\nCount=1\nItem_0=2\n"
                               "[Plan_2]\nPlanName=same\nCount=2\nItem_0=5\nItem_1=6\n");
    AppConfig::readTestConfig(path("testSetup.ini"));
    ASSERT_EQ(AppConfig::AutoTestPlans.size(), 2);
    const QVector<AutoTestItem> steps = AppConfig::AutoTestPlans.value(QStringLiteral("same"));
    // Two steps, not three: the later plan's steps replace the earlier one's instead of being
    // appended to them.
    ASSERT_EQ(steps.size(), 2);
    EXPECT_EQ(steps[0].item, 5);
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini")));
    QSettings ini(path("testSetup.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value("AutoTestPlan/Count").toInt(), 2);
    // Three groups were stored but two distinct names remain, so the save writes two plans and
    // drops the surplus third group.
    EXPECT_FALSE(ini.childGroups().contains(QStringLiteral("Plan_2")));
}

TEST_F(ConfigTest, DamagedCountsAreBounded)
{
    writeText("testSetup.ini", "[AutoTestPlan]\nCount=2000000000\n"
                               "[Plan_0]\nPlanName=huge\nCount=2147483647\nItem_0=1\n");
    AppConfig::readTestConfig(path("testSetup.ini"));
    // Plans are keyed by name, so however many missing groups are read, their empty names collapse
    // into a single entry.
    EXPECT_EQ(AppConfig::AutoTestPlans.size(), 2); // "huge", and "" for the missing groups
    EXPECT_EQ(AppConfig::AutoTestPlans.value(QStringLiteral("huge")).size(), int(AppConfig::MaxPlanSteps));
    // One warning for each of the two oversized counts; the missing groups add none.
    EXPECT_EQ(warnings().size(), 2) << warnings().join('\n').toStdString();
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini")));
}

TEST_F(ConfigTest, StoredDelaysOutsideTheOfferedRangeAreReadAsTheNearestBound)
{
    struct Row { const char *stored; int read; bool warned; };
    // The limits 0 and 600 pass silently, while 601 and -1, one step outside, are pulled back to
    // them with a warning. 2147483647 still fits an int, so it tests the bound and not a failed
    // conversion.
    const Row rows[] = {{"0", 0, false},  {"600", 600, false}, {"601", 600, true},
                        {"999", 600, true}, {"-1", 0, true},    {"2147483647", 600, true}};
    for (const Row &r : rows) {
        // Lets the warning count below cover this row alone.
        log.clear();
        writeText("testSetup.ini", QByteArray("[AutoTestPlan]\nCount=1\n[Plan_0]\nPlanName=line 7\nCount=1\n"
                                              "Item_0=1\nItemDelay_0=") + r.stored + "\n");
        AppConfig::readTestConfig(path("testSetup.ini"));
        const QVector<AutoTestItem> steps = AppConfig::AutoTestPlans.value(QStringLiteral("line 7"));
        ASSERT_EQ(steps.size(), 1) << r.stored;
        EXPECT_EQ(steps[0].delay, r.read) << r.stored;
        const QStringList w = warnings();
        ASSERT_EQ(w.size(), r.warned ? 1 : 0) << r.stored << w.join('\n').toStdString();
        if (r.warned) {
            EXPECT_TRUE(w[0].contains(QStringLiteral("line 7"))) << w[0].toStdString();
            // The warning has to quote the value as stored, such as 999, not the 600 it was read
            // as, so that the line can be found in the file.
            EXPECT_TRUE(w[0].contains(QLatin1String(r.stored))) << w[0].toStdString();
        }
    }
}

TEST_F(ConfigTest, UnknownTestGroupsSurvive)
{
    // Covers both kinds of foreign entry: a whole group the program does not use, and an extra key
    // inside a group it does write.
    writeText("testSetup.ini", "[Station]\nLine=3\n[LAN]\nExtraKey=x\n");
    AppConfig::readTestConfig(path("testSetup.ini"));
    ASSERT_TRUE(AppConfig::writeTestConfig(path("testSetup.ini")));
    EXPECT_EQ(stored("testSetup.ini", "Station/Line").toInt(), 3);
    EXPECT_EQ(stored("testSetup.ini", "LAN/ExtraKey").toString(), QStringLiteral("x"));
}

} // namespace
