// The factory tests against a camera that performs each and one that
// refuses each, and the signal tests against measured values.
#include "setup_station.h"

namespace {

using namespace setuptest;

// Each test sends set-up commands through run() and compares the result lines it returns with an
// exact list, then looks at what the program logged. The confirmation tests walk one table,
// running a row first on an accepting camera and then on a refusing one. The signal tests feed
// cameras JSON answers built by wifi() and cellular() and pass the threshold along with the
// command. In a result line the number after the serial is 0 for progress or a pass and 2 for a
// failure.
struct ConfirmCase
{
    SetupCommand cmd;
    quint32 reached; // the camera's command number
    const char *success;
    const char *failure;
    // Not unique to a row: both lights share the lamp text and both IRCut rows share theirs.
    const char *errorLog;
};

const ConfirmCase kConfirmCases[] = {
    {CMD_TEST_LOUDSPEAKER, 0x10221001, "Please Confirm The Loudspeaker Test", "Loudspeaker Test Abnormal",
     "factory test speaker err 11"},
    {CMD_TEST_WHITELIGHT, 0x10221003, "Please Confirm The White Light Test", "White Light Test Abnormal",
     "factory test lamp err 11"},
    {CMD_TEST_INFRARED_LIGHT, 0x10221002, "Please Confirm The Infrared Light Test", "Infrared Light Test Abnormal",
     "factory test lamp err 11"},
    {CMD_TEST_MIC, 0x10241000, "Please Confirm The MIC Test", "MIC Test Abnormal", "factory test mic err 11"},
    {CMD_TEST_IRCUT_NIGHT, 0x10241005, "Please Confirm The IRCut Night Test", "IRCut Night Test Abnormal",
     "factory test ircut err 11"},
    {CMD_TEST_IRCUT_DAY, 0x10241004, "Please Confirm The IRCut Day Test", "IRCut Day Test Abnormal",
     "factory test ircut err 11"},
    {CMD_TEST_SWITCH_SENSOR, 0x1024100C, "Please Confirm The Switch Sensor Test", "Switch Sensor Test Abnormal",
     "factory test multi sensor err 11"},
};

std::string wifi(int signal)
{
    // The payload is itself a JSON text inside a JSON string, hence the doubled escapes. Only
    // Signal varies; wifi(-80) yields "Signal":-80 inside it.
    return "{\"get_wifi_strength\":{\"payload\":\"{\\\"Quality\\\":60,\\\"Signal\\\":" + std::to_string(signal) +
           ",\\\"Noise\\\":-95}\"}}";
}

std::string cellular(int level)
{
    return "{\"get_cellular_strength\":{\"payload\":\"{\\\"Signal\\\":" + std::to_string(level) +
           ",\\\"Noise\\\":-95}\"}}";
}

using FactoryTests = SetupStation;

TEST_F(FactoryTests, EachConfirmationTestReachesTheCameraAndReportsItsText)
{
    // The refused names cover the rows of kConfirmCases, so a new row needs its camera method
    // added here or its failure half won't fail.
    startWith({{"127.0.0.2", "FT-OK"},
               {"127.0.0.3", "FT-FAIL",
                refused({"factory_test_speaker", "factory_test_white_lamp", "factory_test_infrared_lamp", "open_mic",
                         "ircut_night", "ircut_day", "switch_sensor"})}});
    for (const ConfirmCase &c : kConfirmCases) {
        // Comparing with the count before the run makes the check independent of commands the
        // camera took earlier.
        const int before = taken("FT-OK").count(c.reached);
        EXPECT_EQ(run(c.cmd, "FT-OK"), QStringList{QStringLiteral("result FT-OK 0 ") + c.success}) << c.cmd;
        EXPECT_EQ(taken("FT-OK").count(c.reached), before + 1) << c.cmd;
        // The previous row ended with a logged refusal, so this relies on that line being gone
        // from the log by now.
        EXPECT_FALSE(log.has("(istupwk)")) << log.all().toStdString();

        EXPECT_EQ(run(c.cmd, "FT-FAIL"), QStringList{QStringLiteral("result FT-FAIL 2 ") + c.failure}) << c.cmd;
        EXPECT_TRUE(log.has(QStringLiteral("Error (istupwk) ") + c.errorLog)) << c.cmd << log.all().toStdString();
    }
}

TEST_F(FactoryTests, WifiSignalAgainstItsThreshold)
{
    startWith({{"127.0.0.2", "WIFI-80", wifi(-80)},
               {"127.0.0.3", "WIFI-81", wifi(-81)},
               {"127.0.0.4", "WIFI-FAIL", refused({"get_wifi_strength"})}});
    // The threshold is inclusive: -80 against -80 passes, -81 fails.
    const QVariant threshold = QVariant::fromValue(KWifiData{0, -80, 0});
    struct
    {
        const char *serial;
        QVariant threshold;
        QStringList want;
    } cases[] = {
        {"WIFI-80", threshold,
         {"result WIFI-80 0 WIFI Signal Testing...", "wifidone 1", "result WIFI-80 0 WIFI Signal Test OK [-80dBm]"}},
        {"WIFI-81", threshold,
         {"result WIFI-81 0 WIFI Signal Testing...", "wifidone 1",
          "result WIFI-81 2 WIFI Signal Test Abnormal [-81dBm]"}},
        {"WIFI-FAIL", threshold,
         {"result WIFI-FAIL 0 WIFI Signal Testing...", "wifidone 0", "result WIFI-FAIL 2 WIFI Signal Query Fail"}},
        // Without a threshold every real measurement is below 0 dBm.
        {"WIFI-80", QVariant(),
         {"result WIFI-80 0 WIFI Signal Testing...", "wifidone 1",
          "result WIFI-80 2 WIFI Signal Test Abnormal [-80dBm]"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(CMD_TEST_WIFI_SIGNAL, c.serial, c.threshold), c.want) << c.serial;
    // A signal below the threshold is a test result, not an error, so the last case leaves no
    // error line.
    EXPECT_EQ(log.lines().filter("(istupwk)"), QStringList()) << log.all().toStdString();
    // The refused query was not the last case above, so it is run again to look at its log line.
    run(CMD_TEST_WIFI_SIGNAL, "WIFI-FAIL", threshold);
    EXPECT_TRUE(log.has("Error (istupwk) get factory test wifi err 11")) << log.all().toStdString();
}

// The camera reports a level; the library turns level 2 into -86 dBm and
// level 0 into -10000 (no signal).
TEST_F(FactoryTests, CellularSignalAgainstItsThreshold)
{
    startWith({{"127.0.0.2", "4G-L2", cellular(2)},
               {"127.0.0.3", "4G-L0", cellular(0)},
               {"127.0.0.4", "4G-FAIL", refused({"get_cellular_strength"})}});
    // The middle member carries the dBm limit.
    auto threshold = [](int dbm) { return QVariant::fromValue(K4GSignal{0, dbm, 0}); };
    // Level 0 is paired with a limit of -20000 on purpose: -10000 would pass a plain comparison,
    // so the expected query failure shows that no signal is recognised before the threshold
    // counts.
    struct
    {
        const char *serial;
        QVariant threshold;
        QString want;
    } cases[] = {
        {"4G-L2", threshold(-86), "result 4G-L2 0 4G Signal Test OK [-86dBm]"},
        {"4G-L2", threshold(-85), "result 4G-L2 2 4G Signal Test Abnormal [-86dBm]"},
        {"4G-L2", QVariant(), "result 4G-L2 2 4G Signal Test Abnormal [-86dBm]"},
        {"4G-L0", threshold(-20000), "result 4G-L0 2 4G Signal Query Fail"},
        {"4G-FAIL", threshold(-80), "result 4G-FAIL 2 4G Signal Query Fail"},
    };
    // Wrapping the text in a one-element list also proves that, unlike the WIFI test, no progress
    // line precedes the result.
    for (const auto &c : cases)
        EXPECT_EQ(run(CMD_TEST_4G_SIGNAL, c.serial, c.threshold), QStringList{c.want}) << c.serial;
    // Reads the log left by the last case, so the refusing camera has to stay last in the table.
    EXPECT_TRUE(log.has("Error (istupwk) get factory test 4g signal err 11")) << log.all().toStdString();
}

} // namespace
