// Every setting, control, storage, factory-test and query operation of the
// driver as one table against the test camera: the command number, channel,
// body and length the camera recorded, and each refusal code.
#include <QTextCodec>

#include <fstream>
#include <functional>
#include <thread>

#include "KMessageParse.h"
#include "driver_fixture.h"

namespace {

using namespace drivertest;

// GoogleTest takes ownership of the environment, so the new has no matching delete. Registering it
// from a namespace-scope initialiser puts it in place before main runs the tests.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

using Op = std::function<KRetError(VUKCDeviceImpl &)>;
using Body = std::function<int(char *, int)>;

// One table serves three tests: the successful run, the run against a refusing camera, and the run
// without a usable connection. The lambdas in call therefore have to behave under all three
// outcomes. Rows are filled by position, so a new field must be added to each row in the same
// order.
struct Row {
    const char *name;
    Op call;
    // What the camera received; cmd 0: nothing.
    uint32_t cmd;
    // In this table only "ptz up" has a value other than 0: its third argument, the speed 3,
    // travels here and not in a body.
    uint32_t param;
    // Run through bodyHex() to get the payload to compare. The payload is compared only for rows
    // that set it.
    Body body;          // expected body; null: none
    // Used as a key under "commands" in the knobs file, so it has to match the camera's spelling
    // exactly. A null also makes CameraRefusalsBecome11 skip the row.
    const char *fault;  // the camera's command name for a refusal; null: no request
    // The refusal code follows this text directly, so it must end just where the number starts:
    // "set video err " gives "set video err 106", and "ptz ctrl cmd(1) err(" gives "ptz ctrl
    // cmd(1) err(106".
    const char *callText; // logged with the refusal
};

// Called once for the driver and once for the expected body, so both sides start from equal
// values. The same holds for osd() and gb().
KVideoPara video()
{
    KVideoPara p;
    p.MainDefaultResolution = 2;
    p.SubDefaultResolution = 1;
    p.H265 = 1;
    p.LockDefault = 1;
    return p;
}

// The table passes a plain ASCII title, whose bytes are the same in GBK and UTF-8, so that row
// does not depend on the firmware version. OsdTitleEncodingFollowsTheFirmware passes a title where
// the two differ.
KOSDPara osd(const char *title)
{
    KOSDPara p;
    p.Enable = 1;
    p.TimeTitleEnable = 1;
    p.ChannelTitleEnable = 1;
    // snprintf cuts a title that is too long and still ends it with a zero, so Text cannot
    // overflow.
    snprintf(p.Text, sizeof p.Text, "%s", title);
    return p;
}

// The server address lies in a range reserved for documentation, so it names no real host.
KGB28181Para gb()
{
    KGB28181Para p;
    p.Enable = true;
    p.SipServerID = "34020000002000000001";
    p.SipServerAddr = "192.0.2.10";
    p.SipServerPort = 5060;
    p.SipUserPwd = "sip-secret";
    return p;
}

// Builds a fresh vector on each call. The parameter structs are static because the lambdas have no
// captures and run after this function has returned: a plain local could not be named in them.
std::vector<Row> rows()
{
    static const KVideoQualityHigh quality{1, 0, 25, 2048};
    static const KAudioPara audio{1, 60, 70, 0};
    static const KQwtPara qwt{1, 1, 0};
    static const KLampPara lamp{1, 2, 0, 0, 1};
    static const KImagePara image{1, 0, 1, 0};
    static KAccountPara user;
    // These assignments run again on each call of rows() and write the same values, so the tables
    // of all tests agree.
    snprintf(user.Name, sizeof user.Name, "admin");
    snprintf(user.Password, sizeof user.Password, "new-pass");
    static KSystemPara system;
    system.Language = 1;
    system.TimeZone = 8;
    static const KSystemMaintenance maintain{1, 3, 4, 30, 0};
    // Expected bodies come from the same KMessageParse builders and inputs as the call, so the
    // rows check that the driver sends the builder's result under the right command. For the PTZ
    // rows the number in the log text is decimal and matches the low byte of the command: cmd(16)
    // belongs to 0x101A1010. The preset number 5 goes into the body, while param stays 0.
    return {
        {"setVideoEncoder", [](VUKCDeviceImpl &d) { return d.setVideoEncoder(video()); }, 0x10121008, 0,
         [](char *b, int n) { return KMessageParse::buildVideoEncoder(video(), b, n); }, "set_video", "set video err "},
        {"setVideoQualityHigh", [](VUKCDeviceImpl &d) { return d.setVideoQualityHigh(quality); }, 0x10121008, 0,
         [](char *b, int n) { return KMessageParse::buildVideoQualityHigh(quality, b, n); }, "set_video",
         "set video quality err "},
        {"setAudioEncoder", [](VUKCDeviceImpl &d) { return d.setAudioEncoder(audio); }, 0x10121006, 0,
         [](char *b, int n) { return KMessageParse::buildAudio(audio, b, n); }, "set_audio", "set audio err "},
        {"setVideoOSD", [](VUKCDeviceImpl &d) { return d.setVideoOSD(osd("Gate 1")); }, 0x1012100A, 0,
         [](char *b, int n) { return KMessageParse::buildOSD(osd("Gate 1"), true, b, n); }, "set_video_osd",
         "set video osd err "},
        {"setQWT", [](VUKCDeviceImpl &d) { return d.setQWT(qwt); }, 0x10121015, 0,
         [](char *b, int n) { return KMessageParse::buildQwt(qwt, b, n); }, "set_qwt", "set qwt err "},
        {"setLamp", [](VUKCDeviceImpl &d) { return d.setLamp(lamp); }, 0x1012101D, 0,
         [](char *b, int n) { return KMessageParse::buildLamp(lamp, b, n); }, "set_lamp", "set lamp err "},
        {"setVideoColor", [](VUKCDeviceImpl &d) { return d.setVideoColor(image); }, 0x10121009, 0,
         [](char *b, int n) { return KMessageParse::buildImage(image, b, n); }, "set_video_color",
         "set video color err "},
        {"setDefaultUser", [](VUKCDeviceImpl &d) { return d.setDefaultUser(user); }, 0x10141004, 0,
         [](char *b, int n) { return KMessageParse::buildUser(user, b, n); }, "set_default_user",
         "set default user err "},
        {"setSystem", [](VUKCDeviceImpl &d) { return d.setSystem(system); }, 0x10121000, 0,
         [](char *b, int n) { return KMessageParse::buildSystem(system, b, n); }, "set_system_info",
         "set system info err "},
        {"setSystemMaintenance", [](VUKCDeviceImpl &d) { return d.setSystemMaintenance(maintain); }, 0x10121005, 0,
         [](char *b, int n) { return KMessageParse::buildSystemMaintenance(maintain, b, n); }, "set_auto_maintain",
         "set auto maintain err "},
        {"setGB28181", [](VUKCDeviceImpl &d) { return d.setGB28181(gb()); }, 0x1012101E, 0,
         [](char *b, int n) { return KMessageParse::buildGB28181(gb(), b, n); }, "set_gb28181", "set gb28181 err "},
        {"ptz up", [](VUKCDeviceImpl &d) { return d.ptzControl(0, KPTZ_UP, 3, 0); }, 0x101A1001, 3, nullptr, "ptz_up",
         "ptz ctrl cmd(1) err("},
        {"ptz stop", [](VUKCDeviceImpl &d) { return d.ptzControl(0, KPTZ_STOP, 0, 0); }, 0x101A1000, 0, nullptr,
         "ptz_stop", "ptz ctrl cmd(0) err("},
        {"ptz add preset", [](VUKCDeviceImpl &d) { return d.ptzControl(0, KPTZ_PRESET_ADD, 0, 5); }, 0x101A1010, 0,
         [](char *b, int n) { return KMessageParse::buildPtzPreset(KPTZ_PRESET_ADD, 5, b, n); }, "ptz_add_preset",
         "ptz ctrl cmd(16) err("},
        {"ptz delete preset", [](VUKCDeviceImpl &d) { return d.ptzControl(0, KPTZ_PRESET_DEL, 0, 5); }, 0x101A1011,
         0, [](char *b, int n) { return KMessageParse::buildPtzPreset(KPTZ_PRESET_DEL, 5, b, n); },
         "ptz_delete_preset", "ptz ctrl cmd(17) err("},
        {"ptz call preset", [](VUKCDeviceImpl &d) { return d.ptzControl(0, KPTZ_PRESET_CALL, 0, 5); }, 0x101A1012,
         0, [](char *b, int n) { return KMessageParse::buildPtzPreset(KPTZ_PRESET_CALL, 5, b, n); },
         "ptz_call_preset", "ptz ctrl cmd(18) err("},
        {"ptz of the other protocol only", [](VUKCDeviceImpl &d) { return d.ptzControl(0, KPTZ_DORC_ONLY, 0, 0); }, 0,
         0, nullptr, nullptr, nullptr},
        {"formatStorageDisk", [](VUKCDeviceImpl &d) { return d.formatStorageDisk([](int) {}); }, 0x10161001, 0,
         nullptr, "format_storage_disk", "fmt sd err "},
        {"factoryTestMic", [](VUKCDeviceImpl &d) { return d.factoryTestMic(); }, 0x10241000, 0, nullptr, "open_mic",
         "factory test mic err "},
        {"factoryTestSpeaker", [](VUKCDeviceImpl &d) { return d.factoryTestSpeaker(); }, 0x10221001, 0, nullptr,
         "factory_test_speaker", "factory test speaker err "},
        {"factoryTestIRCut night", [](VUKCDeviceImpl &d) { return d.factoryTestIRCut(1); }, 0x10241005, 0, nullptr,
         "ircut_night", "factory test ircut err "},
        {"factoryTestIRCut day", [](VUKCDeviceImpl &d) { return d.factoryTestIRCut(0); }, 0x10241004, 0, nullptr,
         "ircut_day", "factory test ircut err "},
        {"factoryTestLamp white", [](VUKCDeviceImpl &d) { return d.factoryTestLamp(KLAMP_WHITE); }, 0x10221003, 0,
         nullptr, "factory_test_white_lamp", "factory test lamp err "},
        {"factoryTestLamp infrared", [](VUKCDeviceImpl &d) { return d.factoryTestLamp(KLAMP_INFRARED); }, 0x10221002,
         0, nullptr, "factory_test_infrared_lamp", "factory test lamp err "},
        {"factoryTestMultiSensor", [](VUKCDeviceImpl &d) { return d.factoryTestMultiSensor(); }, 0x1024100C, 0,
         nullptr, "switch_sensor", "factory test switch sensor err "},
        {"getStorageDiskInfo",
         [](VUKCDeviceImpl &d) {
             KStorageDisk disk;
             const KRetError r = d.getStorageDiskInfo(disk);
             // The values are checked only on success, because the same lambda also runs in the
             // tests where the query is refused and disk receives no reply. The other query rows
             // do likewise.
             if (r == KRET_OK) {
                 EXPECT_EQ(disk.PartitionNumber, 1);
                 EXPECT_EQ(disk.TotalSpace, 30436);
                 EXPECT_EQ(disk.FreeSpace, 28112);
             }
             return r;
         },
         0x10161000, 0, nullptr, "get_storage_disk_info", "get sd info err "},
        {"getFactoryTestWifiSignal",
         [](VUKCDeviceImpl &d) {
             KWifiData w;
             const KRetError r = d.getFactoryTestWifiSignal(w);
             if (r == KRET_OK) {
                 EXPECT_EQ(w.Quality, 80);
                 EXPECT_EQ(w.Signal, -45);
                 EXPECT_EQ(w.Noise, -92);
             }
             return r;
         },
         0x1010101F, 0, nullptr, "get_wifi_strength", "get wifi strength err "},
        {"getFactoryTest4gSignal",
         [](VUKCDeviceImpl &d) {
             K4GSignal s;
             const KRetError r = d.getFactoryTest4gSignal(s);
             if (r == KRET_OK)
                 EXPECT_EQ(s.Noise, -100);
             return r;
         },
         0x10101021, 0, nullptr, "get_cellular_strength", "get cellular err "},
        {"getDeviceTime",
         [](VUKCDeviceImpl &d) {
             QDateTime t;
             const KRetError r = d.getDeviceTime(t);
             // secsTo() compares both times in UTC, so the local time zone has no effect. The
             // absolute value allows five seconds either way for the time the call takes.
             if (r == KRET_OK)
                 EXPECT_LE(qAbs(t.secsTo(QDateTime::currentDateTimeUtc())), 5);
             return r;
         },
         0x10101004, 0, nullptr, "get_datetime", "get datetime err "},
        {"syncDeviceTime", [](VUKCDeviceImpl &d) { return d.syncDeviceTime(); }, 0x10121004, 0, nullptr,
         "set_datetime", "set datetime err "},
        {"rebootDevice", [](VUKCDeviceImpl &d) { return d.rebootDevice(0); }, 0x10181000, 0, nullptr, "reboot",
         "reboot err "},
        {"resetDevice hard", [](VUKCDeviceImpl &d) { return d.resetDevice(0, 1); }, 0x10181002, 0, nullptr,
         "hard_reset", "reset err "},
        {"resetDevice soft", [](VUKCDeviceImpl &d) { return d.resetDevice(0, 0); }, 0x10181001, 0, nullptr,
         "soft_reset", "reset err "},
        {"clearCustomData", [](VUKCDeviceImpl &d) { return d.clearCustomData(); }, 0x10181003, 0, nullptr,
         "clear_custom_data", "clear custom err "},
        {"factoryTestAlarmIn", [](VUKCDeviceImpl &d) { return d.factoryTestAlarmIn(); }, 0, 0, nullptr, nullptr,
         nullptr},
        {"factoryTestAlarmOut", [](VUKCDeviceImpl &d) { return d.factoryTestAlarmOut(); }, 0, 0, nullptr, nullptr,
         nullptr},
    };
}

// Gives the body as hex, two digits per byte, in the form the camera records payloads. A builder
// that returns 0 or less yields "(not built)", which no hex payload can equal, so the comparison
// fails with a readable reason.
std::string bodyHex(const Body &build)
{
    char buf[4096] = {};
    const int n = build(buf, sizeof buf);
    // The string is made from pointer and length, so the terminating zero that n counts is kept.
    // Without the length it would be dropped and the payloads would differ by one byte.
    return n > 0 ? camtest::hexOf(std::string(buf, size_t(n))) : std::string("(not built)");
}

// The alarm tests ask nothing of the camera or the SDK.
bool needsNothing(const Row &r) { return QByteArray(r.name).startsWith("factoryTestAlarm"); }

class DriverSettings : public DriverTest {};

// Runs the whole table over a single connection, so the reboot, reset and clear rows must leave
// the session usable for the rows after them. Each row is matched with just the records it caused.
TEST_F(DriverSettings, EveryOperationReachesTheCamera)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    // Marks where the table's records begin. It moves on by the number of records each row added,
    // so since(before) never returns those of an earlier row.
    size_t before = cam.records().size();
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(*d), KRET_OK);
        const std::vector<Rec> recs = cam.since(before);
        before += recs.size();
        // Rows with cmd 0 must succeed without sending anything, for example the PTZ command that
        // only the other protocol knows.
        if (!row.cmd) {
            EXPECT_TRUE(recs.empty());
            continue;
        }
        // An assertion and not an expectation, because the lines below index recs[0]. It also
        // rejects an operation that sends its command twice.
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].cmd, row.cmd);
        EXPECT_EQ(recs[0].channel, 0u);
        EXPECT_EQ(recs[0].param, row.param);
        if (row.body) {
            const std::string want = bodyHex(row.body);
            EXPECT_EQ(recs[0].payload, want);
            // want holds two hex digits per byte, so a body of 3 bytes including its zero has len
            // 3 and 6 digits.
            EXPECT_EQ(recs[0].len * 2, want.size()) << "the length counts the terminating zero";
            EXPECT_EQ(recs[0].payload.substr(recs[0].payload.size() - 2), "00");
        }
    }
    EXPECT_EQ(d->setHeartbeatParam(2, 5), KRET_OK);
    // The heartbeat values are read from a command's record, so a further command is sent after
    // the change to obtain a record that carries them. Reading back() without it could show the
    // old values.
    EXPECT_EQ(d->rebootDevice(0), KRET_OK);
    ASSERT_FALSE(cam.records().empty());
    EXPECT_EQ(cam.records().back().hbInterval, 2) << "the running session's heartbeat changed";
    EXPECT_EQ(cam.records().back().hbCounts, 5);
}

