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
