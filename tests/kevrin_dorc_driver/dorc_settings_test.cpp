// One table over every setting, control, PTZ, storage and factory-test
// operation: the library function it calls on the command connection, with
// which arguments and body, and each of its failure codes; then the rules of
// single operations (queries, PTZ, format progress, reset mode, OSD title).
#include <functional>

#include "KMessageParse.h"
#include "dorc_fixture.h"
#include "log_capture.h"

using namespace dorctest;

namespace {

using Build = std::function<int(char *, int)>;

// A body as the builder makes it, with its closing zero.
std::string built(const Build &build)
{
    // The builders return the length with the closing zero counted, so the string made here keeps
    // that zero as its last byte. If a builder returns 0 or less, the expectation fails and an
    // empty string comes back; turning a negative length straight into size_t would ask for a huge
    // string.
    char buf[4096] = {};
    const int n = build(buf, sizeof buf);
    EXPECT_GT(n, 0);
    return std::string(buf, size_t(n > 0 ? n : 0));
}

// One row of the table. The call takes the device as an argument, so the same rows run against a
// connected, a lost or a never connected one. `ints` is compared only for rows without a body;
// where there is a body, the one integer must be its length, so those rows leave `ints` empty.
struct Op {
    const char *name;
    std::function<KRetError(DORCDeviceImpl &)> call;
    const char *function;
    std::vector<long long> ints;
    Build body;              // the body sent, if any
    // The code follows this text directly, so its last character matters: "reboot err " gives
    // "reboot err 107", while the default user's text has no closing space and gives "err107".
    const char *errorText;   // the error line's text before the library's code
    bool secret = false;     // the body carries a password: compared up to it
};

// This maker and those below return the same values on each call. The table relies on that: one
// call fills the record given to the device, a second one fills the record for the expected body,
// and the two bodies must be equal byte for byte.
KVideoPara videoPara()
{
    KVideoPara p;
    p.MainDefaultResolution = 3;
    p.SubDefaultResolution = 1;
    p.H265 = 1;
    p.LockDefault = 1;
    return p;
}

KAudioPara audioPara()
{
    KAudioPara p;
    p.Enable = 1;
    p.InputVolume = 60;
    p.OutputVolume = 70;
    return p;
}

// The default title is plain ASCII, which reads the same in GBK and UTF-8, so the table's OSD row
// does not depend on the camera's software version. The title test passes its own text.
KOSDPara osdPara(const char *title = "Cam 1")
{
    KOSDPara p;
    p.Enable = 1;
    p.TimeTitleEnable = 1;
    p.TimeTitlePosition = 1;
    p.DateFormat = 2;
    p.TimeFormat = 1;
    p.ChannelTitleEnable = 1;
    p.ChannelTitlePosition = 3;
    snprintf(p.Text, sizeof p.Text, "%s", title);
    return p;
}

KQwtPara qwtPara()
{
    KQwtPara p;
    p.Enable = 1;
    p.IPAdaptive = 1;
    return p;
}

KLampPara lampPara()
{
    KLampPara p;
    p.LampType = 2;
    p.DayNightSwitch = 1;
    return p;
}

KImagePara imagePara()
{
    KImagePara p;
    p.Flip = 1;
    p.NTSC = 1;
    return p;
}

KAccountPara userPara()
{
    KAccountPara p;
    snprintf(p.Name, sizeof p.Name, "operator");
    snprintf(p.Password, sizeof p.Password, "secret 9");
    return p;
}

KSystemPara systemPara()
{
    KSystemPara p;
    p.Language = 1;
    p.TimeZone = 27;
    snprintf(p.DeviceModel, sizeof p.DeviceModel, "M-100");
    return p;
}

// Arguments that do not show up in the expected integers are part of the check. Reset is called
// with (0, 1) and must pass on only the 1; PTZ is called for channel 2 with speed 6 and must give
// {11, 6, 0, 0, 0}, with no trace of the channel. Adding a row here puts the operation through the
// success, refusal, not connected and not initialised tests at once.
std::vector<Op> operations()
{
    using KMP = KMessageParse;
    return {
        {"rebootDevice", [](DORCDeviceImpl &d) { return d.rebootDevice(5); }, "DORC_RebootDevice", {}, nullptr,
         "reboot err "},
        {"resetDevice", [](DORCDeviceImpl &d) { return d.resetDevice(0, 1); }, "DORC_ResetDevice", {1}, nullptr,
         "reset err "},
        {"clearCustomData", [](DORCDeviceImpl &d) { return d.clearCustomData(); }, "DORC_ClearCustomData", {}, nullptr,
         "clear custom err "},
        {"setVideoEncoder", [](DORCDeviceImpl &d) { return d.setVideoEncoder(videoPara()); }, "DORC_SetVideoEncoder",
         {}, [](char *b, int n) { return KMP::buildVideoEncoder(videoPara(), b, n); }, "set video encoder err "},
        {"setAudioEncoder", [](DORCDeviceImpl &d) { return d.setAudioEncoder(audioPara()); }, "DORC_SetAudioEncoder",
         {}, [](char *b, int n) { return KMP::buildAudio(audioPara(), b, n); }, "set audio encoder err "},
        {"setVideoOSD", [](DORCDeviceImpl &d) { return d.setVideoOSD(osdPara()); }, "DORC_SetVideoOSD", {},
         [](char *b, int n) { return KMP::buildOSD(osdPara(), true, b, n); }, "set video osd err "},
        {"setQWT", [](DORCDeviceImpl &d) { return d.setQWT(qwtPara()); }, "DORC_SetQWT", {},
         [](char *b, int n) { return KMP::buildQwt(qwtPara(), b, n); }, "set qwt err "},
        {"setLamp", [](DORCDeviceImpl &d) { return d.setLamp(lampPara()); }, "DORC_SetLamp", {},
         [](char *b, int n) { return KMP::buildLamp(lampPara(), b, n); }, "set lamp err "},
        {"setVideoColor", [](DORCDeviceImpl &d) { return d.setVideoColor(imagePara()); }, "DORC_SetVideoColor", {},
         [](char *b, int n) { return KMP::buildImage(imagePara(), b, n); }, "set video color err "},
        {"setDefaultUser", [](DORCDeviceImpl &d) { return d.setDefaultUser(userPara()); }, "DORC_SetDefaultUser", {},
         [](char *b, int n) { return KMP::buildUser(userPara(), b, n); }, "set default user err", true},
        {"setSystem", [](DORCDeviceImpl &d) { return d.setSystem(systemPara()); }, "DORC_SetSystem", {},
         [](char *b, int n) { return KMP::buildSystem(systemPara(), b, n); }, "set system err "},
        {"ptzControl", [](DORCDeviceImpl &d) { return d.ptzControl(2, KPTZ_ZOOM_TELE, 6, 0); }, "DORC_PtzControl",
         {11, 6, 0, 0, 0}, nullptr, "ptz ctrl cmd(11) err("},
        {"getStorageDiskInfo",
         [](DORCDeviceImpl &d) {
             // The table looks only at the call and its return code, so the record is dropped.
             // QueryRepliesFillTheCallersRecords checks what such a query writes into it.
             KStorageDisk disk;
             return d.getStorageDiskInfo(disk);
         },
         "DORC_GetStorageDiskInfo", {4096}, nullptr, "get sd info err "},
        {"formatStorageDisk", [](DORCDeviceImpl &d) { return d.formatStorageDisk([](int) {}); },
         "DORC_FormatStorageDisk", {}, nullptr, "fmt sd err "},
        {"factoryTestMic", [](DORCDeviceImpl &d) { return d.factoryTestMic(); }, "DORC_FactoryTestMic", {}, nullptr,
         "factory test mic err "},
        {"factoryTestSpeaker", [](DORCDeviceImpl &d) { return d.factoryTestSpeaker(); }, "DORC_FactoryTestSpeaker", {},
         nullptr, "factory test speaker err "},
        {"factoryTestIRCut night", [](DORCDeviceImpl &d) { return d.factoryTestIRCut(1); }, "DORC_FactoryTestIRCut",
         {1}, nullptr, "factory test ircut err "},
        {"factoryTestIRCut day", [](DORCDeviceImpl &d) { return d.factoryTestIRCut(0); }, "DORC_FactoryTestIRCut",
         {0}, nullptr, "factory test ircut err "},
        {"factoryTestLamp", [](DORCDeviceImpl &d) { return d.factoryTestLamp(KLAMP_WHITE); }, "DORC_FactoryTestLamp",
         {1}, nullptr, "factory test lamp err "},
        {"factoryTestAlarmIn", [](DORCDeviceImpl &d) { return d.factoryTestAlarmIn(); }, "DORC_FactoryTestAlarmIn", {},
         nullptr, "factory test alarm in err "},
        {"factoryTestAlarmOut", [](DORCDeviceImpl &d) { return d.factoryTestAlarmOut(); }, "DORC_FactoryTestAlarmOut",
         {}, nullptr, "factory test alarm out err "},
        {"getFactoryTestWifiSignal",
         [](DORCDeviceImpl &d) {
             KWifiData w;
             return d.getFactoryTestWifiSignal(w);
         },
         "DORC_FactoryTestWifiSignal", {4096}, nullptr, "factory test wifi signal err "},
        {"factoryTestMultiSensor", [](DORCDeviceImpl &d) { return d.factoryTestMultiSensor(); },
         "DORC_FactoryTestMultiSensor", {}, nullptr, "factory test multi sensor err "},
        {"getFactoryTest4gSignal",
         [](DORCDeviceImpl &d) {
             K4GSignal s;
             return d.getFactoryTest4gSignal(s);
         },
         "DORC_FactoryTest4GSignal", {4096}, nullptr, "factory test 4g signal err "},
        {"syncDeviceTime", [](DORCDeviceImpl &d) { return d.syncDeviceTime(); }, "DORC_SetDeviceTime", {}, nullptr,
         "set dev time err "},
    };
}

class DorcSettings : public DorcTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so the replies below are added to a library that is already
        // prepared.
        DorcTest::SetUp();
        // Replies every query parses.
        dorc_control::setReply("DORC_GetStorageDiskInfo",
                               R"({"Disk":[{"PartitionNumber":1,"TotalSpace":30000,"FreeSpace":1200,"Status":1}]})");
        // Without a reply that parses, the signal queries would answer KRET_PARSE_FAILED, and the
        // table's success test would fail on them. Tests of bad replies overwrite these texts.
        dorc_control::setReply("DORC_FactoryTestWifiSignal", R"({"Quality":80,"Signal":-40,"Noise":-90})");
        dorc_control::setReply("DORC_FactoryTest4GSignal", R"({"Signal":3,"Noise":-100})");
    }
    LogCapture log;
};

} // namespace

