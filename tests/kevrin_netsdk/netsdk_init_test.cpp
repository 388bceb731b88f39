// init and release of the SDK object over recording libraries: the order of
// the steps, the undo of each when a later one fails, the refusals, and the
// sniffer check.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "fake_libraries.h"
#include "log_capture.h"

namespace {

using Calls = std::vector<std::string>;
// An init that succeeds makes exactly these calls in this order. The tests compare whole vectors,
// so an extra, missing or swapped call fails them.
const Calls kStarted = {"vukc_init", "monitor_init", "DORC_Init", "DORC_StartLanService"};
// Not the mirror image of kStarted: a normal release stops the monitor last, while the undo of a
// failed init stops it before vukc_release. The LAN service has no stop call of its own in either
// list.
const Calls kReleased = {"DORC_Release", "vukc_release", "monitor_stop"};

// The SDK object is a singleton that lives as long as the process, so an init left over from one
// test would make the next one answer KRET_ALREADY_INIT. The fixture therefore installs fresh
// fakes before each test and releases after it.
class NetSdkInit : public ::testing::Test {
protected:
    void SetUp() override { fakelib::install(); }
    void TearDown() override
    {
        // Installed again before the release, so that it runs against the plain fakes even when a
        // test has swapped in another library set or scripted a failure.
        fakelib::install();
        KNetSdkImpl::Instance()->release();
    }
    KNetSdkImpl *sdk = KNetSdkImpl::Instance();
    LogCapture log;
};

// One way for init to fail. The script is a plain function pointer, so the lambdas in the table
// cannot capture anything and get the record as their argument.
struct FailureRow {
    const char *step;
    void (*script)(fakelib::Record &);
    Calls calls;    // in order, the undo steps included
    const char *logged;
};

TEST_F(NetSdkInit, FailureAtEachStepUndoesTheEarlierStepsLastFirst)
{
    // The step that failed is not undone itself, only those before it. With dorcInit = 104 the
    // monitor and libvukc are already up, so monitor_stop and vukc_release follow, but no
    // DORC_Release.
    const FailureRow rows[] = {
        {"vukc_init", [](fakelib::Record &r) { r.vukcInit = 101; }, {"vukc_init"}, "Error: (kntsdkipl) vk net init err 101"},
        {"monitor", [](fakelib::Record &r) { r.monitorInit = false; }, {"vukc_init", "monitor_init", "vukc_release"},
         "Error: (kntsdkipl) network monitor start failed"},
        {"DORC_Init", [](fakelib::Record &r) { r.dorcInit = 104; },
         {"vukc_init", "monitor_init", "DORC_Init", "monitor_stop", "vukc_release"},
         "Error: (kntsdkipl) dc net init err 104"},
        {"DORC_StartLanService", [](fakelib::Record &r) { r.lanService = 108; },
         {"vukc_init", "monitor_init", "DORC_Init", "DORC_StartLanService", "DORC_Release", "monitor_stop",
          "vukc_release"},
         "Error: (kntsdkipl) dc start srv err 108"},
    };
    for (const FailureRow &row : rows) {
        SCOPED_TRACE(row.step);
        // Must come before the row's script: installing starts from a clean record and would wipe
        // a failure that was scripted earlier.
        fakelib::install();
        log.clear();
        row.script(fakelib::record());
        // The values 1, 7 and 9 are read back below as the time sync flag, the heartbeat interval
        // and the heartbeat timeout.
        EXPECT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 1, 7, 9, 5), KRET_FAILED);
        EXPECT_EQ(fakelib::takeCalls(), row.calls);
        EXPECT_TRUE(log.contains(row.logged)) << log.lines().join("\n").toStdString();
        EXPECT_FALSE(sdk->isInited());
        // The settings are stored before the first library step.
        EXPECT_EQ(sdk->getHeartbeatInterval(), 7u);
        EXPECT_EQ(sdk->getHeartbeatTimeout(), 9u);
        EXPECT_TRUE(sdk->isSyncTimeEnabled());

