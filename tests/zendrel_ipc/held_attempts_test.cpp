// Attempts held back at one address, on the station with a test camera
// there: a camera heard while the address's pace holds is tried when the
// pace ends, before its own connect timer asks again; new login values given
// while another camera's attempt is under way there are tried as soon as
// that attempt ends, before the pace it leaves lets any other camera try.
// The test camera does not announce itself: the station hears of each
// serial number from the answers the test hands it, in the order it needs.
#include "IPCEvent.h"
#include "Logger.h"
#include "handed_answers.h"
#include "station_fixture.h"

#include <QThread>

#include <memory>

LOGGING_CATEGORY("main")

namespace {

using namespace ipctest;

const char *const kPaced = "127.0.0.70";
const char *const kNewValues = "127.0.0.71";
const char *const kNewPassword = "new-pass 2";

class HeldAttempts : public StationTest
{
protected:
    // Registered with the station's login values, as the search registers a
    // camera, but without an attempt yet.
    static void registerOnly(const char *serial, const char *address)
    {
        IPCHelper::Device d(new KNetDevice(KPROTO_VUKC, 1, 2));
        d->setUserData(answerOf(serial, address));
        d->setParam(QString::fromLatin1(address), 9101);
        d->setUserName(AppConfig::DevUserName);
        d->setPassword(AppConfig::DevPassword);
        IPCHelper::addDevice(QString::fromLatin1(serial), d);
    }
};

TEST_F(HeldAttempts, ACameraHeardWhileThePaceHoldsIsTriedWhenItEnds)
{
    const auto camera = unannouncedCamera(kPaced, "HELD-0", kDevPassword);
    ASSERT_TRUE(camera->ready());
    startStation();
    ASSERT_TRUE(waitAnswersTaken());
    // Each connect command for the camera is marked in the log, among the
    // lines of the attempts.
    CommandLog commands;
    const QString asked = QStringLiteral("(heldtest) a connect command for HELD-0");
    commands.onSent = [&](DaemonCommand cmd, const QVariant &serial, const QVariant &) {
        if (cmd == CMD_CONNECT && serial.toString() == QLatin1String("HELD-0"))
            LOG_INFO() << asked;
    };

    // Another serial number's login reaches the camera and is closed: the
    // address is paced.
    handAnswer("PACER-0", kPaced);
    const QString reached = QStringLiteral("\"PACER-0\" login at %1 reached \"HELD-0\": closed").arg(kPaced);
    ASSERT_TRUE(waitUntil([&] { return log.has(reached); }, 60000)) << log.all().toStdString();

    // Heard now, it is held by the pace and tried when the pace ends, before
    // its connect timer's next command 30 s on.
    handAnswer("HELD-0", kPaced);
    ASSERT_TRUE(waitConnected("HELD-0", 60000)) << log.all().toStdString();
    const int tried = log.indexOf(QStringLiteral("connect [HELD-0:"));
    const int askedAgain = log.indexOf(asked, 2);
    ASSERT_GT(tried, log.indexOf(asked));
    EXPECT_TRUE(askedAgain < 0 || tried < askedAgain) << log.all().toStdString();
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

} // namespace