TEST_F(DriverSettings, CameraRefusalsBecome11)
{
    // One camera that refuses every command of the table.
    std::string knobs = "{\"commands\":{";
    // Keeps the comma out before the first entry. The result has the form
    // {"commands":{"set_video":{"result":106},"set_audio":{"result":106}}}.
    bool first = true;
    for (const Row &row : rows())
        if (row.fault) {
            // The two video rows share "set_video", so that key is written twice. Both entries
            // hold the same result, so it does not matter which one a parser keeps.
            knobs += std::string(first ? "" : ",") + "\"" + row.fault + "\":{\"result\":106}";
            first = false;
        }
    knobs += "}}";
    // mkstemp() overwrites the six X characters in place, so this must be a writable array.
    // Afterwards path holds the real file name that is passed to the camera.
    char path[] = "/tmp/driver-knobs-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // A short write would leave broken JSON, so the full length is required before the camera is
    // started.
    ASSERT_EQ(write(fd, knobs.data(), knobs.size()), ssize_t(knobs.size()));
    close(fd);
    Cam cam({"--knobs", path});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    // The file is removed only once the driver is connected, when the camera has started with it.
    // Removing it earlier could take it away before it is read.
    unlink(path);
    for (const Row &row : rows()) {
        if (!row.fault)
            continue;
        SCOPED_TRACE(row.name);
        // Both lamp rows log the same text, as do the two IR-cut and the two reset rows. Without
        // clearing, the second of a pair would pass on the line left by the first.
        log.clear();
        EXPECT_EQ(row.call(*d), KRET_LIB_ERROR);
        EXPECT_TRUE(log.contains(QString("Error: (vkdvipl) ") + row.callText + "106")) << log.lines().join("\n").toStdString();
    }
}

