// Every import and upgrade scenario as one table with a protocol column:
// the steps reported, the calls the camera got (in the same words for both
// protocols), the result and what the camera kept. Success with its step and
// percentage sequence, a refusal at each step, the camera falling silent,
// cancels mid-transfer, at the end and during the burn, the bounded resends
// and burn, packages refused before anything is sent, and checks of other
// packages while an import runs.
#include <functional>
#include <map>

#include "transfer_fixture.h"
#include "vukc_cmd_defs.h"
#include "vukc_msg_header.h"

using namespace transfertest;

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new TransferEnv);

enum class Flow { Config, Custom, Firmware };

// A camera-side step in words both protocols share.
enum class Call { Start, StartTransfer, Data, EndTransfer, Burn, Progress, Stop, Reboot };

const char *callName(Call c)
{
    static const char *const names[] = {"start", "start transfer", "data", "end transfer",
                                        "burn",  "progress",       "stop", "reboot"};
    return names[int(c)];
}

// The camera's command name (test camera) and library function (second
// protocol) of a step.
std::string vukcName(Flow f, Call c)
{
    const bool up = f == Flow::Firmware;
    switch (c) {
    case Call::Start: return up ? "ota_start" : "file_upload_start";
    case Call::StartTransfer: return up ? "ota_start_transfer" : "file_upload_start_transfer";
    case Call::Data: return up ? "ota_transfer_data" : "file_upload_transfer_data";
    case Call::EndTransfer: return up ? "ota_stop_transfer" : "file_upload_stop_transfer";
    case Call::Burn: return "ota_start_program";
    case Call::Progress: return "ota_get_program_progress";
    case Call::Stop: return up ? "ota_stop" : "file_upload_stop";
    case Call::Reboot: return "reboot";
    }
    return "";
}

std::string dorcName(Flow f, Call c)
{
    const bool up = f == Flow::Firmware;
    switch (c) {
    case Call::Start: return up ? "DORC_StartUpgrade" : "DORC_StartImportFile";
    case Call::StartTransfer: return up ? "DORC_StartUploadUpgradeData" : "DORC_StartUploadFileData";
    case Call::Data: return up ? "DORC_UploadUpgradeData" : "DORC_UploadFileData";
    case Call::EndTransfer: return up ? "DORC_FinishUploadUpgradeData" : "DORC_FinishUploadFileData";
    case Call::Burn: return "DORC_StartUpgradeProgram";
    case Call::Progress: return "DORC_GetUpgradeProgramProgress";
    case Call::Stop: return up ? "DORC_FinishUpgrade" : "DORC_FinishImportFile";
    case Call::Reboot: return "DORC_RebootDevice";
    }
    return "";
}

bool callOfVukc(uint32_t cmd, Call &out)
{
    static const std::pair<uint32_t, Call> table[] = {
        {0x10201000, Call::Start}, {0x10201001, Call::StartTransfer}, {0x10201002, Call::Data},
        {0x10201003, Call::EndTransfer}, {0x10201004, Call::Stop}, {0x101E1000, Call::Start},
        {0x101E1001, Call::StartTransfer}, {0x101E1002, Call::Data}, {0x101E1003, Call::EndTransfer},
        {0x101E1004, Call::Burn}, {0x101E1005, Call::Progress}, {0x101E1006, Call::Stop},
        {VUK_MSG_CMD(VUK_MSG_SYSTEM_MANAGER_REQ, VUK_OP_SYSTEM_REBOOT), Call::Reboot},
    };
    for (const auto &e : table)
        if (e.first == cmd) {
            out = e.second;
            return true;
        }
    return false;
}