TEST_F(DorcSettings, EveryOperationCallsItsLibraryFunctionOnTheCommandConnection)
{
    Device d = connected();
    // Taken straight after connecting. Every operation in the loop must carry this same handle.
    void *command = lastHandle();
    for (const Op &op : operations()) {
        SCOPED_TRACE(op.name);
        // The record is emptied for each row, so the count of one below also shows that the
        // operation makes no extra library call beside the expected one.
        dorc_control::clearCalls();
        EXPECT_EQ(op.call(*d), KRET_OK);
        const auto calls = dorc_control::calls();
        ASSERT_EQ(calls.size(), 1u) << "one library call";
        EXPECT_EQ(calls[0].name, op.function);
        EXPECT_EQ(calls[0].handle, command);
        // There are three ways to check a call: against a body built from the same record, by form
        // alone for the clock, and by the plain integers for the rest. A new row with a body that
        // cannot be predicted needs a branch of its own, as the clock has.
        if (op.body) {
            const std::string body = built(op.body);
            EXPECT_EQ(calls[0].ints, std::vector<long long>{static_cast<long long>(body.size())}) << "length with the zero";
            // For a body with a password only the part before the "Password" key is compared, but
            // the length check above still covers the whole of it. If the key were missing, find
            // would give npos and the comparison would quietly run over the full body, so the
            // assertion after it stops the test.
            const size_t compared = op.secret ? body.find("\"Password\"") : body.size();
            ASSERT_NE(compared, std::string::npos);
            EXPECT_EQ(calls[0].data.substr(0, compared), body.substr(0, compared));
        } else if (std::string(op.function) == "DORC_SetDeviceTime") {
            // The PC's time at the moment of the call: checked for its form.
            ASSERT_EQ(calls[0].ints.size(), 1u);
            // The length must count the closing zero, as it does for the built bodies; the next
            // two lines check that the zero is there and that the text starts as a JSON object.
            EXPECT_EQ(calls[0].ints[0], static_cast<long long>(calls[0].data.size()));
            EXPECT_EQ(calls[0].data.back(), '\0');
            EXPECT_EQ(calls[0].data.front(), '{');
        } else {
            // An operation without a body must hand over no data at all, not even a lone closing
            // zero.
            EXPECT_EQ(calls[0].ints, op.ints);
            EXPECT_TRUE(calls[0].data.empty());
        }
    }
}

