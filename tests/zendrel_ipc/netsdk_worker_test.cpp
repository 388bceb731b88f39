// The SDK thread: what it calls of the device SDK and the media library, in
// which order and with which values, and what it reports.
#include "AppConfig.h"
#include "AppEvent.h"
#include "NetSDKWorker.h"
#include "ipc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>

namespace {

// Holds one init call's arguments in the order scriptedCalls() passes them. The callback fills it
// by an aggregate initialiser, so a field moved here without its value there would shift the
// values silently or fail to compile.
struct InitArgs
{
    bool nullArg1 = false;
    int maxConnections = 0, dorcArg3 = 0, reconnectInterval = 0, dedupWindowMs = 0, syncTime = 0;
    unsigned heartbeatInterval = 0, heartbeatTimeout = 0;
    int searchMask = 0;
};

// Counts a signal wherever it is emitted.
class Counter
{
public:
    // The connection has no receiver object, so the lambda runs directly in the emitting thread.
    // The count is atomic because the test thread reads it meanwhile.
    template <class Sender, class Signal>
    Counter(const Sender *sender, Signal signal)
    {
        m_connection = QObject::connect(sender, signal, [this] { ++m_count; });
    }
    // The lambda holds this, so the connection must end before the counter does; the sender may
    // live on and emit again.
    ~Counter() { QObject::disconnect(m_connection); }
    int count() const { return m_count.load(); }

private:
    std::atomic<int> m_count{0};
    QMetaObject::Connection m_connection;
};

// What the scripted SDK and media library answer and what they were asked.
struct Script
{
    bool npcap = true;
    KRetError init = KRET_OK;
    bool melvane = true;

    // The callbacks write from the SDK thread while the test thread polls through taken(); both
    // take this lock.
    QMutex lock;
    QStringList calls;
    InitArgs args;
    QThread *callThread = nullptr;
    // Milliseconds on clock at the packet capture check, -1 until that check has run.
    qint64 npcapReturnedAt = -1;
    QElapsedTimer clock;

    // Appends the call and overwrites callThread, so callThread tells only where the latest call
    // ran.
    void note(const char *call)
    {
        QMutexLocker l(&lock);
        calls << QLatin1String(call);
        callThread = QThread::currentThread();
    }
    QStringList taken()
    {
        QMutexLocker l(&lock);
        return calls;
    }
};

// The scripted callbacks capture nothing and reach the current test's script through this pointer.
// It has to be set before the SDK thread starts and stay set until the thread has made its release
// calls.
Script *g_script = nullptr;

NetSDKWorker::Calls scriptedCalls()
{
    NetSDKWorker::Calls c;
    c.checkNpcap = [] {
        g_script->note("checkNpcap");
        // Taken only after note() has returned and let go of the lock: QMutex is not recursive by
        // default, so holding it across note() would deadlock.
        QMutexLocker l(&g_script->lock);
        g_script->npcapReturnedAt = g_script->clock.elapsed();
        return g_script->npcap;
    };
    c.init = [](const char *arg1, int maxConnections, int arg3, int reconnect, int dedup, int sync, unsigned hbi,
                unsigned hbt, int mask) {
        g_script->note("init");
        QMutexLocker l(&g_script->lock);
        // Only whether the first pointer is null is kept, not the pointer, so nothing here depends
        // on how long its target lives.
        g_script->args = {arg1 == nullptr, maxConnections, arg3, reconnect, dedup, sync, hbi, hbt, mask};
        return g_script->init;
    };
    c.melvaneInit = [] {
        g_script->note("melvaneInit");
        return g_script->melvane;
    };
    c.melvaneRelease = [] { g_script->note("melvaneRelease"); };
    c.release = [] { g_script->note("release"); };
    return c;
}

class NetSdkWorkerTest : public ::testing::Test
{
protected:
    // Settings are static and would carry over from one case to the next, hence the reset. The
    // script and its clock are ready before the calls are installed.
    void SetUp() override
    {
        AppConfig::resetToStartValues();
        g_script = &script;
        script.clock.start();
        NetSDKWorker::setCalls(scriptedCalls());
    }
    // The stop comes first because it runs melvaneRelease and release, which dereference g_script.
    // For a test that has already stopped the thread, this second stop adds no calls.
    void TearDown() override
    {
        NetSDKWorker::Instance()->stop();
        g_script = nullptr;
    }
    // Starts the SDK thread and waits until its start has run.
    void startAndWait(const char *lastCall)
    {
        NetSDKWorker::Instance()->start();
        // A call is noted on entry, before its answer is returned. Whatever the worker does with
        // that answer, such as logging an error, may still be to come, so tests that check the log
        // wait for it separately.
        ASSERT_TRUE(ipctest::waitUntil([&] { return script.taken().contains(QLatin1String(lastCall)); }, 5000));
    }