// One run of a row: the camera and the device, and what happened.
struct Ctx {
    Proto proto;
    Flow flow;
    KNetDevice *device = nullptr;
    camtest::Cam *cam = nullptr;
    void *handle = nullptr; // second protocol's connection
    QByteArray image;       // the firmware image handed over
    QByteArray sent;        // what the camera must keep
    Steps steps;
    bool hooked = false;    // a row's step hook has acted
    long long ms = 0;       // how long the flow took
    std::function<KRetError(const QByteArray &)> checkPackage;
    std::map<int, std::chrono::steady_clock::time_point> firstAt; // when each step was first reported
    std::thread side; // a row's camera-side helper, joined after the flow

    // Milliseconds from the first report of step a to that of step b; -1
    // when either is missing.
    long long msBetween(int a, int b) const
    {
        const auto ia = firstAt.find(a), ib = firstAt.find(b);
        if (ia == firstAt.end() || ib == firstAt.end())
            return -1;
        return std::chrono::duration_cast<std::chrono::milliseconds>(ib->second - ia->second).count();
    }
};

// What the camera was asked, repeated data and progress calls as one.
std::vector<std::string> callsSeen(const Ctx &c, int &dataCalls)
{
    std::vector<Call> seen;
    if (c.proto == Proto::Vukc) {
        for (const camtest::Rec &r : c.cam->records()) {
            Call k;
            if (callOfVukc(r.cmd, k))
                seen.push_back(k);
        }
    } else {
        for (const dorc_control::Call &call : dorc_control::calls())
            for (int k = 0; k <= int(Call::Reboot); ++k)
                if (call.handle == c.handle && call.name == dorcName(c.flow, Call(k)))
                    seen.push_back(Call(k));
    }
    std::vector<std::string> out;
    dataCalls = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        dataCalls += seen[i] == Call::Data;
        const bool repeat = i > 0 && seen[i] == seen[i - 1] && (seen[i] == Call::Data || seen[i] == Call::Progress);
        if (!repeat)
            out.push_back(callName(seen[i]));
    }
    return out;
}

// What the camera kept: the header it was given and the data it took.
QByteArray kept(const Ctx &c)
{
    const bool up = c.flow == Flow::Firmware;
    if (c.proto == Proto::Vukc)
        return QByteArray::fromStdString(c.cam->file(up ? "ota_header.bin" : "import_header.bin") +
                                         c.cam->file(up ? "ota_data.bin" : "import_data.bin"));
    QByteArray header;
    for (const dorc_control::Call &call : dorc_control::calls(dorcName(c.flow, Call::Start)))
        if (call.handle == c.handle)
            header = QByteArray::fromStdString(call.data);
    return header + QByteArray::fromStdString(dorc_control::uploaded(c.handle));
}

// A camera-side step answered with a code: the test camera's fault or the
// library's standing result.
struct Refusal {
    Call call;
    int code;
};

struct Row {
    const char *name;
    Proto proto;
    Flow flow;
    int size;
    const char *version;
    KRetError result;
    std::vector<int> steps;         // reported, repeated 5 and 12 as one
    std::vector<std::string> calls; // the camera's, repeated data and progress as one
    std::vector<Refusal> refusals = {};
    std::vector<std::string> knobs = {};             // test camera knobs (JSON object members)
    std::function<void(Ctx &)> arrange = nullptr;    // before the flow
    std::function<void(Ctx &, int, unsigned)> onStep = nullptr; // inside the progress function
    std::function<void(Ctx &)> verify = nullptr;     // after it
    bool keepsSent = false;                          // the camera kept exactly what was checked
    int dataCalls = -1;
    bool loose = false; // steps and calls only as verify checks them
};

const std::vector<std::string> kImportCalls = {"start", "start transfer", "data", "end transfer", "stop"};
const std::vector<std::string> kUpgradeCalls = {"start", "start transfer", "data", "end transfer",
                                                "burn", "progress", "stop"};
const std::vector<int> kImportSteps = {0, 2, 4, 5, 6};
const std::vector<int> kUpgradeSteps = {0, 2, 4, 5, 6, 9, 11, 12, 13};
constexpr int kMany = 200000; // seven chunks of a new camera
constexpr const char *kNew = "V01.12.55";
constexpr const char *kOld = "V01.06.00"; // 4096-byte chunks, rebooted after a failed upgrade
constexpr int kRefused = 101;

