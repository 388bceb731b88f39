// The search worker on its thread, fed with search answers as the SDK
// delivers them: what it registers, which login it gives, which connection
// commands it sends and when it drops a camera.
#include "AppEvent.h"
#include "IPCSearchWorker.h"
#include "command_log.h"
#include "sdk_fixture.h"
#include "zd_tick.h"

#include <QElapsedTimer>
#include <atomic>
#include <thread>

namespace {

using namespace ipctest;

std::atomic<uint64_t> g_now{1000000};
uint64_t frozenClock()
{
    return g_now.load();
}

class SearchTest : public SdkTest
{
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        AppConfig::DevUserName = QStringLiteral("dev-user");
        AppConfig::DevPassword = QStringLiteral("dev-pass");
        AppConfig::StreamProto1UserName = QStringLiteral("s1-user");
        AppConfig::StreamProto1Password = QStringLiteral("s1-pass");
        IPCSearchWorker::Instance()->start();
        sync();
    }
    void TearDown() override
    {
        IPCSearchWorker::Instance()->stop();
        zd_set_tick_source(nullptr);
        SdkTest::TearDown();
    }

    // Runs a slot of the worker on its thread and returns when it has run,
    // behind every answer queued before.
    void call(const char *slot)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(IPCSearchWorker::Instance(), slot, Qt::BlockingQueuedConnection));
    }
    void sync() { call("doStopSrchTimer"); }
    // One answer as the SDK reports it.
    void answer(const KDevSrchUserData &r)
    {
        emit KNetSdk::Instance()->sig_deviceSrched(r);
        sync();
    }

    CommandLog commands;
};

struct LoginCase
{
    int protocolSet;
    const char *user;
    const char *password;
};

void PrintTo(const LoginCase &c, std::ostream *os)
{
    *os << "set " << c.protocolSet;
}

class SearchLoginTest : public SearchTest, public ::testing::WithParamInterface<LoginCase>
{
};

TEST_P(SearchLoginTest, NewCameraGetsThePairOfItsStreamProtocol)
{
    const LoginCase &c = GetParam();
    answer(record("SN-L", 1, c.protocolSet, "0.0.0.0"));
    const IPCHelper::Device d = IPCHelper::getDevice("SN-L");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->getCmdProtocol(), (c.protocolSet & 0x80) ? KPROTO_VUKC : KPROTO_DORC);
    EXPECT_EQ(d->getUserName(), QString::fromLatin1(c.user));
    EXPECT_EQ(d->getPassword(), QString::fromLatin1(c.password));
}

INSTANTIATE_TEST_SUITE_P(ProtocolSets, SearchLoginTest,
                         ::testing::Values(LoginCase{0x80, "dev-user", "dev-pass"},    // vukp media
                                           LoginCase{0xB7, "dev-user", "dev-pass"},    // vukp wins
                                           LoginCase{0x37, "s1-user", "s1-pass"},      // per-stream before RTSP
                                           LoginCase{0x30, "s1-user", "s1-pass"},      // per-stream
                                           LoginCase{0x14, "dev-user", "dev-pass"},    // RTSP
                                           LoginCase{0x10, "s1-user", "s1-pass"}),     // nothing named: per-stream
                         [](const ::testing::TestParamInfo<LoginCase> &i) {
                             return "Set" + std::to_string(i.param.protocolSet);
                         });

TEST_F(SearchTest, ProtocolOneCameraGetsOneConnectTimerHoweverOftenItAnswers)
{
    AppConfig::ReconnectInterval = 1;
    const KDevSrchUserData r = record("SN-V", 1, 0x80, "127.0.0.30");
    for (int i = 0; i < 5; ++i)
        answer(r);
    // One attempt at once; then one a second from the one timer.
    EXPECT_EQ(commands.lines(), QStringList({"CONNECT SN-V"}));
    ASSERT_TRUE(waitUntil([&] { return commands.count(CMD_CONNECT) >= 3; }, 5000));
    EXPECT_LE(commands.count(CMD_CONNECT), 4);

    // Dropped, it loses its timer; found again, it gets a new one.
    g_now = r.SearchTick + 60000;
    zd_set_tick_source(frozenClock);
    call("onSearchConnectIpcTimeout");
    ASSERT_FALSE(IPCHelper::getDevice("SN-V"));
    commands.clear();
    KDevSrchUserData again = r;
    again.SearchTick = g_now;
    answer(again);
    EXPECT_EQ(commands.lines(), QStringList({"CONNECT SN-V"}));
}