    Script script;
    ipctest::LogLines log;
};

struct StartCase
{
    const char *name;
    int reconnectInterval;
    int syncTime;
    int enableBroadcast;
    int wantInterval;
    int wantMask;
};

// GoogleTest finds this overload by the argument's namespace, and prints the case name instead of
// the struct's raw bytes.
void PrintTo(const StartCase &c, std::ostream *os)
{
    *os << c.name;
}

class NetSdkWorkerStartTest : public NetSdkWorkerTest, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(NetSdkWorkerStartTest, InitTakesTheFixedValuesAndTheSettings)
{
    const StartCase &c = GetParam();
    AppConfig::ReconnectInterval = c.reconnectInterval;
    AppConfig::SyncSystemTime = c.syncTime;
    AppConfig::EnableBCSearch = c.enableBroadcast;
    startAndWait("melvaneInit");
    EXPECT_EQ(script.taken(), QStringList({"checkNpcap", "init", "melvaneInit"}));
    EXPECT_EQ(script.callThread, NetSDKWorker::Instance()->sdkThread());
    const InitArgs a = script.args;
    EXPECT_TRUE(a.nullArg1);
    EXPECT_EQ(a.maxConnections, 128);
    EXPECT_EQ(a.dorcArg3, 1);
    EXPECT_EQ(a.reconnectInterval, c.wantInterval);
    EXPECT_EQ(a.dedupWindowMs, 10000);
    EXPECT_EQ(a.syncTime, c.syncTime);
    EXPECT_EQ(a.heartbeatInterval, 1u);
    EXPECT_EQ(a.heartbeatTimeout, 3u);
    EXPECT_EQ(a.searchMask, c.wantMask);
    EXPECT_TRUE(log.lines().isEmpty()) << log.all().toStdString();
}

// The mask is 4 without broadcast search and 5 with it. The case with 7 shows that the setting
// counts as zero or non-zero: merging its bits into 4 would give 7, not 5. An interval of -3
// arrives as 30, while 5 passes unchanged.
INSTANTIATE_TEST_SUITE_P(Values, NetSdkWorkerStartTest,
                         ::testing::Values(StartCase{"Defaults", 30, 0, 0, 30, 4},
                                           StartCase{"BroadcastAndSync", 45, 1, 1, 45, 5},
                                           StartCase{"AnyNonZeroBroadcast", 5, 0, 7, 5, 5},
                                           // 0 and less would retry without pause: the default.
                                           StartCase{"ZeroInterval", 0, 0, 0, 30, 4},
                                           StartCase{"NegativeInterval", -3, 0, 1, 30, 5}),
                         [](const ::testing::TestParamInfo<StartCase> &i) { return std::string(i.param.name); });

class NetSdkWorkerNpcapTest : public NetSdkWorkerTest, public ::testing::WithParamInterface<int>
{
};

// The search mask still follows the broadcast setting: the SDK itself leaves
// out the raw-Ethernet search it cannot run.
TEST_P(NetSdkWorkerNpcapTest, MissingPacketCaptureIsReportedOnceASecondLater)
{
    script.npcap = false;
    AppConfig::EnableBCSearch = GetParam();
    Counter spy(AppEvent::Instance(), &AppEvent::sig_npcapStartupException);
    startAndWait("melvaneInit");
    // The start goes on at once.
    EXPECT_EQ(script.taken(), QStringList({"checkNpcap", "init", "melvaneInit"}));
    EXPECT_EQ(script.args.searchMask, GetParam() ? 5 : 4);
    // Holds only while less than a second has passed since the check, as the report is delayed.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(ipctest::waitUntil([&] { return spy.count() > 0; }, 5000));
    // Measured when the wait notices the signal, so it includes polling delay; the upper limit of
    // 3000 leaves room for that.
    const qint64 after = script.clock.elapsed() - script.npcapReturnedAt;
    EXPECT_GE(after, 1000);
    EXPECT_LT(after, 3000);
    // Exactly one, however long the thread runs.
    QElapsedTimer t;
    t.start();
    // Used as a plain pause, its result ignored. 1500 ms is longer than the one-second delay, so a
    // repeating timer would show up as a second count.
    ipctest::waitUntil([&] { return t.elapsed() > 1500; }, 2000);
    EXPECT_EQ(spy.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Broadcast, NetSdkWorkerNpcapTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param ? std::string("BroadcastOn") : std::string("BroadcastOff");
                         });

TEST_F(NetSdkWorkerTest, PacketCaptureAvailableReportsNothing)
{
    Counter spy(AppEvent::Instance(), &AppEvent::sig_npcapStartupException);
    startAndWait("melvaneInit");
    QElapsedTimer t;
    t.start();
    // The report would come about a second after the check, so zero counts only once more than
    // that has passed.
    ipctest::waitUntil([&] { return t.elapsed() > 1500; }, 2000);
    EXPECT_EQ(spy.count(), 0);
}

// The line is stored without its level; the test puts "Error " in front when it compares the whole
// log.
struct InitFailure
{
    KRetError code;
    const char *line;
};

void PrintTo(const InitFailure &f, std::ostream *os)
{
    *os << "code " << int(f.code);
}

class NetSdkWorkerInitFailureTest : public NetSdkWorkerTest, public ::testing::WithParamInterface<InitFailure>
{
};

// Already initialised or failed: one Error line and no media library.
TEST_P(NetSdkWorkerInitFailureTest, FailedInitLeavesTheMediaLibraryAlone)
{
    script.init = GetParam().code;
    startAndWait("init");
    ASSERT_TRUE(ipctest::waitUntil([&] { return log.has(GetParam().line); }, 5000)) << log.all().toStdString();
    // Comparing the full list also proves that nothing else was logged.
    EXPECT_EQ(log.lines(), QStringList({QString("Error ") + GetParam().line}));
    EXPECT_EQ(script.taken(), QStringList({"checkNpcap", "init"}));
    // The release still runs, media library first.
    ASSERT_TRUE(NetSDKWorker::Instance()->stop());
    EXPECT_EQ(script.taken(), QStringList({"checkNpcap", "init", "melvaneRelease", "release"}));
}

// Each line ends in the number of the code returned. That number also names the case, as in
// Code12, so a code may be listed only once: test names must be unique.
INSTANTIATE_TEST_SUITE_P(Codes, NetSdkWorkerInitFailureTest,
                         ::testing::Values(InitFailure{KRET_ALREADY_INIT, "(ntsdkwk) net sdk init err 12"},
                                           InitFailure{KRET_FAILED, "(ntsdkwk) net sdk init err 1"},
                                           InitFailure{KRET_INVALID_ARG, "(ntsdkwk) net sdk init err 2"}),
                         [](const ::testing::TestParamInfo<InitFailure> &i) {
                             return "Code" + std::to_string(int(i.param.code));
                         });

TEST_F(NetSdkWorkerTest, MediaLibraryRefusalIsLogged)
{
    script.melvane = false;
    startAndWait("melvaneInit");
    ASSERT_TRUE(ipctest::waitUntil([&] { return log.has("(ntsdkwk) av proc init err"); }, 5000));
    EXPECT_EQ(log.lines(), QStringList({"Error (ntsdkwk) av proc init err"}));
}

TEST_F(NetSdkWorkerTest, StopReleasesTheMediaLibraryThenTheSdkOnItsThread)
{
    startAndWait("melvaneInit");
    ASSERT_TRUE(NetSDKWorker::Instance()->stop());
    EXPECT_EQ(script.taken(), QStringList({"checkNpcap", "init", "melvaneInit", "melvaneRelease", "release"}));
    // The latest call noted is release, so this checks the thread of the teardown, not of the
    // start.
    EXPECT_EQ(script.callThread, NetSDKWorker::Instance()->sdkThread());
    EXPECT_FALSE(NetSDKWorker::Instance()->sdkThread()->isRunning());
    // A second stop finds no thread and does nothing.
    EXPECT_TRUE(NetSDKWorker::Instance()->stop());
    // Three calls from the start and two from the first stop; a repeated release would make it
    // more.
    EXPECT_EQ(script.taken().size(), 5);
}

} // namespace
