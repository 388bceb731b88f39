// The camera handle over real drivers: the command protocol picks the
// driver, members of one driver answer their fixed value on the others, the
// handle's argument order reaches each library as it expects it (the second
// protocol's in-process library records its calls, the test camera records
// the vukp requests), and copies share one registry entry until the last
// copy goes. The SDK runs over its real libraries; the network monitor sees
// no adapter.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "KNetDevice.h"
#include "KNetSdk.h"
#include "KNetSdkImpl.h"
#include "cam_fixture.h"
#include "dorc_control.h"
#include "quiet_monitor.h"
#include "vukc_cmd_defs.h"
#include "vukc_msg_header.h"

namespace {

// The variable exists for its initializer, which registers the environment before main starts the
// tests. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

// Polls every 2 ms until the condition holds or the time is up. The condition is asked once more
// at the end, so one that turns true during the last sleep still counts. It therefore runs at
// least twice even on immediate success and must have no side effects.
template <class P>
bool waitFor(P pred, int ms = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pred();
}

// Builds the search result a handle is given before it connects; only the serial number and the
// protocol set differ between callers. The text fields are arrays, so sizeof bounds each copy, and
// a serial that is too long is cut and still terminated.
KDevSrchUserData searchRecord(const char *serial, int protocolSet)
{
    KDevSrchUserData r;
    r.NetProtocolSet = protocolSet;
    snprintf(r.SerialNo, sizeof r.SerialNo, "%s", serial);
    snprintf(r.Address, sizeof r.Address, "127.0.0.1");
    snprintf(r.SoftwareVersion, sizeof r.SoftwareVersion, "V01.12.55");
    r.VUKPVersion = 0x20002;
    return r;
}

// What the second protocol's library last got for a call, as "ints...".
std::string lastDorc(const std::string &function)
{
    // Only the latest call of the function counts. Its integers follow the name, as in
    // "DORC_ResetDevice 1", a call without integers gives the bare name, and a function not called
    // gives "no DORC_Disconnect", which a table row can expect as well.
    const auto calls = dorc_control::calls(function);
    if (calls.empty())
        return "no " + function;
    std::string out = function;
    for (long long v : calls.back().ints)
        out += " " + std::to_string(v);
    return out;
}

// Gives each test an initialised SDK and a second-protocol library with fresh records, and offers
// one helper per protocol to bring a handle to its camera.
class SdkHandle : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once, ahead of the first SetUp, so the monitor and the libraries are in place
        // before init is first called.
        useQuietNetworkMonitor();
        KNetSdkImpl::setLibraries(KNetSdkImpl::systemLibraries());
    }
    void SetUp() override
    {
        // The records are cleared and the connect outcome is set before init, so both already hold
        // for whatever the test starts.
        dorc_control::reset();
        dorc_control::setConnectOutcome(0);
        ASSERT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 4), KRET_OK);
    }
    void TearDown() override
    {
        // Release comes first, so that calls it makes into the library are wiped by the reset and
        // do not show up in the next test's records.
        sdk->release();
        dorc_control::reset();
    }

    // A second-protocol camera whose command connection the library
    // reported connected.
    static void connectDorc(KNetDevice &d)
    {
        // The ASSERTs need a function returning void, and a failing one leaves only this helper;
        // the calling test carries on.
        d.setUserData(searchRecord("SN-P0", 0x37));
        d.setParam("127.0.0.1", 34567);
        d.setUserName("admin");
        d.setPassword("cam pass");
        // KRET_OK does not yet mean connected. The state comes later as a report from the library,
        // which the helper injects itself.
        ASSERT_EQ(d.connect(3, 0), KRET_OK);
        const auto calls = dorc_control::calls("DORC_Connect");
        ASSERT_FALSE(calls.empty());
        // The last recorded connect is the one just made. Its user data is the key the driver
        // handed over, and the report must carry the same key to find the device again.
        void *handle = calls.back().handle;
        ASSERT_TRUE(dorc_control::injectConnectState(handle, DOR_CONN_CONNECTED, dorc_control::userDataOf(handle)));
        // The report may still be under way, so the status is read only after the library has gone
        // idle.
        dorc_control::waitIdle();
        ASSERT_EQ(d.getConnectStatus(), KCS_CONNECTED);
    }

    static void connectVukc(KNetDevice &d, camtest::Cam &cam)
    {
        // The camera has to be ready before its port is read. No state is injected here: the
        // handle talks to the test camera over a real local connection.
        ASSERT_TRUE(cam.ready());
        d.setUserData(searchRecord("SN-P1", 0xB7));
        d.setParam("127.0.0.1", cam.port());
        d.setUserName("admin");
        d.setPassword("pw");
        ASSERT_EQ(d.connect(5, 0), KRET_OK);
    }

    // Fetched when the fixture object is built, ahead of SetUp. A test that drops the instance
    // must store the new pointer here, because TearDown calls release through it.
    KNetSdk *sdk = KNetSdk::Instance();
};

