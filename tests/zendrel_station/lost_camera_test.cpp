// A pulled cable in the middle of a plan: the camera's test log says why it
// was given up ("<state>, Ready To Test Next Device"), the next camera starts
// in the same tick, nothing more goes out for the lost camera's plan, and the
// station keeps working through the next camera's whole plan.
#include "station_fixture.h"

#include "AppConfig.h"
#include "IPCCommands.h"

#include <QSignalSpy>

#include <signal.h>

namespace {

using namespace stationtest;

// The camera protocol's request that opens the microphone.
constexpr unsigned kOpenMic = 0x10241000;

int sentFor(const QSignalSpy &spy, int from, const QString &serial)
{
    int n = 0;
    for (int i = from; i < spy.size(); ++i)
        n += spy.at(i).at(1).toString() == serial ? 1 : 0;
    return n;
}

TEST_F(StationTest, APulledCableMidPlanHandsOverToTheNextCamera)
{
    setAutoPreview(true);
    // The video of a camera whose cable is pulled stops too: the operator's
    // video time-out is longer than the heartbeat's, so the camera's state
    // is seen first.
    AppConfig::VideoLostTimeout = 10000;
    usePlan({AutoTestItem{MicTest, 1}, AutoTestItem{PtzLeft, 4}, AutoTestItem{PtzReset, 3},
             AutoTestItem{SyncTime, 1}});
    ASSERT_TRUE(allConnected()) << "every camera logs in";
    const QString first = QString::fromStdString(cameraFarm().camera(0).serial);
    const QString second = QString::fromStdString(cameraFarm().camera(1).serial);

    ASSERT_TRUE(click("btnExecute"));
    ASSERT_TRUE(waitUntil([&] { return current() == first; }, 30000)) << "the longest running camera first";
    ASSERT_TRUE(logHas(QStringLiteral("Automated testing begins!")));
    ASSERT_TRUE(logHas(QStringLiteral("PTZ Left"))) << logTexts().join('\n').toStdString();
    ASSERT_EQ(recordedCommands(0, kOpenMic), 1) << "the plan reached the camera";

    QSignalSpy sent(IPCEvent::Instance(), &IPCEvent::sig_sendCommand2);
    ASSERT_TRUE(cameraFarm().unplug(0, SIGKILL));
    QString line, next;
    ASSERT_TRUE(waitUntil(
        [&] {
            line = logEnding(QStringLiteral(", Ready To Test Next Device"));
            next = current();
            return !line.isEmpty();
        },
        60000))
        << logTexts().join('\n').toStdString();
    const int handedOver = sent.size();
    EXPECT_EQ(next, second) << "the next camera starts in the tick that gave the first up";
    const QString reason = line.left(line.indexOf(QStringLiteral(", Ready")));
    QStringList states;
    for (int s = 0; s <= 17; ++s)
        if (s != KCS_CONNECTED)
            states << window->channelStatusText(KChannelStatus(s));
    EXPECT_TRUE(states.contains(reason)) << "the camera's state: " << reason.toStdString();

    // The next camera runs its whole plan; nothing more goes to the lost one.
    EXPECT_TRUE(waitUntil([&] { return logTexts().count(QStringLiteral("Automated testing ends!")) >= 1; }, 60000))
        << logTexts().join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return recordedCommands(1, kOpenMic) == 1; }, 30000));
    EXPECT_EQ(sentFor(sent, handedOver, first), 0);
    EXPECT_GT(sentFor(sent, handedOver, second), 0);
    EXPECT_EQ(current(), second);

    // Still working: "Stop" ends the session.
    ASSERT_TRUE(click("btnExecute"));
    EXPECT_TRUE(waitUntil([&] { return !FrmZendrelProbe::isRunning(*window); }, 30000));
}

} // namespace