// Takes the table through three states in turn: never connected, connected but blocked by an
// upgrade, and SDK released. The record count at the end shows that none of the refused calls
// reached the camera.
TEST_F(DriverSettings, NotInitialisedAndNotConnected)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> connectedDevice = connected(cam);
    // Has the port of a running camera but is never connected, so the refusal comes from the
    // missing session and not from an unreachable camera.
    QSharedPointer<VUKCDeviceImpl> idle = device(cam.port());
    const size_t before = cam.records().size();
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        // The PTZ row of the other protocol sends nothing either, yet it is not exempt: it must
        // return KRET_NOT_CONNECTED here. The driver therefore has to check the connection before
        // it finds that there is nothing to send.
        EXPECT_EQ(row.call(*idle), needsNothing(row) ? KRET_OK : KRET_NOT_CONNECTED);
    }
    // The camera reports an upgrade this station does not run: status 11.
    connectedDevice->setDeviceUpgrading(true);
    log.clear();
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(*connectedDevice), needsNothing(row) ? KRET_OK : KRET_NOT_CONNECTED);
    }
    EXPECT_TRUE(log.contains("status=11"));
    // During this station's own upgrade the commands go through.
    connectedDevice->setDevStatus(KDEV_UPGRADING);
    // The one command in this test that gets through. It accounts for the + 1 in the final count.
    EXPECT_EQ(connectedDevice->factoryTestSpeaker(), KRET_OK);
    // Both upgrade marks are taken back before the SDK is released, so the next loop meets a
    // device that is refused for the missing initialisation alone.
    connectedDevice->setDevStatus(KDEV_IDLE);
    connectedDevice->setDeviceUpgrading(false);

    // From here the same device must answer KRET_NOT_INIT and no longer KRET_NOT_CONNECTED, so
    // callers can tell the two states apart.
    sdk->release();
    for (const Row &row : rows()) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(*connectedDevice), needsNothing(row) ? KRET_OK : KRET_NOT_INIT);
    }
    // Counted over all three loops. A refused call that still sent its request would raise the
    // number even though its return value was right.
    EXPECT_EQ(cam.records().size(), before + 1);
}

