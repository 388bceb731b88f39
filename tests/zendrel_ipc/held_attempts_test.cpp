// Attempts held back at one address, on the station with a test camera
// there: the camera a login there reached, heard while the address's pace
// holds, passes the pace; new login values given
// while another camera's attempt is under way there are tried as soon as
// that attempt ends, before the pace it leaves lets any other camera try, and
// so are new values given while the camera's own attempt is under way; a
// camera held there that can no longer be tried gives way to the next.
// The test camera does not announce itself: the station hears of each
// serial number from the answers the test hands it, in the order it needs.
#include "IPCDaemonWorker.h"
#include "IPCEvent.h"
#include "Logger.h"
#include "connect_attempts.h"
#include "handed_answers.h"
#include "station_fixture.h"

#include <QElapsedTimer>
#include <QThread>

#include <memory>

LOGGING_CATEGORY("main")

namespace {

using namespace ipctest;

const char *const kPaced = "127.0.0.70";
const char *const kNewValues = "127.0.0.71";
const char *const kNewPassword = "new-pass 2";
const char *const kOwnAttempt = "127.0.0.73";
const char *const kGiveWay = "127.0.0.74";

class HeldAttempts : public StationTest
{
protected:
    // Registered with the station's login values, as the search registers a
    // camera, but without an attempt yet.
    static IPCHelper::Device registerOnly(const char *serial, const char *address)
    {
        IPCHelper::Device d(new KNetDevice(KPROTO_VUKC, 1, 2));
        d->setUserData(answerOf(serial, address));
        d->setParam(QString::fromLatin1(address), 9101);
        d->setUserName(AppConfig::DevUserName);
        d->setPassword(AppConfig::DevPassword);
        IPCHelper::addDevice(QString::fromLatin1(serial), d);
        return d;
    }
    static KChannelStatus statusOf(const char *serial)
    {
        const IPCHelper::Device d = IPCHelper::getDevice(QString::fromLatin1(serial));
        return d ? IPCHelper::getDeviceConnectStatus(d) : KCS_UNCONNECTED;
    }
    // Runs after every command queued to the connection worker before it.
    static bool afterQueuedCommands()
    {
        auto passed = std::make_shared<std::atomic<bool>>(false);
        QMetaObject::invokeMethod(IPCDaemonWorker::Instance(), [passed] { passed->store(true); },
                                  Qt::QueuedConnection);
        return waitUntil([&] { return passed->load(); }, 30000);
    }
};

// The camera a login there reached, heard while the address's pace holds,
// passes the pace: it is tried well before the pace would let it, by the
// station's clock.
TEST_F(HeldAttempts, ACameraHeardWhileThePaceHoldsIsTriedWhenItEnds)
{
    const auto camera = unannouncedCamera(kPaced, "HELD-0", kDevPassword);
    ASSERT_TRUE(camera->ready());
    startStation();
    ASSERT_TRUE(waitAnswersTaken());
    const ConnectAttempts attempts;

    // Another serial number's login reaches the camera and is closed: the
    // address is paced from the end of that attempt.
    handAnswer("PACER-0", kPaced);
    const QString reached = QStringLiteral("\"PACER-0\" login at %1 reached \"HELD-0\": closed").arg(kPaced);
    ASSERT_TRUE(waitUntil([&] { return log.has(reached); }, 60000)) << log.all().toStdString();
    ASSERT_TRUE(waitUntil([&] { return attempts.of(QStringLiteral("PACER-0")).value(0).endedMs != 0; }, 30000));
    const uint64_t paceEnds = attempts.of(QStringLiteral("PACER-0")).value(0).endedMs + IPCConnectLanes::PaceMs;

    // Heard now, while the pace holds.
    handAnswer("HELD-0", kPaced);
    ASSERT_TRUE(waitConnected("HELD-0", 60000)) << log.all().toStdString();
    const QList<ConnectAttempts::Span> held = attempts.of(QStringLiteral("HELD-0"));
    ASSERT_FALSE(held.isEmpty());
    EXPECT_LT(held.first().beganMs + IPCConnectLanes::PaceMs / 2, paceEnds)
        << "tried " << held.first().beganMs + IPCConnectLanes::PaceMs - paceEnds << " ms after the attempt that paced "
        << "the address ended\n"
        << log.all().toStdString();
    ASSERT_TRUE(stopStation());
}

TEST_F(HeldAttempts, NewLoginValuesAreTriedAsSoonAsTheAttemptUnderWayEnds)
{
    // Every login answer waits a second: an attempt there lasts.
    const auto camera = unannouncedCamera(kNewValues, "NEW-0", kNewPassword, {"--answer-delay", "1000"});
    ASSERT_TRUE(camera->ready());
    startStation();
    ASSERT_TRUE(waitAnswersTaken());
    for (const char *serial : {"NEW-0", "PACER-1", "PACER-2"})
        registerOnly(serial, kNewValues);
    // Made after the station's start: a command is queued to the worker by
    // the time the log has it.
    CommandLog commands;

    // The new values come, as from the device-login dialog, while another
    // camera's attempt is under way at the address (admitted first, from
    // this thread's queue); its login with the old values is refused, which
    // paces the address. A third camera is held there meanwhile.
    emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("PACER-1"), QVariant(), QVariant());
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_RESET_CONN_PARAM, QStringLiteral("NEW-0"),
                                                AppConfig::DevUserName, QString::fromLatin1(kNewPassword));
    const QString marked = QStringLiteral("CONNECT NEW-0 true");
    for (int i = 0; i < 2000 && !commands.lines().contains(marked); ++i)
        QThread::msleep(10);
    ASSERT_TRUE(commands.lines().contains(marked)) << commands.lines().join('\n').toStdString();
    emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("PACER-2"), QVariant(), QVariant());

    // Tried as soon as the refused attempt ends, with its mark past the pace;
    // the third camera when the pace ends.
    ASSERT_TRUE(waitConnected("NEW-0", 60000)) << log.all().toStdString();
    ASSERT_TRUE(waitUntil([&] { return log.has(QStringLiteral("connect [PACER-2:")); }, 60000))
        << log.all().toStdString();
    const int refused = log.indexOf(QStringLiteral("(vkdvipl) connect %1 err").arg(kNewValues));
    const int tried = log.indexOf(QStringLiteral("connect [NEW-0:"));
    ASSERT_GT(refused, log.indexOf(QStringLiteral("connect [PACER-1:")));
    EXPECT_GT(tried, refused) << log.all().toStdString();
    EXPECT_LT(tried, log.indexOf(QStringLiteral("connect [PACER-2:"))) << log.all().toStdString();
    ASSERT_TRUE(stopStation());
}