TEST_F(DorcSettings, ALibraryRefusalIs11WithItsLogLine)
{
    Device d = connected();
    for (const Op &op : operations()) {
        SCOPED_TRACE(op.name);
        // The refusal is set for each row just before its call, so functions that appear twice,
        // such as the IR-cut test for night and day, get one for each row.
        dorc_control::pushResult(op.function, 107);
        EXPECT_EQ(op.call(*d), KRET_LIB_ERROR);
        // The PTZ text opens a bracket before the code, so its line needs the closing one: "ptz
        // ctrl cmd(11) err(107)".
        const bool ptz = std::string(op.function) == "DORC_PtzControl";
        const QString line = QString("Error: (dodvipl) ") + op.errorText + (ptz ? "107)" : "107");
        EXPECT_TRUE(log.contains(line)) << line.toStdString();
    }
}

TEST_F(DorcSettings, WithoutAConnectedCommandConnectionEveryOperationIs3)
{
    // A way to bring a device into one unusable state, and the text its warning must hold. Where
    // no handle exists the text includes handle=0x0; the other states name only the status, since
    // the table does not fix the value of their handle.
    struct State {
        const char *name;
        std::function<Device(DorcSettings &)> make;
        const char *warning;
    };
    const State states[] = {
        {"never connected", [](DorcSettings &t) { return t.device(); }, "Warning: (dodvipl) handle=0x0, status=0"},
        {"connecting",
         [](DorcSettings &t) {
             Device d = t.device();
             // Connect answers KRET_OK as soon as the attempt is started. The device is returned
             // without a report of success, so it is still at status 16 when the operations run.
             EXPECT_EQ(d->connect(3, 0), KRET_OK);
             return d;
         },
         "status=16"},
        {"the camera reports an upgrade",
         [](DorcSettings &t) {
             Device d = t.connected();
             // The connection itself is not closed here: the upgrade flag alone must be enough to
             // turn the operations away.
             d->setDeviceUpgrading(true);
             return d;
         },
         "status=11"},
        {"lost",
         [](DorcSettings &t) {
             Device d = t.connected();
             // The close is reported for the command connection's handle, which is the one the
             // operations use.
             report(d, lastHandle(), DOR_CONN_PASSIVE_CLOSE);
             return d;
         },
         "status=8"},
        {"disconnected",
         [](DorcSettings &t) {
             Device d = t.connected();
             d->disconnect();
             return d;
         },
         "Warning: (dodvipl) handle=0x0, status=14"},
    };
    for (const State &state : states) {
        SCOPED_TRACE(state.name);
        // The device is made before the calls and the log are cleared, so what connecting and
        // disconnecting leave behind does not count against the operations.
        Device d = state.make(*this);
        dorc_control::clearCalls();
        log.clear();
        for (const Op &op : operations()) {
            SCOPED_TRACE(op.name);
            EXPECT_EQ(op.call(*d), KRET_NOT_CONNECTED);
        }
        EXPECT_TRUE(dorc_control::calls().empty());
        // Each refused operation must leave its warning. One that returned the right code without
        // a line, or logged it twice, would change the total.
        EXPECT_EQ(log.count(state.warning), int(operations().size()));
    }
}