TEST_F(DriverSettings, BodiesThatCannotBeBuiltAreNotSent)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    KOSDPara p = osd("x");
    // The builder rejects this position. The driver must then stop with its own error code before
    // anything is sent, which the empty record list confirms.
    p.TimeTitlePosition = 99;
    EXPECT_EQ(d->setVideoOSD(p), KRET_BUILD_MSG_FAILED);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) build osd err "));
    EXPECT_TRUE(cam.records().empty());
}

TEST_F(DriverSettings, PtzCommandOutsideTheTableIsRefused)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    // One value below the table, one just above the preset commands 16 to 18, and one far outside.
    // The cast is needed because no enumerator is used for them.
    for (int cmd : {-1, 20, 0x1000})
        EXPECT_EQ(d->ptzControl(0, KPtzCommand(cmd), 1, 0), KRET_INVALID_ARG) << cmd;
    EXPECT_TRUE(cam.records().empty());
    // The table's rows all expect channel 0, so only this call shows that the channel argument is
    // passed on: 2 has to arrive as 2.
    EXPECT_EQ(d->ptzControl(2, KPTZ_ZOOM_TELE, 3, 0), KRET_OK);
    ASSERT_EQ(cam.records().size(), 1u);
    EXPECT_EQ(cam.records()[0].cmd, 0x101A100Bu);
    EXPECT_EQ(cam.records()[0].channel, 2u) << "PTZ takes its channel";
}

