// The automatic test plan: skipped steps cost nothing, and it starts only
// when it may.
#include "engine_fixture.h"

#include "AppEvent.h"

namespace {

using namespace enginetest;

QVector<AutoTestItem> steps(std::initializer_list<std::pair<int, int>> list)
{
    QVector<AutoTestItem> out;
    for (const auto &s : list)
        out.append(AutoTestItem{s.first, s.second});
    return out;
}

using AutoTestPlan = EngineTest;

struct SkipCase
{
    const char *name;
    bool enabled;
    const char *plan;                      // the current plan's name
    QVector<AutoTestItem> steps;           // stored as "plan"
    bool device;
    bool wifiOff;                          // WifiSignalTest switched off for LAN
    QStringList sent;                      // within the first seconds
    const char *warning;                   // in the program log, or null
};

TEST_F(AutoTestPlan, SkippedStepsCostNoTimeAndRefusedPlansSendNothing)
{
    const QString begins = "LOG Automated testing begins!";
    const QString ends = "LOG Automated testing ends!";
    const SkipCase cases[] = {
        {"item 25", true, "plan", steps({{25, 30}, {MicTest, 0}}), true, false, {begins, "MIC", ends}, nullptr},
        {"switched off", true, "plan", steps({{WifiSignalTest, 30}, {MicTest, 0}}), true, true,
         {begins, "MIC", ends}, nullptr},
        {"only skipped", true, "plan", steps({{WifiSignalTest, 30}, {40, 30}}), true, true, {begins, ends}, nullptr},
        {"pan of no time", true, "plan", steps({{PtzLeft, 0}}), true, false, {begins, "PTZ 3", "PTZ 0", ends},
         nullptr},
        {"unknown plan", true, "other", steps({{MicTest, 0}}), true, false, {}, "Warning (frmzdr) not find [other] pan"},
        {"empty plan", true, "plan", {}, true, false, {}, "Warning (frmzdr) test item is empty!"},
        {"plans off", false, "plan", steps({{MicTest, 0}}), true, false, {}, nullptr},
        {"no plan named", true, "", steps({{MicTest, 0}}), true, false, {}, nullptr},
        {"no current device", true, "plan", steps({{MicTest, 0}}), false, false, {}, nullptr},
    };
    FrmZendrel *w = makeWindow();
    for (const SkipCase &c : cases) {
        AppConfig::AutoTestPlans.clear();
        AppConfig::AutoTestPlans.insert("plan", c.steps);
        AppConfig::AutoTestPlanEnable = c.enabled;
        AppConfig::CurrentPlan = c.plan;
        AppConfig::TestItemMatrix[0][WifiSignalTest] = !c.wifiOff;
        setCurrentDevice(c.device ? unregisteredDevice("SKIP-1") : QSharedPointer<KNetDevice>());
        log.clear();
        sent.clear();
        w->slot_startAutoTest();
        QTimer *timer = FrmZendrelProbe::autoTestTimer(*w);
        if (c.sent.isEmpty()) {
            EXPECT_FALSE(timer->isActive()) << c.name;
        } else {
            // Well within the 30 s the skipped steps name.
            EXPECT_TRUE(waitUntil([&] { return !timer->isActive(); }, 10000)) << c.name;
        }
        // Whatever is still to come would show within this time.
        waitUntil([] { return false; }, 300);
        EXPECT_EQ(sent.names(), c.sent) << c.name;
        if (c.warning)
            EXPECT_TRUE(log.has(c.warning)) << c.name << "\n" << log.all().toStdString();
        else
            EXPECT_FALSE(log.has("(frmzdr)")) << c.name << "\n" << log.all().toStdString();
    }
}

TEST_F(AutoTestPlan, EachItemSendsItsCommands)
{
    const QString wifi = QStringLiteral("WIFI %1").arg(AppConfig::WifiThreshold.Signal);
    const QString cellular = QStringLiteral("4G %1").arg(AppConfig::Signal4GThreshold.Signal);
    const QStringList expected[TestItemCount] = {
        {"SPEAKER"}, {"MIC"},    {"WHITE"}, {"INFRARED"}, {"NIGHT"},          {"DAY"},
        {wifi},      {cellular}, {"SENSOR"}, {"SYNC"},    {"FORMAT"},
        {"RESET"}, // a factory reset asks no question first
        {},        // the label is printed, nothing goes to the camera
        {"PTZ 3", "PTZ 0"}, {"PTZ 4", "PTZ 0"}, {"PTZ 1", "PTZ 0"}, {"PTZ 2", "PTZ 0"}, {"PTZ 15"}};
    FrmZendrel *w = makeWindow();
    for (int c = 0; c < AppConfig::MatrixColumns; ++c)
        AppConfig::TestItemMatrix[0][c] = true;
    setCurrentDevice(unregisteredDevice("EACH-1"));
    for (int item = 0; item < TestItemCount; ++item) {
        usePlan(steps({{item, 0}}));
        sent.clear();
        w->slot_startAutoTest();
        ASSERT_TRUE(waitUntil([&] { return !FrmZendrelProbe::autoTestTimer(*w)->isActive(); })) << item;
        // The pan's stop follows at once.
        waitUntil([&] { return sent.names().size() == expected[item].size() + 2; }, 2000);
        QStringList tests = sent.names();
        tests.removeAll("LOG Automated testing begins!");
        tests.removeAll("LOG Automated testing ends!");
        EXPECT_EQ(tests, expected[item]) << item;
        for (const SentCommand &s : sent.all())
            EXPECT_EQ(s.serial, "EACH-1") << item;
        // The worker frees the Wi-Fi and format flags of a camera it does not know.
        ASSERT_TRUE(waitUntil([&] {
            return !FrmZendrelProbe::isWifiTesting(*w) && !FrmZendrelProbe::isFormatting(*w);
        })) << item;
    }
}

TEST_F(AutoTestPlan, WithoutADeviceTheQueueWaitsAndANewStartBeginsAgain)
{
    FrmZendrel *w = makeWindow();
    usePlan(steps({{MicTest, 0}, {SyncTime, 0}}));
    w->slot_startAutoTest();
    // A tick without a device does nothing.
    w->slot_handleAutoTest();
    EXPECT_TRUE(sent.names().isEmpty());
    setCurrentDevice(unregisteredDevice("AGAIN-1"));
    w->slot_startAutoTest();
    ASSERT_TRUE(waitUntil([&] { return !FrmZendrelProbe::autoTestTimer(*w)->isActive(); }));
    EXPECT_EQ(sent.names(), QStringList({"LOG Automated testing begins!", "MIC", "SYNC", "LOG Automated testing ends!"}));
    // Stopped half-way, the next start runs the plan from its first step.
    sent.clear();
    usePlan(steps({{MicTest, 30}, {SyncTime, 0}}));
    w->slot_startAutoTest();
    ASSERT_TRUE(waitUntil([&] { return sent.names().size() == 2; }));
    w->slot_stopAutoTest();
    EXPECT_FALSE(FrmZendrelProbe::autoTestTimer(*w)->isActive());
    w->slot_startAutoTest();
    ASSERT_TRUE(waitUntil([&] { return sent.names().size() == 4; }));
    EXPECT_EQ(sent.names(), QStringList({"LOG Automated testing begins!", "MIC", "LOG Automated testing begins!", "MIC"}));
    w->slot_stopAutoTest();
}

} // namespace