void setStatusIdle(Ctx &c) { c.device->setDevStatus(KDEV_IDLE); }

// The step hook acting once, at the first report of `step`.
std::function<void(Ctx &, int, unsigned)> once(int step, std::function<void(Ctx &)> act)
{
    return [step, act](Ctx &c, int s, unsigned) {
        if (s == step && !c.hooked) {
            c.hooked = true;
            act(c);
        }
    };
}

// The second protocol's burn answers 0, 25, 50 and 75 before its own 100, as
// the test camera's do.
void dorcBurnSteps(Ctx &c)
{
    if (c.proto == Proto::Dorc)
        for (int p : {0, 25, 50, 75})
            dorc_control::pushUpgradeProgress(p);
}

// The heartbeat (interval, missed answers) the session ran with when the
// test camera took the first request of a command.
std::pair<int, int> heartbeatAt(const Ctx &c, uint32_t cmd)
{
    for (const camtest::Rec &r : c.cam->records())
        if (r.cmd == cmd)
            return {r.hbInterval, r.hbCounts};
    return {-1, -1};
}

// Older vukp cameras run the upgrade with a 20 s, 3-answer heartbeat and go
// back to 5 s and 4 once the burn started or the upgrade failed.
void oldCameraHeartbeat(Ctx &c, uint32_t restoredBy)
{
    if (c.proto != Proto::Vukc)
        return;
    EXPECT_EQ(heartbeatAt(c, 0x101E1000), std::make_pair(20, 3));
    EXPECT_EQ(heartbeatAt(c, 0x101E1002), std::make_pair(20, 3));
    EXPECT_EQ(heartbeatAt(c, restoredBy), std::make_pair(5, 4));
}

// The first chunk goes right after the transfer started (step 4), so a
// time measured from step 4 bounds the time from the first refusal above.
void noStartPause(Ctx &)
{
    TransferTimings t = PackageTransfer::timings();
    t.startPauseMs = 0;
    PackageTransfer::setTimings(t);
}

// A second-protocol camera whose buffer is full for 3 s from the start of
// the transfer: its chunks are answered 109 until then.
void dorcFullFor3s(Ctx &c)
{
    if (c.proto != Proto::Dorc)
        return;
    dorc_control::setResult("DORC_UploadUpgradeData", DORC_ERR_TRY_AGAIN);
    c.side = std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        dorc_control::clearResult("DORC_UploadUpgradeData");
    });
}

void shortBurn(Ctx &)
{
    TransferTimings t = PackageTransfer::timings();
    t.burnDeadlineMs = 1500;
    t.burnMissesMax = 10;
    PackageTransfer::setTimings(t);
}

