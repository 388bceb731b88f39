// A plan run end to end: its steps reach a test camera through the real
// set-up worker in order and on time, and each result lands in the log.
#include "engine_fixture.h"

namespace {

using namespace enginetest;

// Requests of the camera protocol that the plan below sends.
const quint32 kOpenMic = 0x10241000;
const quint32 kSetDateTime = 0x10121004;
const quint32 kPtzStop = 0x101A1000;
const quint32 kPtzLeft = 0x101A1003;
const quint32 kPtzReset = 0x101A100F;

using PlanOnCamera = EngineTest;

TEST_F(PlanOnCamera, StepsReachTheCameraInOrderAndOnTime)
{
    FrmZendrel *w = makeWindow();
    const IPCHelper::Device camera = startCamera("127.0.0.2", "PLAN-1");
    ASSERT_TRUE(camera);
    usePlan({AutoTestItem{MicTest, 1}, AutoTestItem{SyncTime, 0}, AutoTestItem{PtzLeft, 3}, AutoTestItem{PtzReset, 2}});
    setCurrentDevice(camera);
    sent.clear();
    w->slot_startAutoTest();
    ASSERT_TRUE(waitForLog("0 Automated testing ends!", 30000)) << testLog().join("\n").toStdString();

    const QList<SentCommand> out = sent.all();
    QStringList names;
    for (const SentCommand &s : out) {
        names << commandName(s);
        EXPECT_EQ(s.serial, "PLAN-1");
    }
    ASSERT_EQ(names, QStringList({"LOG Automated testing begins!", "MIC", "SYNC", "PTZ 3", "PTZ 0", "PTZ 15",
                                  "LOG Automated testing ends!"}));
    // Lower bounds only: a loaded machine may be late, a coarse timer 5 % early.
    auto gap = [&](int from, int to) { return out[to].ms - out[from].ms; };
    EXPECT_GE(gap(0, 1), 95);   // the first step 100 ms after the start
    EXPECT_GE(gap(1, 2), 950);  // MicTest 1 s
    EXPECT_GE(gap(3, 4), 2755); // the pan stops 100 ms before the next step
    EXPECT_GE(gap(3, 5), 2850); // PtzLeft 3 s
    EXPECT_GE(gap(5, 6), 1900); // PtzReset 2 s

    // The camera took them in that order.
    QList<quint32> took;
    for (quint32 cmd : taken("PLAN-1"))
        if (cmd == kOpenMic || cmd == kSetDateTime || (cmd & 0xFFFFFF00u) == 0x101A1000u)
            took << cmd;
    EXPECT_EQ(took, QList<quint32>({kOpenMic, kSetDateTime, kPtzLeft, kPtzStop, kPtzReset}));

    // The camera's log: the start, each result, the end.
    const QStringList expected = {"0 Automated testing begins!", "0 Please Confirm The MIC Test",
                                  "0 Sync Time Success",         "0 PTZ Left",
                                  "0 PTZ Reset",                 "0 Automated testing ends!"};
    QStringList rows = testLog();
    for (const QString &row : expected)
        EXPECT_TRUE(rows.contains(row)) << row.toStdString() << "\n" << rows.join("\n").toStdString();
    EXPECT_LT(rows.indexOf(expected.first()), rows.indexOf("0 Please Confirm The MIC Test"));
    EXPECT_EQ(rows.last(), expected.last());
}

} // namespace