TEST_F(DorcSettings, BeforeSdkInitialisationEveryOperationIs13)
{
    Device d = connected();
    // The SDK is released after the device has connected. The operations must then answer
    // KRET_NOT_INIT, not KRET_OK and not KRET_NOT_CONNECTED.
    sdk->release();
    for (const Op &op : operations()) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(*d), KRET_NOT_INIT);
    }
    EXPECT_EQ(log.count("Warning: (dodvipl) sdk not inited"), int(operations().size()));
}

TEST_F(DorcSettings, OperationsTheProtocolDoesNotHaveAnswerAtOnce)
{
    // This device has never connected and the SDK is released on the next line, so any operation
    // that checked either would answer 13 or 3 here. These four must give their fixed answers
    // regardless.
    Device d = device();
    sdk->release();
    // Clearing comes after the release, so that lines written by the release itself do not break
    // the check for an empty log at the end.
    log.clear();
    dorc_control::clearCalls();
    // A fixed time makes it visible that the refused query leaves the caller's value alone.
    const QDateTime before = QDateTime::fromSecsSinceEpoch(1700000000);
    QDateTime t = before;
    EXPECT_EQ(d->getDeviceTime(t), KRET_UNSUPPORTED);
    EXPECT_EQ(t, before);
    // These three setters report success although nothing is sent and nothing is logged; a caller
    // cannot tell from the result that the camera was not reached.
    EXPECT_EQ(d->setVideoQualityHigh(KVideoQualityHigh()), KRET_OK);
    EXPECT_EQ(d->setSystemMaintenance(KSystemMaintenance()), KRET_OK);
    EXPECT_EQ(d->setGB28181(KGB28181Para()), KRET_OK);
    EXPECT_TRUE(dorc_control::calls().empty());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DorcSettings, ABodyThatCannotBeBuiltIs9AndNothingIsSent)
{
    Device d = connected();
    dorc_control::clearCalls();
    KOSDPara osd = osdPara();
    // Only this field is spoilt; the rest of the record is the one the table sends with success.
    // So the failure comes from the position, and the builder's result 0 ends up in the log line.
    osd.TimeTitlePosition = 99;
    EXPECT_EQ(d->setVideoOSD(osd), KRET_BUILD_MSG_FAILED);
    EXPECT_TRUE(log.contains("Error: (dodvipl) build osd err 0"));
    KSystemPara system = systemPara();
    // The same for the system record: a negative time zone makes the builder return 0, and the
    // device must stop before it calls the library.
    system.TimeZone = -1;
    EXPECT_EQ(d->setSystem(system), KRET_BUILD_MSG_FAILED);
    EXPECT_TRUE(log.contains("Error: (dodvipl) build system err 0"));
    EXPECT_TRUE(dorc_control::calls().empty());
}