std::vector<Row> rows()
{
    std::vector<Row> out;
    for (Proto p : {Proto::Vukc, Proto::Dorc}) {
        const bool vukc = p == Proto::Vukc;
        for (Flow f : {Flow::Config, Flow::Custom}) {
            const char *what = f == Flow::Config ? "config" : "custom";
            out.push_back({what, p, f, kMany, kNew, KRET_OK, kImportSteps, kImportCalls, {}, {}, nullptr, nullptr,
                           [](Ctx &c) {
                               const std::vector<unsigned> v = c.steps.values(5);
                               EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
                               EXPECT_EQ(std::count(v.begin(), v.end(), 100u), 1);
                               EXPECT_EQ(v.back(), 100u);
                           },
                           true, 7});
        }
        out.push_back({"import refused at its start", p, Flow::Config, kMany, kNew, KRET_FAILED, {0, 1}, {"start"},
                       {{Call::Start, kRefused}}});
        out.push_back({"import refused at the start of the transfer", p, Flow::Custom, kMany, kNew, KRET_FAILED,
                       {0, 2, 3}, {"start", "start transfer", "stop"}, {{Call::StartTransfer, kRefused}}});
        out.push_back({"import chunk refused", p, Flow::Config, kMany, kNew, KRET_FAILED, {0, 2, 4, 7},
                       {"start", "start transfer", "data", "stop"}, {{Call::Data, kRefused}}});
        // A camera that refuses the end of the transfer has not taken the package.
        out.push_back({"import end of transfer refused", p, Flow::Config, 1000, kNew, KRET_FAILED, {0, 2, 4, 5, 7},
                       kImportCalls, {{Call::EndTransfer, kRefused}}});
        // A buffer-full answer ends an import: imports have no resend.
        out.push_back({"import chunk answered with the resend code", p, Flow::Config, kMany, kNew, KRET_FAILED,
                       {0, 2, 4, 7}, {"start", "start transfer", "data", "stop"},
                       {{Call::Data, vukc ? 125 : DORC_ERR_TRY_AGAIN}}});

        out.push_back({"firmware", p, Flow::Firmware, kMany, kNew, KRET_OK, kUpgradeSteps, kUpgradeCalls, {}, {},
                       dorcBurnSteps, nullptr,
                       [](Ctx &c) {
                           EXPECT_EQ(c.steps.values(12), (std::vector<unsigned>{0, 25, 50, 75, 100}));
                           const std::vector<unsigned> v = c.steps.values(5);
                           EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
                           EXPECT_EQ(v.back(), 100u);
                       },
                       true, 7});
        out.push_back({"firmware of an old camera in 4096-byte chunks", p, Flow::Firmware, 10000, kOld, KRET_OK,
                       kUpgradeSteps, kUpgradeCalls, {}, {}, dorcBurnSteps, nullptr,
                       [](Ctx &c) { oldCameraHeartbeat(c, 0x101E1005); }, true, 3});
        out.push_back({"upgrade refused at its start", p, Flow::Firmware, kMany, kNew, KRET_FAILED, {0, 1}, {"start"},
                       {{Call::Start, kRefused}}});
        out.push_back({"upgrade refused at the start of the transfer", p, Flow::Firmware, kMany, kNew, KRET_FAILED,
                       {0, 2, 3}, {"start", "start transfer", "stop"}, {{Call::StartTransfer, kRefused}}});
        out.push_back({"upgrade chunk refused", p, Flow::Firmware, kMany, kNew, KRET_FAILED, {0, 2, 4, 7},
                       {"start", "start transfer", "data", "stop"}, {{Call::Data, kRefused}}});
        out.push_back({"upgrade end of transfer refused", p, Flow::Firmware, kMany, kNew, KRET_FAILED,
                       {0, 2, 4, 5, 8}, {"start", "start transfer", "data", "end transfer", "stop"},
                       {{Call::EndTransfer, kRefused}}});
        out.push_back({"burn refused", p, Flow::Firmware, 1000, kNew, KRET_FAILED, {0, 2, 4, 5, 6, 9, 10},
                       {"start", "start transfer", "data", "end transfer", "burn", "stop"}, {{Call::Burn, kRefused}}});
        out.push_back({"burn refused on an old camera: rebooted", p, Flow::Firmware, 1000, kOld, KRET_FAILED,
                       {0, 2, 4, 5, 6, 9, 10}, {"start", "start transfer", "data", "end transfer", "burn", "stop",
                                                "reboot"},
                       {{Call::Burn, kRefused}}, {}, nullptr, nullptr,
                       [](Ctx &c) { oldCameraHeartbeat(c, VUK_MSG_CMD(VUK_MSG_SYSTEM_MANAGER_REQ, VUK_OP_SYSTEM_REBOOT)); }});
        // The reboot's edge: below 01.06.28 a failed burn is followed by one.
        struct Edge {
            const char *name;
            const char *version;
            bool rebooted;
        };
        for (const Edge &e : {Edge{"burn refused on 01.06.27: rebooted", "V01.06.27", true},
                              Edge{"burn refused on 01.06.28: not rebooted", "V01.06.28", false},
                              Edge{"burn refused on 01.06.29: not rebooted", "V01.06.29", false}}) {
            std::vector<std::string> calls = {"start", "start transfer", "data", "end transfer", "burn", "stop"};
            if (e.rebooted)
                calls.push_back("reboot");
            out.push_back({e.name, p, Flow::Firmware, 1000, e.version, KRET_FAILED, {0, 2, 4, 5, 6, 9, 10}, calls,
                           {{Call::Burn, kRefused}}});
        }
        out.push_back({"burn progress never answered", p, Flow::Firmware, 1000, kNew, KRET_FAILED,
                       {0, 2, 4, 5, 6, 9, 11}, {"start", "start transfer", "data", "end transfer", "burn", "progress",
                                                "stop"},
                       {{Call::Progress, kRefused}}});
        // A chunk the camera could not take yet goes again, the same bytes.
        out.push_back({"upgrade chunk resent", p, Flow::Firmware, kMany, kNew, KRET_OK, kUpgradeSteps, kUpgradeCalls,
                       {}, {"\"buffer_full_every\":3"},
                       [](Ctx &c) {
                           dorcBurnSteps(c);
                           if (c.proto == Proto::Dorc)
                               for (int i = 0; i < 3; ++i)
                                   dorc_control::pushResult("DORC_UploadUpgradeData", DORC_ERR_TRY_AGAIN);
                       },
                       nullptr, nullptr, true, vukc ? 10 : 10});
        // A camera writing its flash drains its buffer slowly: chunks
        // refused for 3 s still make an upgrade.
        out.push_back({"upgrade chunks refused for 3 s, then taken", p, Flow::Firmware, kMany, kNew, KRET_OK,
                       kUpgradeSteps, kUpgradeCalls, {}, {"\"buffer_full_ms\":3000"},
                       [](Ctx &c) {
                           noStartPause(c);
                           dorcBurnSteps(c);
                       },
                       once(4, dorcFullFor3s),
                       [](Ctx &c) {
                           int data = 0;
                           callsSeen(c, data);
                           EXPECT_GT(data, 7) << "refused chunks were sent again";
                           EXPECT_GE(c.msBetween(4, 6), 3000);
                       },
                       true});
        // One that never takes them: the resends end 10 s after the first
        // refusal (which follows step 4), well before 12 s.
        out.push_back({"upgrade chunk never taken: resends bounded by time", p, Flow::Firmware, kMany, kNew,
                       KRET_FAILED, {0, 2, 4, 7}, {"start", "start transfer", "data", "stop"},
                       {{Call::Data, vukc ? 125 : DORC_ERR_TRY_AGAIN}}, {}, noStartPause, nullptr,
                       [](Ctx &c) {
                           const long long ms = c.msBetween(4, 7);
                           EXPECT_GE(ms, 10000);
                           EXPECT_LE(ms, 12000);
                           int data = 0;
                           callsSeen(c, data);
                           // Pauses growing to 200 ms: about 55 attempts in 10 s.
                           EXPECT_GE(data, 30);
                           EXPECT_LE(data, 80);
                       }});
        out.push_back({"burn stalls: its deadline ends it", p, Flow::Firmware, 1000, kNew, KRET_FAILED,
                       {0, 2, 4, 5, 6, 9, 11, 12}, {"start", "start transfer", "data", "end transfer", "burn",
                                                    "progress", "stop"},
                       {}, {"\"burn_progress\":[0,10,20]"},
                       [](Ctx &c) {
                           shortBurn(c);
                           if (c.proto == Proto::Dorc)
                               for (int i = 0; i < 400; ++i)
                                   dorc_control::pushUpgradeProgress(i < 2 ? i * 10 : 20);
                       },
                       nullptr,
                       [](Ctx &c) {
                           std::vector<unsigned> v = c.steps.values(12);
                           EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
                           v.erase(std::unique(v.begin(), v.end()), v.end());
                           EXPECT_EQ(v, (std::vector<unsigned>{0, 10, 20}));
                       }});
        // Progress that goes back or out of range is not shown; 100 only
        // when the camera reports it.
        out.push_back({"burn progress going back", p, Flow::Firmware, 1000, kNew, KRET_OK, kUpgradeSteps,
                       kUpgradeCalls, {}, {"\"burn_progress\":[40,70,30,1000,100]"},
                       [](Ctx &c) {
                           if (c.proto == Proto::Dorc)
                               for (int v : {40, 70, 30, 1000, 100})
                                   dorc_control::pushUpgradeProgress(v);
                       },
                       nullptr,
                       [](Ctx &c) { EXPECT_EQ(c.steps.values(12), (std::vector<unsigned>{40, 70, 100})); }});

        // A camera that stops answering mid-transfer: the test camera falls
        // silent after two chunks; the library reports the connection timed
        // out and refuses what follows. The flow ends with 1, soon.
        for (Flow f : {Flow::Config, Flow::Firmware})
            out.push_back({"camera silent mid-transfer", p, f, kMany, kNew, KRET_FAILED, {}, {}, {},
                           {"\"silent_after_chunks\":2"}, nullptr,
                           once(5, [](Ctx &c) {
                               if (c.proto != Proto::Dorc)
                                   return;
                               dorc_control::setResult(dorcName(c.flow, Call::Data), DORC_ERR_FAILED);
                               ASSERT_TRUE(dorc_control::injectConnectState(c.handle, DOR_CONN_TIMEOUT,
                                                                            dorc_control::userDataOf(c.handle)));
                               dorc_control::waitIdle();
                           }),
                           [](Ctx &c) {
                               const std::vector<int> order = c.steps.order();
                               ASSERT_GE(order.size(), 3u);
                               EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 3), (std::vector<int>{0, 2, 4}));
                               for (int s : order)
                                   EXPECT_TRUE(s <= 5 || s == 7) << "step " << s;
                               EXPECT_LT(c.ms, 20000);
                           },
                           false, -1, true});

        // Cancels: the device status set to idle by another caller.
        out.push_back({"import cancelled mid-transfer", p, Flow::Config, kMany, kNew, KRET_FAILED, {0, 2, 4, 5},
                       {"start", "start transfer", "data", "stop"}, {}, {}, nullptr, once(5, setStatusIdle)});
        out.push_back({"import cancelled after its last chunk", p, Flow::Custom, 1000, kNew, KRET_FAILED, {0, 2, 4, 5},
                       {"start", "start transfer", "data", "stop"}, {}, {}, nullptr, once(5, setStatusIdle),
                       [](Ctx &c) { EXPECT_EQ(c.steps.values(5), (std::vector<unsigned>{100})); }});
        out.push_back({"upgrade cancelled mid-transfer", p, Flow::Firmware, kMany, kNew, KRET_FAILED, {0, 2, 4, 5},
                       {"start", "start transfer", "data", "stop"}, {}, {}, nullptr, once(5, setStatusIdle)});
        out.push_back({"upgrade cancelled after its last chunk: no burn", p, Flow::Firmware, 1000, kNew, KRET_FAILED,
                       {0, 2, 4, 5}, {"start", "start transfer", "data", "stop"}, {}, {}, nullptr,
                       once(5, setStatusIdle),
                       [](Ctx &c) { EXPECT_EQ(c.steps.values(5), (std::vector<unsigned>{100})); }});
        out.push_back({"upgrade cancelled during the burn", p, Flow::Firmware, 1000, kNew, KRET_FAILED,
                       {0, 2, 4, 5, 6, 9, 11, 12}, kUpgradeCalls, {}, {}, dorcBurnSteps, once(12, setStatusIdle)});

        // Packages refused before anything is sent.
        out.push_back({"import without a checked package", p, Flow::Config, 1000, kNew, KRET_FAILED, {}, {}, {}, {},
                       [](Ctx &c) { EXPECT_EQ(c.checkPackage("not a package"), KRET_FAILED); }});
        out.push_back({"upgrade of an unchecked image", p, Flow::Firmware, 1000, kNew, KRET_INVALID_ARG, {}, {}, {},
                       {}, [](Ctx &c) { c.image = firmwareFile(randomBytes(1000, 5)); }});
        out.push_back({"upgrade of a checked image cut short", p, Flow::Firmware, 1000, kNew, KRET_INVALID_ARG, {}, {},
                       {}, {}, [](Ctx &c) { c.image.chop(1); }});

        // Other packages checked while an import runs: the running one
        // sends what it started with.
        out.push_back({"another config checked during an import", p, Flow::Config, kMany, kNew, KRET_OK, kImportSteps,
                       kImportCalls, {}, {}, nullptr, once(5, [](Ctx &c) {
                           EXPECT_EQ(c.checkPackage(packageFile(randomBytes(5000, 99))), KRET_OK);
                       }),
                       nullptr, true});
        out.push_back({"a failing config check during an import", p, Flow::Config, kMany, kNew, KRET_OK, kImportSteps,
                       kImportCalls, {}, {}, nullptr,
                       once(5, [](Ctx &c) { EXPECT_EQ(c.checkPackage("broken"), KRET_FAILED); }), nullptr, true});
        out.push_back({"the caller's image changed during an upgrade", p, Flow::Firmware, kMany, kNew, KRET_OK,
                       kUpgradeSteps, kUpgradeCalls, {}, {}, dorcBurnSteps, once(5, [](Ctx &c) {
                           c.image.fill('x');
                           QByteArray other = firmwareFile(randomBytes(3000, 98));
                           EXPECT_EQ(KNetDevice::checkFirmwareFile(other), KRET_OK);
                       }),
                       nullptr, true});
    }
    return out;
}