// A camera option that replaces the reply of one command with json.
std::string replyFault(const char *command, const std::string &json)
{
    // The reply is itself JSON but travels as a string inside another JSON object, so its quotes
    // and backslashes need a backslash. {"Signal":3} becomes {"payload":"{\"Signal\":3}"}. Other
    // characters pass unchanged, so json must not contain control characters such as line breaks.
    std::string escaped;
    for (char c : json) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return std::string(command) + "={\"payload\":\"" + escaped + "\"}";
}

// The adjacent raw literals join into one string without line breaks, as replyFault() needs.
const std::string kSystemInfo =
    R"({"DeviceType":"IPC","SerialNo":"SN-9","CloudID":"CL-9","DeviceModel":"TC-100","DeviceModel2":"M2",)"
    R"("DeviceName":"testcam","DHCP":0,"Address":"127.0.0.1","Submask":"255.0.0.0","GateWay":"127.0.0.1",)"
    R"("DNS":"127.0.0.1","MAC":"02:00:00:00:00:01","SoftwareVersion":"V01.10.00","StreamCount":2,)"
    R"("StreamNumPerChannel":2,"ChannelNum":1,"VUKPVersion":131074})";

struct ReplyRow {
    const char *name;
    std::string camera;   // --fault for the query's reply
    std::function<KRetError(VUKCDeviceImpl &)> call;
    KRetError result;
    // Text the log must contain; null leaves the log unchecked.
    const char *logged;
};