class SearchNoIntervalTest : public SearchTest, public ::testing::WithParamInterface<int>
{
};

// A reconnect interval of 0 or less takes the default of 30 s: a timer
// without a period would send connects without pause.
TEST_P(SearchNoIntervalTest, ConnectTimerTakesTheDefaultPeriod)
{
    AppConfig::ReconnectInterval = GetParam();
    answer(record("SN-Z", 1, 0x80, "127.0.0.32"));
    QElapsedTimer t;
    t.start();
    waitUntil([&] { return t.elapsed() > 1500; }, 3000);
    sync();
    EXPECT_EQ(commands.lines(), QStringList({"CONNECT SN-Z"}));
}

INSTANTIATE_TEST_SUITE_P(Settings, SearchNoIntervalTest, ::testing::Values(0, -1),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return i.param == 0 ? std::string("Zero") : std::string("Negative");
                         });

TEST_F(SearchTest, ProtocolZeroCameraIsConnectedAndItsStreamsOpenedOnEveryAnswer)
{
    AppConfig::ActiveStream = 1;
    KDevSrchUserData r = record("SN-D", 1, 0x30, "10.1.1.5");
    r.ChannelNum = 2;
    r.StreamCount = 4;
    answer(r);
    EXPECT_EQ(commands.lines(), QStringList({"CONNECT SN-D", "OPEN SN-D 0 1", "OPEN SN-D 1 1"}));
    const IPCHelper::Device first = IPCHelper::getDevice("SN-D");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getIPAddr(), QStringLiteral("10.1.1.5"));

    // Unchanged protocol set: same handle, newer record, sent again.
    commands.clear();
    r.DeviceRunTime = 77;
    answer(r);
    EXPECT_EQ(IPCHelper::getDevice("SN-D"), first);
    EXPECT_EQ(first->getUserData().DeviceRunTime, 77u);
    EXPECT_EQ(commands.lines(), QStringList({"CONNECT SN-D", "OPEN SN-D 0 1", "OPEN SN-D 1 1"}));

    // A new address: reconnect and reopen every stream.
    commands.clear();
    kSetText(r.Address, "10.1.1.6");
    answer(r);
    EXPECT_EQ(IPCHelper::getDevice("SN-D"), first);
    EXPECT_EQ(commands.lines(), QStringList({"RECONNECT SN-D", "REOPEN SN-D 0 1", "REOPEN SN-D 1 1"}));
    EXPECT_TRUE(log.has("Info (ischwk) reconnect SN-D")) << log.all().toStdString();
}

TEST_F(SearchTest, ChangedProtocolSetParksTheOldHandleAndRegistersANewOneInOneCall)
{
    answer(record("SN-X", 1, 0x30, "10.1.1.7"));
    const IPCHelper::Device old = IPCHelper::getDevice("SN-X");
    ASSERT_TRUE(old);
    commands.clear();
    answer(record("SN-X", 1, 0x14, "10.1.1.7"));
    const IPCHelper::Device now = IPCHelper::getDevice("SN-X");
    ASSERT_TRUE(now);
    EXPECT_NE(now, old);
    EXPECT_EQ(now->getUserName(), QStringLiteral("dev-user"));
    const QList<CommandLog::Sent> sent = commands.sent();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].cmd, CMD_DELETE_IPC);
    EXPECT_EQ(IPCHelper::getDeletedDevice(sent[0].var2.toULongLong()), old);
    EXPECT_EQ(sent[1].cmd, CMD_CONNECT);
    EXPECT_TRUE(log.has("Warning (ischwk) 10.1.1.7 protocol changed(20)")) << log.all().toStdString();
}

