// The automatic session end to end: Execute takes the longest-running
// camera the workers found, shows its video and sends the start-up commands
// in order; a camera that leaves is reported with its state and the next one
// starts in the same tick; Stop and Execute test every camera again. Each
// reason for giving a camera up, the empty network and refused settings.
#include "session_fixture.h"
#include "stderr_capture.h"

#include <QSignalSpy>

#include <signal.h>

namespace {

using namespace sessiontest;

// Picks one camera's start-up commands out of the recorded signal emissions, in the order they
// were sent. Argument 0 of each emission is the command and argument 1 the serial; other cameras
// and other commands are dropped.
QList<int> startupCommands(const QSignalSpy &spy, const QString &serial)
{
    // The file import is in the filter although the session test expects four commands without it,
    // so an unwanted import would show up as an extra entry.
    const QList<int> startup = {CMD_CHECK_VERSION, CMD_CHECK_DEV_TYPE, CMD_GET_SD_CARD_INFO, CMD_IMPORT_FILE,
                                CMD_SET_VIDEO_QUALITY_HIGH};
    QList<int> out;
    for (const QList<QVariant> &args : spy) {
        const int cmd = int(args[0].value<SetupCommand>());
        if (args[1].toString() == serial && startup.contains(cmd))
            out << cmd;
    }
    return out;
}

TEST_F(SessionTest, ExecuteTestsTheLongestRunningCameraThenTheNextOne)
{
    // The run times decide the order: 5000 against 100 makes B the first choice, although A is
    // created first.
    Cam a = camera("127.0.0.51", "SES-A", 100);
    Cam b = camera("127.0.0.52", "SES-B", 5000);
    AppConfig::EnableVersionCheck = true;
    AppConfig::ComparedVersion = QStringLiteral("V1.0.0");
    AppConfig::VideoQualityHigh = 1;
    // A camera that leaves stops its video too: its state (three missed
    // heartbeats of a second for this firmware) is seen first.
    AppConfig::VideoLostTimeout = 10000;
    // Both cameras must be connected before Execute, otherwise the choice could fall on the only
    // one available and prove nothing about run time.
    ASSERT_TRUE(connected(a.serial));
    ASSERT_TRUE(connected(b.serial));
    // Attached before the click so that the first command of the session is not missed.
    QSignalSpy commands(IPCEvent::Instance(), &IPCEvent::sig_sendCommand2);

    QPushButton *execute = child<QPushButton>("btnExecute");
    clickExecute();
    EXPECT_EQ(execute->text(), QStringLiteral("Stop"));
    EXPECT_TRUE(execute->property("hasExecute").toBool());
    EXPECT_FALSE(window->isEnabled()) << "busy after Execute";
    ASSERT_TRUE(waitUntil([&] { return current() == b.serial; }, 10000)) << "the longer-running camera first";
    EXPECT_TRUE(preview()->isPlaying());
    EXPECT_TRUE(picturesShown());
    EXPECT_TRUE(logHas(QStringLiteral("Open Video Stream")));
    ASSERT_TRUE(waitUntil([&] { return startupCommands(commands, b.serial).size() == 4; }, 5000));
    EXPECT_EQ(startupCommands(commands, b.serial),
              QList<int>({CMD_CHECK_VERSION, CMD_CHECK_DEV_TYPE, CMD_GET_SD_CARD_INFO, CMD_SET_VIDEO_QUALITY_HIGH}));
    // The spy only sees what was emitted; the camera's record shows that the request arrived.
    EXPECT_TRUE(waitUntil([&] { return recordedCommands(b.record, kStorageQuery) == 1; }, 10000))
        << "the SD card query reached the camera";
    EXPECT_EQ(recordedCommands(b.record, kLiveStart), 1);
    // Only the camera under test may be streaming while the other one waits.
    EXPECT_EQ(recordedCommands(a.record, kLiveStart), 0);

    // B leaves: reported with its state, A starts in the same tick.
    b.process->stop(SIGTERM);
    QString line;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The loop has no break, so the last matching line is the one kept.
            for (const QString &l : logTexts())
                if (l.endsWith(QStringLiteral(", Ready To Test Next Device")))
                    line = l;
            return !line.isEmpty();
        },
        20000));
    // Read with no further wait once the line is there, which is what ties A's start to the tick
    // that gave B up.
    EXPECT_EQ(current(), a.serial) << "taken in the tick that gave B up";
    // Cuts the fixed ending off, leaving only the state text in front of the comma.
    const QString reason = line.left(line.indexOf(QStringLiteral(", Ready")));
    QStringList states;
    // Which state is seen first after the camera leaves is left open, so the text of each status
    // from 0 to 17 except the connected one is accepted.
    for (int s = 0; s <= 17; ++s)
        if (s != KCS_CONNECTED)
            states << window->channelStatusText(KChannelStatus(s));
    EXPECT_TRUE(states.contains(reason)) << reason.toStdString() << "\n" << logTexts().join(QLatin1Char('\n')).toStdString() << "\n" << log.all().toStdString();
    EXPECT_TRUE(waitUntil([&] { return recordedCommands(a.record, kLiveStart) == 1; }, 10000));

    // Stop, B back: Execute tests both again, B first.
    b.process->start();
    // B returns with the same serial and has to be connected again before the next Execute, or A
    // would be the only candidate.
    ASSERT_TRUE(b.process->ready());
    ASSERT_TRUE(connected(b.serial));
    // The same button toggles the session: this click stops it, the next one starts it.
    clickExecute();
    EXPECT_EQ(execute->text(), QStringLiteral("Execute"));
    EXPECT_FALSE(running());
    EXPECT_FALSE(preview()->isPlaying());
    EXPECT_TRUE(current().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return recordedCommands(a.record, kLiveStop) == 1; }, 10000)) << "A's video stopped";
    clickExecute();
    // B was given up in the previous session, so its return as first choice shows that Execute
    // forgets which cameras were already tested.
    ASSERT_TRUE(waitUntil([&] { return current() == b.serial; }, 10000));
    b.process->stop(SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return current() == a.serial; }, 30000)) << "A tested again";
    EXPECT_TRUE(picturesShown());
}