// Separates two kinds of bad reply. Some are reported as KRET_UNSUPPORTED, with the caller's data
// left as it was, others as KRET_PARSE_FAILED with a line in the log. The last row is the
// counterpart, a complete reply that is accepted.
TEST_F(DriverSettings, RepliesThatDoNotParse)
{
    const ReplyRow rows[] = {
        {"time", replyFault("get_datetime", "{}"),
         [](VUKCDeviceImpl &d) {
             // A start value that no real answer would give. Finding 7 again afterwards shows that
             // the failed query did not write to the output.
             QDateTime t = QDateTime::fromSecsSinceEpoch(7);
             const KRetError r = d.getDeviceTime(t);
             EXPECT_EQ(t.toSecsSinceEpoch(), 7);
             return r;
         },
         KRET_UNSUPPORTED, nullptr},
        {"wifi", replyFault("get_wifi_strength", "not json"),
         [](VUKCDeviceImpl &d) {
             KWifiData w;
             return d.getFactoryTestWifiSignal(w);
         },
         KRET_PARSE_FAILED, "Error: (vkdvipl) parse wifi data err "},
        {"4g", replyFault("get_cellular_strength", R"({"Signal":3})"),
         [](VUKCDeviceImpl &d) {
             K4GSignal s;
             return d.getFactoryTest4gSignal(s);
         },
         KRET_PARSE_FAILED, "Error: (vkdvipl) parse cellular signal err "},
        {"system info of another kind", replyFault("get_system_info", R"({"SerialNo":"SN-9"})"),
         [](VUKCDeviceImpl &d) {
             KDevSrchUserData info;
             // Filled in beforehand for the same reason: a reply that holds only a serial number
             // must not wipe or partly replace what the caller had.
             snprintf(info.DeviceName, sizeof info.DeviceName, "mine");
             const KRetError r = d.getSystemInfo(0, info);
             EXPECT_STREQ(info.DeviceName, "mine");
             return r;
         },
         KRET_UNSUPPORTED, nullptr},
        {"system info", replyFault("get_system_info", kSystemInfo),
         [](VUKCDeviceImpl &d) {
             KDevSrchUserData info;
             const KRetError r = d.getSystemInfo(0, info);
             EXPECT_STREQ(info.DeviceModel2, "M2");
             EXPECT_STREQ(info.SerialNo, "SN-9");
             return r;
         },
         KRET_OK, nullptr},
    };
    for (const ReplyRow &row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        // The fault is a start option, so each row needs its own camera. The device is declared
        // after it and so lets go of its pointer before the camera is destroyed.
        Cam cam({"--fault", row.camera});
        QSharedPointer<VUKCDeviceImpl> d = connected(cam);
        EXPECT_EQ(row.call(*d), row.result);
        if (row.logged)
            EXPECT_TRUE(log.contains(row.logged)) << log.lines().join("\n").toStdString();
    }
}