TEST_F(DorcSettings, TheOsdTitleIsSentInGbkToCamerasBeforeV010945)
{
    const char *title = "\xe9\x80\x9a\xe9\x81\x93"; // two CJK characters in UTF-8
    // The last version that gets GBK and the first that gets UTF-8, so a comparison that is off by
    // one at the boundary fails in one of the two rounds.
    for (const char *version : {"V01.09.44", "V01.09.45"}) {
        SCOPED_TRACE(version);
        DeviceSetup s;
        // The version has to be in the set-up before the device connects.
        s.softwareVersion = version;
        Device d = connected(s);
        dorc_control::clearCalls();
        ASSERT_EQ(d->setVideoOSD(osdPara(title)), KRET_OK);
        const bool utf8 = std::string(version) == "V01.09.45";
        const std::string body = built([&](char *b, int n) { return KMessageParse::buildOSD(osdPara(title), utf8, b, n); });
        EXPECT_EQ(dorc_control::calls("DORC_SetVideoOSD").at(0).data, body);
        // The body above comes from the same builder as the device's, so that comparison alone
        // would pass even if the builder ignored the flag. This line looks for the raw UTF-8
        // bytes: they must be there for V01.09.45 and must be gone for V01.09.44.
        EXPECT_EQ(body.find(title) != std::string::npos, utf8);
    }
}