// One way to lose a camera: the switch acts on the station's side, the options on the test camera,
// and the reason is the log text expected in front of ", Ready To Test Next Device".
struct GiveUp
{
    const char *name;
    MelvaneTestSwitch sw;
    std::vector<std::string> cameraOptions;
    const char *reason;
};

TEST_F(SessionTest, EachReasonForGivingACameraUp)
{
    MelvaneTestSwitch limit, failed;
    limit.streamFlags = true;
    failed.failStart = true;
    // The last row leaves the switch at its default and makes the camera itself refuse the live
    // start, so the two "VideoLost" rows reach the same text by different routes.
    const GiveUp rows[] = {
        {"viewer limit", limit, {}, "The number of viewers exceeds the maximum limit"},
        {"preview not playing", failed, {}, "VideoLost"},
        {"live start refused: open time-out alone", MelvaneTestSwitch(), {"--fault", "live_start={\"result\":106}"},
         "VideoLost"},
    };
    int n = 0;
    for (const GiveUp &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string serial = "SES-R" + std::to_string(++n);
        Cam c = camera(("127.0.0.6" + std::to_string(n)).c_str(), serial.c_str(), 10, row.cameraOptions);
        ASSERT_TRUE(connected(c.serial));
        // Set once the camera is connected and before Execute, so the fault is in place when the
        // preview starts.
        MelvaneTestSwitch::set(row.sw);
        clickExecute();
        const QString want = QStringLiteral("%1, Ready To Test Next Device").arg(QLatin1String(row.reason));
        EXPECT_TRUE(logHas(want, 20000)) << logTexts().join(QLatin1Char('\n')).toStdString();
        // With no second camera to move on to, the current one must become empty.
        EXPECT_TRUE(waitUntil([&] { return current().isEmpty(); }, 5000));
        EXPECT_FALSE(preview()->isPlaying());
        // This click stops the session, so that the first click of the next row starts a new one.
        clickExecute();
        MelvaneTestSwitch::clear();
        c.process->stop(SIGKILL);
        // Takes the killed camera off the register, so the next row's session cannot pick it.
        IPCHelper::removeDevice(c.serial);
    }
}

TEST_F(SessionTest, NoCameraShowsNoDeviceDetectedInRedInTheCentre)
{
    clickExecute();
    // The window is disabled while Execute searches; its being enabled again marks the end of the
    // search, when the message can be expected.
    ASSERT_TRUE(waitUntil([&] { return window->isEnabled(); }, 10000));
    const QImage shot = preview()->grab().toImage();
    // A box of 300 by 80 around the middle. For an 800 by 600 picture it covers x 250 to 549 and y
    // 260 to 339; QRect's right and bottom are inclusive, hence the <= in the loops.
    const QRect centre(shot.width() / 2 - 150, shot.height() / 2 - 40, 300, 80);
    int red = 0;
    for (int y = centre.top(); y <= centre.bottom(); ++y)
        for (int x = centre.left(); x <= centre.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            // The condition adds 1 or 0. The margins on each channel let slightly blended text
            // edges count as red too.
            red += qRed(p) > 180 && qGreen(p) < 80 && qBlue(p) < 80;
        }
    EXPECT_GT(red, 100);
    EXPECT_TRUE(logTexts().isEmpty()) << "no log line";
    EXPECT_TRUE(current().isEmpty());
    clickExecute();
}

TEST_F(SessionTest, ImportWithoutAFileRefusesToStart)
{
    AppConfig::EnableImportConfig = true;
    AppConfig::ConfigFile.clear();
    QPushButton *execute = child<QPushButton>("btnExecute");
    // Clicks directly and captures stderr around the click, because the alert is expected there
    // before click() returns.
    const QString said = stderrDuring([&] { execute->click(); });
    EXPECT_TRUE(said.contains(QStringLiteral("Alert: ConfigFileEmpty"))) << said.toStdString();
    EXPECT_EQ(execute->text(), QStringLiteral("Execute"));
    EXPECT_FALSE(execute->property("hasExecute").toBool());
    EXPECT_FALSE(running());
    EXPECT_TRUE(window->isEnabled());

    // The first import option is switched off again so that only the missing custom file can cause
    // the second refusal.
    AppConfig::EnableImportConfig = false;
    AppConfig::EnableImportCustom = true;
    AppConfig::CustomFile.clear();
    EXPECT_TRUE(stderrDuring([&] { execute->click(); }).contains(QStringLiteral("Alert: CustomFileEmpty")));
    EXPECT_FALSE(running());
}

} // namespace