// Firmware before V01.09.45 takes the channel title in GBK.
TEST_F(DriverSettings, OsdTitleEncodingFollowsTheFirmware)
{
    // Two Chinese characters, a space and a digit: 3 + 3 + 2 = 8 bytes in UTF-8 but 2 + 2 + 2 = 6
    // in GBK, so the two encodings cannot be mistaken for each other. The space also ends the last
    // hex escape, which would otherwise take in the digit.
    const char *title = "\xe9\x97\xa8\xe5\x8f\xa3 1"; // "门口 1" in UTF-8
    for (const char *version : {"V01.09.44", "V01.09.45"}) {
        SCOPED_TRACE(version);
        // A bytewise comparison is enough because the version fields have a fixed width. The two
        // versions differ only in the last digit and so sit on either side of the limit.
        const bool utf8 = QByteArray(version) >= "V01.09.45";
        Cam cam;
        DeviceSetup setup;
        setup.softwareVersion = version;
        QSharedPointer<VUKCDeviceImpl> d = connected(cam, setup);
        ASSERT_EQ(d->setVideoOSD(osd(title)), KRET_OK);
        ASSERT_EQ(cam.records().size(), 1u);
        const std::string sent = cam.records()[0].payload;
        const QByteArray gbk = QTextCodec::codecForName("GBK")->fromUnicode(QString::fromUtf8(title));
        const std::string wanted = camtest::hexOf((utf8 ? QByteArray(title) : gbk).toStdString());
        // Looks for the title's hex digits anywhere in the payload, so the test does not depend on
        // the rest of the OSD body.
        EXPECT_NE(sent.find(wanted), std::string::npos);
    }
}

TEST_F(DriverSettings, FormatProgressArrivesOnTheLibrarysThread)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    // The callback runs on another thread while this one polls, so both vectors are touched only
    // under this mutex. They are captured by reference and must outlive the last progress call.
    std::mutex m;
    std::vector<int> values;
    std::vector<std::thread::id> threads;
    ASSERT_EQ(d->formatStorageDisk([&](int p) {
        std::lock_guard<std::mutex> g(m);
        values.push_back(p);
        threads.push_back(std::this_thread::get_id());
    }),
              KRET_OK);
    // formatStorageDisk() may return before the progress is complete, so the test waits for four
    // values. The predicate takes the lock itself, so m must not be held around waitFor(): a
    // std::mutex cannot be locked twice by one thread.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(m);
        return values.size() >= 4;
    }));
    std::lock_guard<std::mutex> g(m);
    // The comparison covers order and number, so a repeated or missing step fails as well.
    EXPECT_EQ(values, (std::vector<int>{25, 50, 75, 100}));
    for (std::thread::id t : threads)
        EXPECT_NE(t, std::this_thread::get_id());
}

} // namespace