TEST_F(DorcSettings, PtzCommandsAndPresets)
{
    Device d = connected();
    // The first three of the five integers are the command code, the speed and the length of the
    // body with its closing zero; the last two are 0 in all rows. Deleting preset 3 sends
    // {"ID":3}, 8 characters and the zero, hence {17, 4, 9, 0, 0}. KPTZ_UP is given preset 3 as
    // well and must ignore it: length 0 and no data.
    struct Row {
        KPtzCommand cmd;
        int speed;
        int preset;
        std::vector<long long> ints;
        std::string data;
    };
    // Adding preset 3 names it test_002, one below its ID. The text has 26 characters, and the
    // zero added here makes the 27 in the row below; a string made from the literal alone would
    // not contain it.
    const std::string addBody = std::string(R"({"ID":3,"Name":"test_002"})") + '\0';
    const Row rows[] = {
        {KPTZ_PRESET_ADD, 4, 3, {16, 4, 27, 0, 0}, addBody},
        {KPTZ_PRESET_DEL, 4, 3, {17, 4, 9, 0, 0}, std::string(R"({"ID":3})") + '\0'},
        {KPTZ_PRESET_CALL, 0, 12, {18, 0, 10, 0, 0}, std::string(R"({"ID":12})") + '\0'},
        {KPTZ_UP, 5, 3, {1, 5, 0, 0, 0}, ""},
        {KPTZ_STOP, 0, 0, {0, 0, 0, 0, 0}, ""},
        {KPTZ_DORC_ONLY, 2, 0, {19, 2, 0, 0, 0}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(int(row.cmd));
        dorc_control::clearCalls();
        EXPECT_EQ(d->ptzControl(0, row.cmd, row.speed, row.preset), KRET_OK);
        const auto calls = dorc_control::calls("DORC_PtzControl");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].ints, row.ints);
        EXPECT_EQ(calls[0].data, row.data);
    }
    // Commands the protocol has no code for never reach it, connected or not.
    dorc_control::clearCalls();
    // The values 20 and -1 lie just outside the codes 0 to 19 that the rows above span.
    EXPECT_EQ(d->ptzControl(0, KPtzCommand(20), 1, 0), KRET_INVALID_ARG);
    EXPECT_EQ(d->ptzControl(0, KPtzCommand(-1), 1, 0), KRET_INVALID_ARG);
    // A device that never connected gives the same answer, not KRET_NOT_CONNECTED, so the command
    // must be checked before the connection.
    EXPECT_EQ(device()->ptzControl(0, KPtzCommand(20), 1, 0), KRET_INVALID_ARG);
    EXPECT_TRUE(log.contains("Error: (dodvipl) ptz ctrl cmd(20) unknown"));
    EXPECT_TRUE(dorc_control::calls().empty());
}

TEST_F(DorcSettings, TheOperatorsFullResetSendsTheFullResetMode)
{
    // The station's factory reset forwards its full-reset flag 1 as the
    // second argument (channel 0 first); that flag is the library's mode.
    Device d = connected();
    // The two calls have their arguments crossed, (0, 1) and then (1, 0). If the channel were
    // passed on in place of the flag, the modes would come out as 0 and 1 instead of 1 and 0.
    ASSERT_EQ(d->resetDevice(0, 1), KRET_OK);
    ASSERT_EQ(d->resetDevice(1, 0), KRET_OK);
    const auto calls = dorc_control::calls("DORC_ResetDevice");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].ints, std::vector<long long>{1}) << "full reset";
    EXPECT_EQ(calls[1].ints, std::vector<long long>{0}) << "the channel is not the mode";
}