        // Nothing to release after a failed init; a later init succeeds.
        sdk->release();
        EXPECT_TRUE(fakelib::takeCalls().empty());
        // Drops the scripted failure; with it still in place the init that follows would fail at
        // the same step.
        fakelib::install();
        EXPECT_EQ(fakelib::stationInit(), KRET_OK);
        EXPECT_EQ(fakelib::takeCalls(), kStarted);
        EXPECT_TRUE(sdk->isInited());
        sdk->release();
        EXPECT_EQ(fakelib::takeCalls(), kReleased);
        EXPECT_FALSE(sdk->isInited());
    }
}

TEST_F(NetSdkInit, SecondInitAnswers12AndChangesNothing)
{
    ASSERT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 2, 4, 5), KRET_OK);
    // Takes the first init's calls out of the record, so that the check after the second init sees
    // only what that one did.
    fakelib::takeCalls();
    // The limit, the sync flag, both heartbeat values and the mask differ from the first call, so
    // a setting that was overwritten shows in the getters below.
    EXPECT_EQ(sdk->init(nullptr, 64, 1, 30, 10000, 1, 5, 6, 4), KRET_ALREADY_INIT);
    EXPECT_TRUE(fakelib::takeCalls().empty());
    EXPECT_TRUE(log.contains("Warning: (kntsdkipl) sdk has inited"));
    EXPECT_EQ(sdk->getHeartbeatInterval(), 2u);
    EXPECT_EQ(sdk->getHeartbeatTimeout(), 4u);
    EXPECT_FALSE(sdk->isSyncTimeEnabled());
}

TEST_F(NetSdkInit, ConnectionLimitBelowOneIsRefusedWithoutTouchingALibrary)
{
    // Zero, a small negative and the lowest int are refused before any library is called; the
    // limit of 1 after the loop is the smallest that passes.
    for (int limit : {0, -1, INT_MIN}) {
        SCOPED_TRACE(limit);
        log.clear();
        EXPECT_EQ(fakelib::stationInit(5, limit), KRET_INVALID_ARG);
        EXPECT_TRUE(fakelib::takeCalls().empty());
        EXPECT_FALSE(sdk->isInited());
        EXPECT_TRUE(log.contains(QString("Error: (kntsdkipl) max_conn_num %1").arg(limit)));
    }
    EXPECT_EQ(fakelib::stationInit(5, 1), KRET_OK);
}

TEST_F(NetSdkInit, LibrariesGetTheArgumentsAndTheReceivers)
{
    ASSERT_EQ(sdk->init("cfg", 128, 1, 30, 10000, 1, 1, 3, 0x8005), KRET_OK);
    const fakelib::Record &r = fakelib::record();
    EXPECT_EQ(r.vukc.role, uint32_t(VUK_ROLE_PC));
    // The 128 given to init is not passed on here: libvukc gets 0, and the number turns up in the
    // DORC_Init arguments instead.
    EXPECT_EQ(r.vukc.conn_max_num, 0u);
    EXPECT_EQ(r.vukc.max_mem_size, 0u);
    EXPECT_EQ(r.vukc.connect_cb, &KNetSdkImpl::vukc_connect_status_callback);
    EXPECT_EQ(r.vukc.live_data_cb, &KNetSdkImpl::vukc_live_data_callback);
    EXPECT_EQ(r.vukc.vod_query_cb, &KNetSdkImpl::vukc_vod_query_callback);
    EXPECT_EQ(r.vukc.vod_data_cb, &KNetSdkImpl::vukc_vod_data_callback);
    EXPECT_EQ(r.vukc.download_data_cb, nullptr);
    EXPECT_EQ(r.vukc.alarm_cb, &KNetSdkImpl::vukc_alarm_callback);
    EXPECT_EQ(r.vukc.disk_format_cb, &KNetSdkImpl::vukc_disk_format_callback);
    // This slot takes isSdkInited, so the library's reset key report ends in a function that
    // delivers nothing to a device.
    EXPECT_EQ(r.vukc.reset_key_cb, &KNetSdkImpl::isSdkInited);
    EXPECT_EQ(r.vukc.log_cb, &KNetSdkImpl::vuk_log_callback);
    EXPECT_EQ(r.monitorMask, 0x8005);
    EXPECT_EQ(r.search, &KNetSdkImpl::vukc_sadp_search_callback);
    EXPECT_EQ(r.log, &KNetSdkImpl::vuk_log_callback);
    EXPECT_EQ(r.dorcText, "cfg");
    EXPECT_EQ(r.dorcInts, (std::vector<int>{128, 1, 30}));
    EXPECT_EQ(r.onConnect, &KNetSdkImpl::DORC_CONNECT_CALLBACK);
    EXPECT_EQ(r.onVideo, &KNetSdkImpl::DORC_LIVE_VIDEO_CALLBACK);
    EXPECT_EQ(r.onAudio, &KNetSdkImpl::DORC_LIVE_AUDIO_CALLBACK);
    EXPECT_EQ(r.onEncode, &KNetSdkImpl::DORC_LIVE_ENCODE_CALLBACK);
    EXPECT_EQ(r.checkInited, &KNetSdkImpl::DORC_CHECK_INITED_CALLBACK);
    EXPECT_EQ(r.onDiskFormat, &KNetSdkImpl::DORC_DISK_FORMAT_CALLBACK);
    EXPECT_EQ(r.sdkInited, &KNetSdkImpl::DORC_SDK_INITED_CALLBACK);
    EXPECT_EQ(r.onLan, &KNetSdkImpl::DORC_LAN_SRV_CALLBACK);
    EXPECT_EQ(sdk->getVUKPVersion(), 0x20002);
}