// The request the camera took last, as "ch=<channel> cmd=<word> param=<value>".
std::string lastRequest(const camtest::Cam &cam)
{
    const std::vector<camtest::Rec> all = cam.records();
    if (all.empty())
        return "no request";
    // The longest text, with three full 32-bit values, has 45 characters, so 96 bytes are enough.
    char text[96];
    snprintf(text, sizeof text, "ch=%u cmd=%#x param=%u", all.back().channel, all.back().cmd, all.back().param);
    return text;
}

// The expected side of lastRequest. The two are compared as text, so both format strings have to
// change together.
std::string request(uint32_t channel, uint32_t type, uint32_t op, uint32_t param)
{
    char text[96];
    snprintf(text, sizeof text, "ch=%u cmd=%#x param=%u", channel, VUK_MSG_CMD(type, op), param);
    return text;
}

// What one protocol should answer to a call and, where it matters, what should have reached its
// library or camera.
struct Expect {
    int result;
    std::string seen; // what the library got; empty: not looked at
};
// One call with its expectation for each of the three handles. The function returns int so that
// errors, states and booleans fit in the same table.
struct Row {
    const char *call;
    std::function<int(KNetDevice &)> run;
    Expect dorc, vukc, other;
};

TEST_F(SdkHandle, DriverOnlyMembersAndArgumentOrderOverEveryProtocol)
{
    camtest::Cam cam;
    // The rows run in order on these same three handles, so a row sees what earlier rows left
    // behind. The ONVIF handle connects below without an address or a login.
    KNetDevice p0(KPROTO_DORC, 1, 2), p1(KPROTO_VUKC, 1, 2), p2(KPROTO_ONVIF, 1, 2);
    connectDorc(p0);
    connectVukc(p1, cam);
    ASSERT_EQ(p2.connect(5, 0), KRET_OK);

    const int notThisDriver = KRET_WRONG_DEVICE;
    // The handle takes the channel last, while a vukp request is written with the channel first.
    // The two resetDevice rows use (1, 0) and (0, 2), so swapped arguments show up: the first
    // would arrive as channel 1 with a soft reset instead of channel 0 with a hard one.
    const Row rows[] = {
        {"resetDevice(1, 0): channel 0, full reset", [](KNetDevice &d) { return d.resetDevice(1, 0); },
         {KRET_OK, "DORC_ResetDevice 1"},
         {KRET_OK, request(0, VUK_MSG_SYSTEM_MANAGER_REQ, VUK_OP_SYSTEM_HARD_RESET, 0)},
         {KRET_OK, ""}},
        {"resetDevice(0, 2): channel 2, settings reset", [](KNetDevice &d) { return d.resetDevice(0, 2); },
         {KRET_OK, "DORC_ResetDevice 0"},
         {KRET_OK, request(2, VUK_MSG_SYSTEM_MANAGER_REQ, VUK_OP_SYSTEM_SOFT_RESET, 0)},
         {KRET_OK, ""}},
        {"ptzControl(up, speed 5, preset 0, channel 2): channel first",
         [](KNetDevice &d) { return d.ptzControl(KPTZ_UP, 5, 0, 2); },
         {KRET_OK, "DORC_PtzControl 1 5 0 0 0"},
         {KRET_OK, request(2, VUK_MSG_PTZ_CTRL_REQ, VUK_OP_PTZ_STOP + KPTZ_UP, 5)},
         {KRET_OK, ""}},
        {"rebootDevice(1)", [](KNetDevice &d) { return d.rebootDevice(1); },
         {KRET_OK, "DORC_RebootDevice"},
         {KRET_OK, request(1, VUK_MSG_SYSTEM_MANAGER_REQ, VUK_OP_SYSTEM_REBOOT, 0)},
         {KRET_OK, ""}},
        {"getStreamStatus(0, 0)", [](KNetDevice &d) { return int(d.getStreamStatus(0, 0)); },
         {KCS_UNCONNECTED, ""}, {KCS_CONNECTED, ""}, {KCS_CONNECTED, ""}},
        {"isStreamOpenable(0, 0)", [](KNetDevice &d) { return int(d.isStreamOpenable(0, 0)); },
         {1, ""}, {0, ""}, {0, ""}},
        {"openStream(3, 0, 100): no such channel", [](KNetDevice &d) { return d.openStream(3, 0, 100); },
         {KRET_INVALID_ARG, ""}, {notThisDriver, ""}, {notThisDriver, ""}},
        {"closeStream(0, 0): nothing open", [](KNetDevice &d) {
             // The row returns a fixed 0, so the real check is the record: with nothing open, the
             // second protocol's library must not have been asked to disconnect.
             d.closeStream(0, 0);
             return 0;
         },
         {0, "no DORC_Disconnect"}, {0, ""}, {0, ""}},
        {"resetConnectParam(): the login reaches the command connection",
         [](KNetDevice &d) { return d.resetConnectParam(); },
         {KRET_OK, "DORC_ResetConnectParam"}, {notThisDriver, ""}, {notThisDriver, ""}},
        {"resetStreamParam(0, 0): no stream connection", [](KNetDevice &d) { return d.resetStreamParam(0, 0); },
         {KRET_FAILED, ""}, {notThisDriver, ""}, {notThisDriver, ""}},
        {"setMediaDataTimeout(0, 0, 50): stream not connected",
         [](KNetDevice &d) { return d.setMediaDataTimeout(0, 0, 50); },
         {KRET_NOT_CONNECTED, ""}, {notThisDriver, ""}, {notThisDriver, ""}},
        {"getSystemInfo(0)", [](KNetDevice &d) {
             KDevSrchUserData info;
             return d.getSystemInfo(0, info);
         },
         // The test camera's answer has no second model: the driver's 15.
         {notThisDriver, ""}, {KRET_UNSUPPORTED, request(0, VUK_MSG_GET_PARAM_REQ, VUK_PARAM_BASE_INFO, 0)},
         {notThisDriver, ""}},
        {"registerAlarmCallback(0)", [](KNetDevice &d) { return d.registerAlarmCallback(0, [](const KIPCAlarm &) {}); },
         {notThisDriver, ""}, {KRET_OK, ""}, {notThisDriver, ""}},
        {"vodQueryMonth(0, 2026-12)", [](KNetDevice &d) {
             // The day mask starts at -1, so an answer of KRET_OK that never filled it in is
             // turned into -1 and fails the row.
             VodQueryMonth month;
             month.RequestId = 41;
             month.Year = 2026;
             month.Month = 12;
             int days = -1;
             const KRetError r = d.vodQueryMonth(0, month, days, 3000);
             return r == KRET_OK && days < 0 ? -1 : int(r);
         },
         {notThisDriver, ""}, {KRET_OK, ""}, {notThisDriver, ""}},
        {"vodStop(0): nothing playing", [](KNetDevice &d) { return d.vodStop(0); },
         {notThisDriver, ""}, {KRET_NOT_CONNECTED, ""}, {notThisDriver, ""}},
        {"vodReadDLFrame(0) without a record", [](KNetDevice &d) { return d.vodReadDLFrame(0, nullptr, 0); },
         {notThisDriver, ""}, {KRET_INVALID_ARG, ""}, {notThisDriver, ""}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(row.run(p0), row.dorc.result) << "protocol 0";
        if (!row.dorc.seen.empty()) {
            const std::string &seen = row.dorc.seen;
            // Gets the function name back out of the expected text. "no DORC_Disconnect" loses its
            // first three characters, "DORC_PtzControl 1 5 0 0 0" is cut at the first space, and
            // "DORC_RebootDevice" has no space and stays whole.
            const std::string name = seen.rfind("no ", 0) == 0 ? seen.substr(3) : seen.substr(0, seen.find(' '));
            EXPECT_EQ(lastDorc(name), seen) << "protocol 0";
        }
        EXPECT_EQ(row.run(p1), row.vukc.result) << "protocol 1";
        if (!row.vukc.seen.empty()) {
            // Read straight after the call, while its request is still the last one the camera
            // recorded.
            EXPECT_EQ(lastRequest(cam), row.vukc.seen) << "protocol 1";
        }
        EXPECT_EQ(row.run(p2), row.other.result) << "protocol 2";
    }
}

TEST_F(SdkHandle, EveryOtherProtocolValueIsTheRtspOnlyDevice)
{
    // 7 stands for the values without a driver of their own. The handle keeps the number as given,
    // and reports its stream as connected before any connect.
    KNetDevice d(KLanP2PCmdProto(7), 1, 2);
    EXPECT_EQ(d.getCmdProtocol(), 7);
    EXPECT_EQ(d.getStreamStatus(0, 0), KCS_CONNECTED);
    // openStream belongs to the second protocol's driver and vodStop to the vukp one, so this
    // device refuses both, while common calls such as connect succeed.
    EXPECT_EQ(d.openStream(0, 0, 5), KRET_WRONG_DEVICE);
    EXPECT_EQ(d.vodStop(0), KRET_WRONG_DEVICE);
    EXPECT_EQ(d.connect(5, 0), KRET_OK);
    EXPECT_EQ(d.factoryTestSpeaker(), KRET_OK);
    KNetDevice byDefault;
    EXPECT_EQ(byDefault.getCmdProtocol(), KPROTO_VUKC);
    EXPECT_EQ(byDefault.getChannelCount(), 1);
}

// The registry entry is found by the key the driver hands its library.
TEST_F(SdkHandle, CopiesShareTheRegistryEntryUntilTheLastCopyGoes)
{
    KNetSdkImpl *impl = KNetSdkImpl::Instance();
    void *key = nullptr;
    void *handle = nullptr;
    // Held by pointer so that the test can end each copy at a chosen moment.
    std::unique_ptr<KNetDevice> first(new KNetDevice(KPROTO_DORC, 1, 2));
    first->setParam("127.0.0.1", 34567);
    ASSERT_EQ(first->connect(3, 0), KRET_OK);
    handle = dorc_control::calls("DORC_Connect").back().handle;
    key = dorc_control::userDataOf(handle);
    ASSERT_TRUE(impl->findDevice(key));

    std::unique_ptr<KNetDevice> copy(new KNetDevice(*first));
    // Starts with another protocol, so the assignment has to replace the device behind the handle
    // and not just its settings.
    KNetDevice assigned(KPROTO_ONVIF);
    assigned = *copy;
    EXPECT_EQ(assigned.getCmdProtocol(), KPROTO_DORC);
    first.reset();
    copy.reset();
    ASSERT_TRUE(impl->findDevice(key)) << "a copy lives on";
    // Library reports still reach the device through the remaining copy.
    ASSERT_TRUE(dorc_control::injectConnectState(handle, DOR_CONN_CONNECTED, key));
    dorc_control::waitIdle();
    EXPECT_EQ(assigned.getConnectStatus(), KCS_CONNECTED);

    // Assigning another device drops the last share of this one.
    assigned = KNetDevice(KPROTO_ONVIF);
    // The entry must be gone as soon as the assignment returns, but the library's connection may
    // close a little later, which is why that check polls.
    EXPECT_FALSE(impl->findDevice(key));
    EXPECT_EQ(assigned.getCmdProtocol(), KPROTO_ONVIF);
    EXPECT_TRUE(waitFor([&] { return dorc_control::openConnections() == 0; })) << "the device's end closed it";
}

TEST_F(SdkHandle, SelfAssignmentKeepsTheEntry)
{
    KNetDevice d(KPROTO_DORC, 1, 2);
    d.setParam("127.0.0.1", 34567);
    ASSERT_EQ(d.connect(3, 0), KRET_OK);
    void *key = dorc_control::userDataOf(dorc_control::calls("DORC_Connect").back().handle);
    // The reference makes this a self-assignment without writing d = d, which some compilers warn
    // about.
    KNetDevice &same = d;
    d = same;
    // This handle is the entry's only owner. An assignment that let go of the old share before
    // taking the new one would remove the entry here.
    EXPECT_TRUE(KNetSdkImpl::Instance()->findDevice(key));
}

TEST_F(SdkHandle, ReleaseAfterAFailedInitIsSafeAndInitWorksAgain)
{
    // SetUp has already initialised the SDK, so the test first undoes that. lanSearchOnce then
    // serves as the probe: it answers KRET_NOT_INIT until an init succeeds.
    sdk->release();
    EXPECT_EQ(sdk->lanSearchOnce(), KRET_NOT_INIT);
    // Differs from the accepted call in SetUp only in the second argument, 0 instead of 128.
    EXPECT_EQ(sdk->init(nullptr, 0, 1, 30, 10000, 0, 1, 3, 4), KRET_INVALID_ARG);
    sdk->release();
    // The library's own start is made to fail, so init gets past its argument check and fails
    // further in. It must report that and leave the library uninitialised, and releasing twice
    // afterwards must do no harm.
    dorc_control::setResult("DORC_Init", 101);
    EXPECT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 4), KRET_FAILED);
    EXPECT_FALSE(dorc_control::isInited());
    sdk->release();
    sdk->release();
    EXPECT_EQ(sdk->lanSearchOnce(), KRET_NOT_INIT);
    // The forced result would make the next init fail too, so it is lifted first.
    dorc_control::clearResult("DORC_Init");
    EXPECT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 4), KRET_OK);
    EXPECT_EQ(sdk->lanSearchOnce(), KRET_OK);
}