class Scenarios : public TransferTest {
protected:
    void run(const Row &row)
    {
        dorc_control::reset();
        dorc_control::setConnectOutcome(0);
        std::vector<std::string> args;
        std::string knobs;
        for (const std::string &k : row.knobs)
            knobs += (knobs.empty() ? "" : ",") + k;
        std::unique_ptr<camtest::KnobsFile> knobsFile;
        if (!knobs.empty()) {
            knobsFile = std::make_unique<camtest::KnobsFile>("{" + knobs + "}");
            args = {"--knobs", knobsFile->path()};
        }
        for (const Refusal &r : row.refusals)
            args.insert(args.end(), {"--fault", vukcName(row.flow, r.call) + "={\"result\":" +
                                                    std::to_string(r.code) + "}"});
        std::unique_ptr<camtest::Cam> cam;
        KNetDevice device(row.proto == Proto::Vukc ? KPROTO_VUKC : KPROTO_DORC, 1, 2);
        Ctx c;
        c.proto = row.proto;
        c.flow = row.flow;
        c.device = &device;
        c.checkPackage = [this, &row](const QByteArray &file) {
            return checkPackage(row.flow == Flow::Custom, file, "other.bin");
        };
        if (row.proto == Proto::Vukc) {
            cam = std::make_unique<camtest::Cam>(args);
            c.cam = cam.get();
            connectVukc(device, *cam, row.version);
        } else {
            connectDorc(device, c.handle, row.version);
            for (const Refusal &r : row.refusals)
                dorc_control::setResult(dorcName(row.flow, r.call), r.code);
        }
        const QByteArray clear = randomBytes(row.size, unsigned(row.size));
        if (row.flow == Flow::Firmware) {
            c.image = firmwareFile(clear);
            ASSERT_EQ(KNetDevice::checkFirmwareFile(c.image), KRET_OK);
            c.sent = firmwareSent(clear);
        } else {
            ASSERT_EQ(checkPackage(row.flow == Flow::Custom, packageFile(clear)), KRET_OK);
            c.sent = packageSent(clear);
        }
        if (row.arrange)
            row.arrange(c);

        auto step = [&c, &row](int s, unsigned v) {
            c.steps.add(s, v);
            c.firstAt.emplace(s, std::chrono::steady_clock::now());
            if (row.onStep)
                row.onStep(c, s, v);
        };
        int kind = -1;
        KRetError result;
        const auto started = std::chrono::steady_clock::now();
        if (row.flow == Flow::Firmware) {
            result = device.upgradeFirmware(c.image, [&](KUpgradeFirmwareStep s, unsigned v) { step(s, v); }, 0);
        } else {
            const KImportProgressCallback progress = [&](int k, KImportFileStep s, unsigned v) {
                kind = k;
                step(s, v);
            };
            result = row.flow == Flow::Custom ? device.importCustomFile(progress) : device.importConfigFile(progress);
        }

        c.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (c.side.joinable())
            c.side.join();
        EXPECT_EQ(result, row.result);
        int dataCalls = 0;
        const std::vector<std::string> calls = callsSeen(c, dataCalls);
        if (!row.loose) {
            EXPECT_EQ(c.steps.order(), row.steps);
            EXPECT_EQ(calls, row.calls);
        }
        if (row.flow != Flow::Firmware && !c.steps.get().empty()) {
            EXPECT_EQ(kind, row.flow == Flow::Custom ? 1 : 0);
        }
        if (row.dataCalls >= 0) {
            EXPECT_EQ(dataCalls, row.dataCalls);
        }
        if (row.keepsSent) {
            EXPECT_TRUE(kept(c) == c.sent) << "kept " << kept(c).size() << " bytes of " << c.sent.size();
        }
        EXPECT_EQ(device.getDevStatus(), KDEV_IDLE);
        if (row.verify)
            row.verify(c);
        PackageTransfer::setTimings(shortTimings());
    }