TEST_F(DorcSettings, QueryRepliesFillTheCallersRecords)
{
    Device d = connected();
    KWifiData w;
    ASSERT_EQ(d->getFactoryTestWifiSignal(w), KRET_OK);
    EXPECT_EQ(w.Quality, 80);
    EXPECT_EQ(w.Signal, -40);
    EXPECT_EQ(w.Noise, -90);
    K4GSignal s;
    // The reply has no such field. The value set beforehand shows that the query fills in what it
    // reads and does not reset the whole record.
    s.Reserved = 77;
    ASSERT_EQ(d->getFactoryTest4gSignal(s), KRET_OK);
    EXPECT_EQ(s.Reserved, 77);
    // The reply's Signal 3 is converted on the way: the record gets -76, while the Noise of -100
    // arrives unchanged.
    EXPECT_EQ(s.Signal, -76);
    EXPECT_EQ(s.Noise, -100);
    KStorageDisk disk;
    ASSERT_EQ(d->getStorageDiskInfo(disk), KRET_OK);
    EXPECT_EQ(int(disk.Status), 1);
    EXPECT_EQ(disk.PartitionNumber, 1);
    EXPECT_EQ(disk.TotalSpace, 30000);
    EXPECT_EQ(disk.FreeSpace, 1200);
}

