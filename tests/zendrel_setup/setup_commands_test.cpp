// PTZ, the camera's clock, factory reset, high video quality, the queued
// test-log line and cameras the registry does not know, against test
// cameras that accept or refuse each command.
#include "setup_station.h"

namespace {

using namespace setuptest;

// The expected lines below spell these serials out, so a change here has to be made in the tables
// as well.
const char *const kOk = "CAM-OK";
const char *const kFail = "CAM-FAIL";

class SetupCommands : public SetupStation
{
protected:
    // CAM-OK has no faults set; CAM-FAIL refuses the listed commands with result 137. A command
    // tried on CAM-FAIL must be in this list, or its failure row would see a success. This is no
    // SetUp(), as two tests need a different station.
    void startBoth()
    {
        startWith({{"127.0.0.2", kOk},
                   {"127.0.0.3", kFail,
                    refused({"ptz_stop", "ptz_up", "ptz_down", "ptz_left", "ptz_right", "ptz_focus_near",
                             "ptz_focus_far", "ptz_zoom_tele", "ptz_zoom_wide", "ptz_focus_lock", "ptz_reset",
                             "ptz_add_preset", "ptz_delete_preset", "ptz_call_preset", "set_datetime", "hard_reset",
                             "set_video"})}});
    }
    // value is the preset number for commands 16 to 18. The 128 is the same for each command sent
    // here.
    static QVariant ptz(int cmd, int value = 0)
    {
        return QVariant::fromValue(DevPtzPara{cmd, 128, value});
    }
};

struct PtzCase
{
    int cmd;
    const char *success;
    const char *failure;
};

TEST_F(SetupCommands, EachPtzCommandReportsItsTextAtItsLevel)
{
    startBoth();
    const PtzCase cases[] = {
        {1, "PTZ Up", "PTZ Up Failed"},
        {2, "PTZ Down", "PTZ Down Failed"},
        {3, "PTZ Left", "PTZ Left Failed"},
        {4, "PTZ Right", "PTZ Right Failed"},
        {9, "PTZ Focus-", "PTZ Focus- Failed"},
        {10, "PTZ Focus+", "PTZ Focus+ Failed"},
        {11, "PTZ Zoom+", "PTZ Zoom+ Failed"},
        {12, "PTZ Zoom-", "PTZ Zoom- Failed"},
        {14, "Focus Lock", "Focus Lock Failed"},
        {15, "PTZ Reset", "PTZ Reset Failed"},
        {16, "PTZ Add Preset Position 5", "PTZ Add Preset Position 5 Failed"},
        {17, "PTZ Delete Preset Position 5", "PTZ Delete Preset Position 5 Failed"},
        {18, "PTZ Call Preset Position 5", "PTZ Call Preset Position 5 Failed"},
    };
    for (const PtzCase &c : cases) {
        const int value = c.cmd >= 16 ? 5 : 0;
        EXPECT_EQ(run(CMD_PTZ_CONTROL, kOk, ptz(c.cmd, value)),
                  QStringList{QStringLiteral("result CAM-OK 0 ") + c.success})
            << c.cmd;
        EXPECT_FALSE(log.has("ptz ctrl err")) << c.cmd;
        // run() clears the log, so the check on CAM-OK's log has to stand before this call, and
        // the count after it covers the refused command alone.
        EXPECT_EQ(run(CMD_PTZ_CONTROL, kFail, ptz(c.cmd, value)),
                  QStringList{QStringLiteral("result CAM-FAIL 2 ") + c.failure})
            << c.cmd;
        EXPECT_EQ(log.count("Error (istupwk) ptz ctrl err 11"), 1) << c.cmd << log.all().toStdString();
    }
    // The preset number reached the camera.
    EXPECT_TRUE(lastPayload(kOk, 0x101A1011).contains("\"ID\":5")) << lastPayload(kOk, 0x101A1011).constData();
}

TEST_F(SetupCommands, PtzStopAndAMissingParameterShowNothingButAFailureIsLogged)
{
    startBoth();
    EXPECT_EQ(run(CMD_PTZ_CONTROL, kOk, ptz(0)), QStringList());
    EXPECT_EQ(run(CMD_PTZ_CONTROL, kFail, ptz(0)), QStringList());
    // The one line comes from CAM-FAIL, whose run was last. For a stop it is the sole sign of
    // failure, as no result is reported.
    EXPECT_EQ(log.count("Error (istupwk) ptz ctrl err 11"), 1) << log.all().toStdString();
    // Without its parameter record the command is a stop.
    const int stopsBefore = taken(kOk).count(0x101A1000);
    // The record can be lacking in two ways: a value of another type here, and run()'s default
    // invalid QVariant in the next line. Each must add one stop request, hence the + 2.
    EXPECT_EQ(run(CMD_PTZ_CONTROL, kOk, QStringLiteral("not a record")), QStringList());
    EXPECT_EQ(run(CMD_PTZ_CONTROL, kOk), QStringList());
    EXPECT_EQ(taken(kOk).count(0x101A1000), stopsBefore + 2);
    // Diagonals and the lens set-up show nothing either.
    for (int cmd : {5, 8, 13})
        EXPECT_EQ(run(CMD_PTZ_CONTROL, kOk, ptz(cmd)), QStringList()) << cmd;
}

struct CallCase
{
    SetupCommand cmd;
    const char *serial;
    // Empty for the video quality whether it succeeds or fails, so there the log alone tells the
    // two apart.
    QStringList want;
    const char *errorLog; // nullptr: none
    quint32 reached;      // the camera's command number
};

TEST_F(SetupCommands, ClockFactoryResetAndVideoQuality)
{
    startBoth();
    // The video quality command is sent with just a serial. Its values come from here, so they
    // must be set before the loop; 25 and 4096 are looked for in the payload at the end.
    AppConfig::VideoQualityHighPara = KVideoQualityHigh{0, 1, 25, 4096};
    const CallCase cases[] = {
        {CMD_SYNC_TIME, kOk, {"result CAM-OK 0 Sync Time Success"}, nullptr, 0x10121004},
        {CMD_SYNC_TIME, kFail, {"result CAM-FAIL 2 Sync Time Failed"}, "Error (istupwk) sync dev time err 11",
         0x10121004},
        {CMD_FULL_RECOVERY, kOk, {"result CAM-OK 0 Factory Reset Success, Please Confirm Later."}, nullptr,
         0x10181002},
        {CMD_FULL_RECOVERY, kFail, {"result CAM-FAIL 2 Factory Reset Failed"}, "Error (istupwk) reset device err 11",
         0x10181002},
        {CMD_SET_VIDEO_QUALITY_HIGH, kOk, {}, nullptr, 0x10121008},
        {CMD_SET_VIDEO_QUALITY_HIGH, kFail, {}, "Error (istupwk) set video quality err 11", 0x10121008},
    };
    for (const CallCase &c : cases) {
        const int before = taken(c.serial).count(c.reached);
        EXPECT_EQ(run(c.cmd, c.serial), c.want) << c.cmd << c.serial;
        // The record lists a request even when the camera refuses it, so the count rises by one
        // for CAM-FAIL too. This tells a refusal from a command that was not sent.
        EXPECT_EQ(taken(c.serial).count(c.reached), before + 1) << c.cmd << c.serial;
        if (c.errorLog) {
            EXPECT_TRUE(log.has(c.errorLog)) << c.errorLog << "\n" << log.all().toStdString();
        } else {
            EXPECT_FALSE(log.has("(istupwk)")) << log.all().toStdString();
        }
    }
    // The high quality values reached the camera.
    const QByteArray video = lastPayload(kOk, 0x10121008);
    EXPECT_TRUE(video.contains("25") && video.contains("4096")) << video.constData();
}

// A camera the registry does not know: a warning, nothing in the test log,
// but the format and Wi-Fi waits of the window are released.
TEST_F(SetupCommands, AnUnknownCameraIsOnlyLogged)
{
    startStation();
    struct
    {
        SetupCommand cmd;
        QStringList want;
    } cases[] = {
        {CMD_PTZ_CONTROL, {}},
        {CMD_SYNC_TIME, {}},
        {CMD_FULL_RECOVERY, {}},
        {CMD_FORMAT_TFCARD, {"format -1"}},
        {CMD_RESET_CONN_PARAM, {}},
        {CMD_IMPORT_FILE, {}},
        {CMD_GET_SD_CARD_INFO, {}},
        {CMD_CHECK_VERSION, {}},
        {CMD_CHECK_DEV_TYPE, {}},
        {CMD_TEST_LOUDSPEAKER, {}},
        {CMD_TEST_WHITELIGHT, {}},
        {CMD_TEST_INFRARED_LIGHT, {}},
        {CMD_TEST_WIFI_SIGNAL, {"wifidone 0"}},
        {CMD_TEST_MIC, {}},
        {CMD_TEST_IRCUT_NIGHT, {}},
        {CMD_TEST_IRCUT_DAY, {}},
        {CMD_TEST_4G_SIGNAL, {}},
        {CMD_TEST_SWITCH_SENSOR, {}},
        {CMD_SET_VIDEO_QUALITY_HIGH, {}},
    };
    for (const auto &c : cases) {
        // Commands that take further values are sent without them and must still give just the one
        // warning, so the unknown serial has to be noticed before a missing value matters.
        EXPECT_EQ(run(c.cmd, QStringLiteral("NOPE")), c.want) << c.cmd;
        EXPECT_EQ(log.lines().filter("(istupwk)"), QStringList{"Warning (istupwk) NOPE not find"}) << c.cmd;
    }
}

// The log line goes through the set-up thread's queue: it lands behind the
// result of a command the camera answers slowly; values outside the table
// are ignored.
TEST_F(SetupCommands, AQueuedLogLineFollowsTheSlowCommandBeforeIt)
{
    // The camera holds back its answer to ptz_up for 1500 ms. A log line that went round the queue
    // would arrive in that time and stand first.
    startWith({{"127.0.0.2", kOk, "{\"ptz_up\":{\"delay_ms\":1500}}"}});
    results.clear();
    // Plain send() is used because run() waits for each command to end, which would leave nothing
    // queued behind the slow one.
    send(CMD_PTZ_CONTROL, kOk, ptz(1));
    // Placed between the two real commands, it also shows that an unlisted number neither stops
    // the queue nor adds a result line.
    send(SetupCommand(21), kOk, QStringLiteral("ignored"));
    send(CMD_PRINT_TEST_LOG, kOk, QStringLiteral("after the slow one"));
    ASSERT_TRUE(waitUntil([&] { return results.all().size() >= 2; }, 20000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(results.take(), QStringList({"result CAM-OK 0 PTZ Up", "result CAM-OK 0 after the slow one"}));
    EXPECT_FALSE(log.has("(istupwk)")) << log.all().toStdString();
}

} // namespace