    static TransferTimings shortTimings()
    {
        TransferTimings t;
        t.burnPollMs = 20;
        t.burnDeadlineMs = 20000;
        return t;
    }
};

// Neither the log of the drivers nor that of the protocol library shows the
// bytes of a package or image: only names and sizes.
TEST_F(Scenarios, NoImageBytesLogged)
{
    const QByteArray marker = "PAYLOAD-MARKER-0123456789";
    QByteArray clear;
    while (clear.size() < 70000)
        clear += marker;
    for (Proto p : {Proto::Vukc, Proto::Dorc}) {
        SCOPED_TRACE(protoName(p));
        log.clear();
        std::unique_ptr<camtest::Cam> cam;
        KNetDevice device(p == Proto::Vukc ? KPROTO_VUKC : KPROTO_DORC, 1, 2);
        void *handle = nullptr;
        if (p == Proto::Vukc) {
            cam = std::make_unique<camtest::Cam>();
            connectVukc(device, *cam);
        } else {
            connectDorc(device, handle);
        }
        ASSERT_EQ(checkPackage(false, packageFile(clear)), KRET_OK);
        EXPECT_EQ(device.importConfigFile(nullptr), KRET_OK);
        QByteArray image = firmwareFile(clear);
        ASSERT_EQ(KNetDevice::checkFirmwareFile(image), KRET_OK);
        EXPECT_EQ(device.upgradeFirmware(image, nullptr, 0), KRET_OK);
        EXPECT_TRUE(log.contains("upgrade success on device"));
        EXPECT_TRUE(log.contains("70000 bytes")) << "sizes are logged";
        for (const QString &line : log.lines()) {
            EXPECT_FALSE(line.contains("MARKER")) << line.toStdString();
            EXPECT_FALSE(line.contains(QString::fromLatin1(marker.left(8).toHex()), Qt::CaseInsensitive))
                << line.toStdString();
        }
    }
}

TEST_F(Scenarios, EveryScenarioOverEveryProtocol)
{
    for (const Row &row : rows()) {
        SCOPED_TRACE(std::string(protoName(row.proto)) + ": " + row.name);
        log.clear();
        run(row);
    }
}

} // namespace