// Threads that ask for the SDK first, all at once, get one instance: each
// round drops the instance, then lets eight threads ask together.
TEST_F(SdkHandle, OneInstanceForEveryThread)
{
    constexpr int kRounds = 50, kThreads = 8;
    bool one = true;
    for (int round = 0; round < kRounds && one; ++round) {
        // From here on the fixture's sdk points to a dropped instance, so nothing in the loop may
        // use it.
        KNetSdk::self.reset();
        // Each thread writes only its own slot, and the slots are read after the joins, so they
        // need no lock.
        KNetSdk *seen[kThreads] = {};
        std::atomic<int> arrived{0};
        std::vector<std::thread> threads;
        for (KNetSdk *&s : seen)
            threads.emplace_back([&s, &arrived] {
                // A starting gate: each thread counts itself in and yields until all eight have
                // arrived, so that the calls to Instance overlap as closely as possible.
                ++arrived;
                while (arrived.load() < kThreads)
                    std::this_thread::yield();
                s = KNetSdk::Instance();
            });
        for (std::thread &t : threads)
            t.join();
        // The null check is needed as well: if no instance had been made, null slots would equal a
        // null self and the round would pass.
        for (KNetSdk *s : seen)
            one = one && s && s == KNetSdk::self.data();
        EXPECT_TRUE(one) << "round " << round;
    }
    // The fixture's pointer, for its end.
    sdk = KNetSdk::Instance();
}

} // namespace