TEST_F(DorcSettings, RepliesThatDoNotParseAre10)
{
    Device d = connected();
    struct Row {
        const char *name;
        const char *function;
        const char *reply;
        std::function<KRetError()> call;
        const char *error;
    };
    // The rows' functions hold these records by reference, so they are declared before the rows
    // and shared by them. Only the return code and the log are checked here, not what a failed
    // parse leaves in a record.
    KWifiData w;
    K4GSignal s;
    const Row rows[] = {
        {"wifi garbage", "DORC_FactoryTestWifiSignal", "garbage", [&] { return d->getFactoryTestWifiSignal(w); },
         "Error: (dodvipl) parse wifi data err -1"},
        {"wifi without noise", "DORC_FactoryTestWifiSignal", R"({"Quality":1,"Signal":2})",
         [&] { return d->getFactoryTestWifiSignal(w); }, "Error: (dodvipl) parse wifi data err -1"},
        {"4g without noise", "DORC_FactoryTest4GSignal", R"({"Signal":3})",
         [&] { return d->getFactoryTest4gSignal(s); }, "Error: (dodvipl) parse 4g signal err -1"},
        {"4g empty", "DORC_FactoryTest4GSignal", "", [&] { return d->getFactoryTest4gSignal(s); },
         "Error: (dodvipl) parse 4g signal err -1"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dorc_control::setReply(row.function, row.reply);
        // Rows next to each other expect the same error text. Without clearing, the second would
        // find the line left by the first and pass without logging anything.
        log.clear();
        EXPECT_EQ(row.call(), KRET_PARSE_FAILED);
        EXPECT_TRUE(log.contains(row.error)) << log.lines().join("\n").toStdString();
    }
}

// The storage reply, whatever it holds, gives 0: the parser reports through
// the record's status and leaves what it does not read.
TEST_F(DorcSettings, StorageRepliesAlwaysGiveTheParsersRecord)
{
    Device d = connected();
    // The numbers expected in a row are either from the reply or the caller's own. With
    // {"TotalSpace":64} only the total changes, giving 7, 5, 64, 40; with a total of 0 and no
    // status, the status becomes KSTORAGE_NO_INFO as well. A missing or empty list gives
    // KSTORAGE_NONE, but a "Disk" of another type leaves even the status at 7.
    struct Row {
        const char *name;
        const char *reply;
        int status; // what the caller's record holds after the call
        int partitions, total, free;
    };
    // The caller's record before each call: status 7, 5 partitions, 900 / 40.
    const Row rows[] = {
        {"not JSON", "<html>", KSTORAGE_NONE, 5, 900, 40},
        {"empty", "", KSTORAGE_NONE, 5, 900, 40},
        {"a list", "[1,2]", KSTORAGE_NONE, 5, 900, 40},
        {"no Disk", "{}", KSTORAGE_NONE, 5, 900, 40},
        {"Disk empty", R"({"Disk":[]})", KSTORAGE_NONE, 5, 900, 40},
        {"Disk not a list", R"({"Disk":3})", 7, 5, 900, 40},
        {"a card", R"({"Disk":[{"Status":1,"PartitionNumber":1,"TotalSpace":30000,"FreeSpace":1200}]})", 1, 1,
         30000, 1200},
        {"a card without status, total 0", R"({"Disk":[{"TotalSpace":0}]})", KSTORAGE_NO_INFO, 5, 0, 40},
        {"a card without status", R"({"Disk":[{"TotalSpace":64}]})", 7, 5, 64, 40},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dorc_control::setReply("DORC_GetStorageDiskInfo", row.reply);
        // A new record for each row, filled with values that no reply contains, so a field that
        // was left alone can be told from one that was written.
        KStorageDisk disk;
        disk.Status = KStorageStatus(7);
        disk.PartitionNumber = 5;
        disk.TotalSpace = 900;
        disk.FreeSpace = 40;
        log.clear();
        EXPECT_EQ(d->getStorageDiskInfo(disk), KRET_OK);
        EXPECT_EQ(int(disk.Status), row.status);
        EXPECT_EQ(disk.PartitionNumber, row.partitions);
        EXPECT_EQ(disk.TotalSpace, row.total);
        EXPECT_EQ(disk.FreeSpace, row.free);
        // Even "<html>" must not log an error, unlike the signal queries, which report a reply
        // they cannot parse.
        EXPECT_FALSE(log.contains("Error")) << log.lines().join("\n").toStdString();
    }
}

// A refused format still leaves its own progress function stored: the
// camera's later values reach it, not the earlier format's.
TEST_F(DorcSettings, FormatProgressReachesTheStoredFunctionAlsoAfterARefusal)
{
    Device d = connected();
    void *command = lastHandle();
    // The progress functions run outside the test's own flow and write to the vectors, so each
    // access to them takes this lock. The functions hold the locals by reference and stay stored
    // in the device after formatStorageDisk returns.
    std::mutex m;
    std::vector<int> first, second;
    ASSERT_EQ(d->formatStorageDisk([&](int p) {
        std::lock_guard<std::mutex> g(m);
        first.push_back(p);
    }),
              KRET_OK);
    for (int p : {10, 60, 100})
        ASSERT_TRUE(dorc_control::injectDiskFormat(command, p, key(d)));
    // Waits until the injected values have been delivered. It must be called without holding the
    // lock, since a progress function waiting for that lock could never finish.
    dorc_control::waitIdle();
    {
        // The lock lives only in this block, so it is free again before the next value is
        // injected.
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(first, (std::vector<int>{10, 60, 100}));
    }

    // The refusal is set just before the second format, so the first one was accepted and its
    // function was in use until now.
    dorc_control::pushResult("DORC_FormatStorageDisk", 107);
    EXPECT_EQ(d->formatStorageDisk([&](int p) {
        std::lock_guard<std::mutex> g(m);
        second.push_back(p);
    }),
              KRET_LIB_ERROR);
    // The value 5 belongs to neither sequence so far. It must land in the second list and leave
    // the first at its three entries, which shows that the function was replaced although the
    // format was refused.
    ASSERT_TRUE(dorc_control::injectDiskFormat(command, 5, key(d)));
    dorc_control::waitIdle();
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(second, (std::vector<int>{5})) << "the refused format's function is kept";
    EXPECT_EQ(first.size(), 3u) << "the earlier one is replaced";
}