TEST_F(NetSdkInit, ReleaseWithoutInitAndTwiceDoesNothing)
{
    sdk->release();
    EXPECT_TRUE(fakelib::takeCalls().empty());
    ASSERT_EQ(fakelib::stationInit(), KRET_OK);
    fakelib::takeCalls();
    sdk->release();
    sdk->release();
    // Two releases leave the calls of one, so the second found nothing to undo.
    EXPECT_EQ(fakelib::takeCalls(), kReleased);
}

// Drops CAP_NET_RAW from the calling thread only (capabilities are per thread).
bool dropRawCapture()
{
    // Version 3 of the capability interface takes two data elements of 32 bits each, and pid 0
    // means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // CAP_NET_RAW is capability 13, so its bit lies in the first element. Only the effective set
    // changes.
    data[0].effective &= ~(1u << CAP_NET_RAW);
    return syscall(SYS_capset, &header, data) == 0;
}

// The one test that lets the check fail: the sniffer stays off for the rest
// of the process.
TEST_F(NetSdkInit, FailedSnifferCheckTakesTheSnifferOutOfEveryLaterInit)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to open a packet socket";
    KNetSdkImpl::Libraries l = fakelib::libraries();
    // Only the capture check is the real one; the other entries stay fakes, so that the mask and
    // the flags can still be read from the record.
    l.rawCapture = KNetSdkImpl::systemLibraries().rawCapture;
    KNetSdkImpl::setLibraries(l);

    EXPECT_TRUE(sdk->checkNpcap());
    ASSERT_EQ(fakelib::stationInit(5), KRET_OK);
    EXPECT_EQ(fakelib::record().monitorMask, 5);
    EXPECT_EQ(fakelib::record().lanFlags, 7);
    sdk->release();

    // Starts as true, so that the expectation below also fails when the thread stops before the
    // check: an ASSERT inside the lambda only leaves the lambda.
    bool checked = true;
    // The capability is dropped on a thread that then ends, because the main thread still needs it
    // for the successful check at the end.
    std::thread withoutRight([&] {
        ASSERT_TRUE(dropRawCapture());
        checked = sdk->checkNpcap();
    });
    withoutRight.join();
    EXPECT_FALSE(checked);
    EXPECT_TRUE(log.contains("Warning: (kntsdkipl) sniffer not running!"));
    EXPECT_TRUE(log.contains("(kntsdkipl) packet capture refused: Operation not permitted"));

    ASSERT_EQ(fakelib::stationInit(5), KRET_OK);
    // The bit of value 4 is gone from both: the mask 5 becomes 1 and the LAN flags 7 become 3.
    EXPECT_EQ(fakelib::record().monitorMask, 1);
    EXPECT_EQ(fakelib::record().lanFlags, 3);
    sdk->release();

    // A later successful check does not bring the sniffer back.
    EXPECT_TRUE(sdk->checkNpcap());
    // Other bits pass untouched: 0x8004 without the 4 is 0x8000.
    ASSERT_EQ(fakelib::stationInit(0x8004), KRET_OK);
    EXPECT_EQ(fakelib::record().monitorMask, 0x8000);
    EXPECT_EQ(fakelib::record().lanFlags, 3);
}

} // namespace