// New values given while the camera's own attempt, with the old ones, is
// under way: tried as soon as it ends, past the pace its refusal leaves, not
// at the camera's next connect.
TEST_F(HeldAttempts, NewLoginValuesGivenDuringTheCamerasOwnAttemptAreTriedWhenItEnds)
{
    const auto camera = unannouncedCamera(kOwnAttempt, "OWN-0", kNewPassword, {"--answer-delay", "1000"});
    ASSERT_TRUE(camera->ready());
    startStation();
    ASSERT_TRUE(waitAnswersTaken());
    registerOnly("OWN-0", kOwnAttempt);
    CommandLog commands;

    emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("OWN-0"), QVariant(), QVariant());
    ASSERT_TRUE(waitUntil([] { return statusOf("OWN-0") == KCS_CONNECTING; }, 30000)) << log.all().toStdString();
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_RESET_CONN_PARAM, QStringLiteral("OWN-0"),
                                                AppConfig::DevUserName, QString::fromLatin1(kNewPassword));
    const QString marked = QStringLiteral("CONNECT OWN-0 true");
    ASSERT_TRUE(waitUntil([&] { return commands.lines().contains(marked); }, 30000))
        << commands.lines().join('\n').toStdString();

    // The attempt under way ends refused; the next is made at once.
    const QString refused = QStringLiteral("(vkdvipl) connect %1 err").arg(kOwnAttempt);
    ASSERT_TRUE(waitUntil([&] { return log.has(refused); }, 60000)) << log.all().toStdString();
    QElapsedTimer ended;
    ended.start();
    const QString attempt = QStringLiteral("connect [OWN-0:");
    ASSERT_TRUE(waitUntil([&] { return log.count(attempt) >= 2; }, 60000)) << log.all().toStdString();
    EXPECT_LT(ended.elapsed(), 3000) << log.all().toStdString();
    EXPECT_GT(log.indexOf(attempt, 2), log.indexOf(refused));
    EXPECT_TRUE(waitConnected("OWN-0", 30000)) << log.all().toStdString();
    ASSERT_TRUE(stopStation());
}

// Held at an address behind another camera's attempt: one with new login
// values, gone before that attempt ends, and another camera. The one gone
// gives way: the other is made when the pace allows, not at its next connect.
TEST_F(HeldAttempts, AHeldCameraThatCanNoLongerBeTriedGivesWayToTheNext)
{
    const auto camera = unannouncedCamera(kGiveWay, "GIVE-0", kDevPassword, {"--answer-delay", "1000"});
    ASSERT_TRUE(camera->ready());
    startStation();
    ASSERT_TRUE(waitAnswersTaken());
    // Refused by the camera before it names itself: the address is paced,
    // and no camera is named there.
    registerOnly("PACER-3", kGiveWay)->setPassword(QStringLiteral("wrong-pass"));
    registerOnly("GONE-0", kGiveWay);
    registerOnly("GIVE-0", kGiveWay);

    emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("PACER-3"), QVariant(), QVariant());
    emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("GONE-0"), true, QVariant());
    emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("GIVE-0"), QVariant(), QVariant());
    ASSERT_TRUE(afterQueuedCommands());
    ASSERT_EQ(statusOf("GIVE-0"), KCS_UNCONNECTED);
    IPCHelper::removeDevice(QStringLiteral("GONE-0"));

    const QString refused = QStringLiteral("(vkdvipl) connect %1 err").arg(kGiveWay);
    ASSERT_TRUE(waitUntil([&] { return log.has(refused); }, 60000)) << log.all().toStdString();
    ASSERT_TRUE(waitConnected("GIVE-0", 60000)) << log.all().toStdString();
    EXPECT_FALSE(log.has(QStringLiteral("connect [GONE-0:"))) << log.all().toStdString();
    ASSERT_TRUE(stopStation());
}

} // namespace