TEST_F(SearchTest, AnAnswer20000msOldIsKeptOneMillisecondMoreDrops)
{
    zd_set_tick_source(frozenClock);
    KDevSrchUserData r = record("SN-T", 1, 0x14, "10.1.1.8");
    r.SearchTick = 5000000;
    answer(r);
    g_now = 5000000 + 20000;
    call("onSearchConnectIpcTimeout");
    EXPECT_TRUE(IPCHelper::getDevice("SN-T"));
    g_now = 5000000 + 20001;
    call("onSearchConnectIpcTimeout");
    EXPECT_FALSE(IPCHelper::getDevice("SN-T"));
    EXPECT_TRUE(log.has("Warning (ischwk) 10.1.1.8 searched timeout")) << log.all().toStdString();
}

// Answers the search thread has not taken yet are not silence: a camera
// whose newer answer waits in the thread's queue (behind a flood) when the
// loss check runs is kept; once the answer is taken, the camera is lost
// 20000 ms after it.
TEST_F(SearchTest, AnAnswerStillQueuedWhenTheCheckRunsIsNotSilence)
{
    zd_set_tick_source(frozenClock);
    KDevSrchUserData r = record("SN-Q", 1, 0x14, "10.1.1.11");
    r.SearchTick = 6000000;
    answer(r);
    ASSERT_TRUE(QMetaObject::invokeMethod(
        IPCSearchWorker::Instance(),
        [r]() mutable {
            r.SearchTick = 6015000;
            // From a thread of the SDK's, as answers come: queued.
            std::thread([r] { emit KNetSdk::Instance()->sig_deviceSrched(r); }).join();
            g_now = 6000000 + 20001;
            IPCSearchWorker::Instance()->onSearchConnectIpcTimeout();
        },
        Qt::BlockingQueuedConnection));
    EXPECT_TRUE(IPCHelper::getDevice("SN-Q")) << log.all().toStdString();
    sync();
    call("onSearchConnectIpcTimeout");
    EXPECT_TRUE(IPCHelper::getDevice("SN-Q"));
    g_now = 6015000 + 20001;
    call("onSearchConnectIpcTimeout");
    EXPECT_FALSE(IPCHelper::getDevice("SN-Q"));
}

TEST_F(SearchTest, ADroppedCameraIsUnregisteredAndParkedBeforeItsDeleteGoesOut)
{
    AppConfig::ReconnectInterval = 1;
    zd_set_tick_source(frozenClock);
    KDevSrchUserData r = record("SN-R", 1, 0x80, "127.0.0.31");
    r.SearchTick = g_now;
    answer(r);
    const IPCHelper::Device d = IPCHelper::getDevice("SN-R");
    ASSERT_EQ(IPCHelper::nextDeviceToTest(), d);
    bool unregistered = false, parked = false;
    commands.onSent = [&](DaemonCommand cmd, const QVariant &serial, const QVariant &parkId) {
        if (cmd != CMD_DELETE_IPC)
            return;
        unregistered = !IPCHelper::getDevice(serial.toString());
        parked = IPCHelper::getDeletedDevice(parkId.toULongLong()) == d;
    };
    g_now = r.SearchTick + 20001;
    call("onSearchConnectIpcTimeout");
    EXPECT_TRUE(unregistered);
    EXPECT_TRUE(parked);
    // Its test state went too: registered again, it is handed out again.
    commands.clear();
    r.SearchTick = g_now;
    answer(r);
    EXPECT_TRUE(IPCHelper::nextDeviceToTest());
    // The old connect timer stopped: one attempt for the new handle only.
    EXPECT_EQ(commands.count(CMD_CONNECT), 1);
}

TEST_F(SearchTest, ASinglePassDropsCamerasThatDidNotAnswerWithinIt)
{
    answer(record("SN-1", 1, 0x14, "10.1.1.9"));
    answer(record("SN-2", 1, 0x14, "10.1.1.10"));
    call("doLanSearchOnce");
    answer(record("SN-2", 1, 0x14, "10.1.1.10"));
    ASSERT_TRUE(waitUntil([] { return !IPCHelper::getDevice("SN-1"); }, 10000));
    EXPECT_TRUE(IPCHelper::getDevice("SN-2"));
    EXPECT_TRUE(log.has("Warning (ischwk) 10.1.1.9 searched timeout"));
}

TEST_F(SearchTest, NewerProtocolVersionIsReportedOnceAndAnEqualOneNever)
{
    int reported = 0;
    QObject::connect(AppEvent::Instance(), &AppEvent::sig_mismatchFwToolVersion, [&] { ++reported; });
    const int mine = KNetSdk::Instance()->getVUKPVersion();
    KDevSrchUserData equal = record("SN-E", 1, 0x14);
    equal.VUKPVersion = mine;
    answer(equal);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reported, 0);
    for (const char *serial : {"SN-N1", "SN-N2", "SN-N1"}) {
        KDevSrchUserData newer = record(serial, 1, 0x14);
        newer.VUKPVersion = mine + 1;
        answer(newer);
    }
    ASSERT_TRUE(waitUntil([&] { return reported > 0; }, 5000));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(reported, 1);
}

struct FactoryCase
{
    int enable;
    int cameraMode;
    int sent;
};

void PrintTo(const FactoryCase &c, std::ostream *os)
{
    *os << "enable " << c.enable << " camera " << c.cameraMode;
}

class SearchFactoryTest : public SearchTest, public ::testing::WithParamInterface<FactoryCase>
{
};

TEST_P(SearchFactoryTest, FactoryTestModeIsAskedForOnEveryAnswerWhileTheCameraIsNotInIt)
{
    AppConfig::EnableFactoryTest = GetParam().enable;
    KDevSrchUserData r = record("SN-F", 1, 0x14, "0.0.0.0");
    r.FactoryTestMode = GetParam().cameraMode;
    answer(r);
    answer(r);
    EXPECT_EQ(commands.count(CMD_LAN_SET_FACTORY_TEST), GetParam().sent);
    for (const CommandLog::Sent &s : commands.sent()) {
        if (s.cmd == CMD_LAN_SET_FACTORY_TEST) {
            EXPECT_EQ(s.var2, QVariant(true));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, SearchFactoryTest,
                         ::testing::Values(FactoryCase{0, 0, 0}, FactoryCase{1, 0, 2}, FactoryCase{1, 1, 0},
                                           FactoryCase{2, 0, 2}),
                         [](const ::testing::TestParamInfo<FactoryCase> &i) {
                             return "Enable" + std::to_string(i.param.enable) + "Camera" +
                                    std::to_string(i.param.cameraMode);
                         });

// Camera texts reach the log within their field and without control
// characters, whatever the answer carries.
TEST_F(SearchTest, SerialAndAddressReachTheLogBoundedAndClean)
{
    zd_set_tick_source(frozenClock);
    KDevSrchUserData r;
    memset(r.SerialNo, 'S', sizeof r.SerialNo); // no terminating zero
    r.SerialNo[3] = '\n';
    memcpy(r.Address, "1.2\r3\x1b[31m4567890123", sizeof r.Address); // 16 bytes, no zero
    r.NetProtocolSet = 0x30;
    r.CmdProto = KPROTO_DORC;
    r.SearchTick = g_now;
    answer(r);
    r.NetProtocolSet = 0x14;
    answer(r);                                // protocol changed
    memcpy(r.Address, "9.9.9.9\x07", 9);      // a new address (ends at its zero): reconnect
    answer(r);
    g_now = r.SearchTick + 30000;
    call("onSearchConnectIpcTimeout");        // searched timeout
    const QStringList lines = log.lines().filter(QStringLiteral("(ischwk)"));
    ASSERT_GE(lines.size(), 3) << log.all().toStdString();
    const QString serialShown = QStringLiteral("SSS?") + QString(28, QLatin1Char('S'));
    EXPECT_TRUE(log.has("Warning (ischwk) 1.2?3?[31m456789 protocol changed(20)")) << log.all().toStdString();
    EXPECT_TRUE(log.has("Info (ischwk) reconnect " + serialShown)) << log.all().toStdString();
    EXPECT_TRUE(log.has("Warning (ischwk) 9.9.9.9? searched timeout")) << log.all().toStdString();
    for (const QString &l : log.lines())
        for (const QChar ch : l)
            EXPECT_GE(ch.unicode(), 0x20) << l.toStdString();
}

} // namespace
