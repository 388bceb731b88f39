// The connection commands against second-protocol cameras whose library the
// test scripts: what each command does in each state, what it logs, how many
// run at once, and the release of parked cameras.
#include "IPCDaemonWorker.h"
#include "zd_log_latch.h"
#include "IPCEvent.h"
#include "IPCWorker.h"
#include "camera.h"
#include "connect_attempts.h"
#include "device_ends.h"
#include "gui_pace.h"
#include "sdk_fixture.h"
#include "zd_tick.h"

#include <QElapsedTimer>
#include <QWeakPointer>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <set>
#include <time.h>

namespace {

using namespace ipctest;

// The time the calling thread has run.
uint64_t threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

class DaemonTest : public SdkTest
{
protected:
    void SetUp() override
    {
        SdkTest::SetUp();
        IPCWorker::Instance()->start();
    }
    void TearDown() override
    {
        IPCWorker::Instance()->stop();
        IPCDaemonWorker::Instance()->waitForDone();
        IPCDaemonWorker::Instance()->releaseParkedNow();
        SdkTest::TearDown();
    }

    // Sends a command as the search worker does and waits until it has run.
    void run(DaemonCommand cmd, const QVariant &v1, const QVariant &v2 = QVariant(), const QVariant &v3 = QVariant())
    {
        emit IPCEvent::Instance()->sig_sendCommand(cmd, v1, v2, v3);
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(IPCDaemonWorker::Instance()->waitForDone(20000));
        dorc_control::waitIdle();
    }
    static int calls(const char *function) { return int(dorc_control::calls(function).size()); }
    IPCHelper::Device registered(const QString &serial, int protocolSet, const char *address = "10.9.8.7")
    {
        const IPCHelper::Device d = handle(record(serial, 1, protocolSet, address));
        IPCHelper::addDevice(serial, d);
        return d;
    }
};

enum class Prep { Unconnected, Connected, StreamOpen };

struct CommandCase
{
    const char *name;
    int protocolSet;       // 0x14: the connection alone; 0x30: stream connections; 0x80: vukp
    const char *address;   // of the newest search record
    Prep prep;
    DaemonCommand cmd;
    int channel;
    int type;
    const char *failCall;  // this call answers an error once, after the preparation
    int connects;          // DORC_Connect calls the command makes
    int disconnects;       // DORC_Disconnect calls the command makes (-1: not counted)
    KChannelStatus state;  // of the connection afterwards
    KChannelStatus stream; // of stream (0, 1) afterwards; 1 for non-stream cameras
    const char *logLine;   // the one line logged, or nothing
    int atLeastMs;         // the command took at least this long
};

void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

class DaemonCommandTest : public DaemonTest, public ::testing::WithParamInterface<CommandCase>
{
};

TEST_P(DaemonCommandTest, DoesWhatTheStateAllows)
{
    const CommandCase &c = GetParam();
    AppConfig::ActiveStream = 1;
    const IPCHelper::Device d = registered("SN-C", c.protocolSet, "10.9.8.7");
    if (c.prep != Prep::Unconnected) {
        ASSERT_EQ(connectAs(d, DOR_CONN_CONNECTED), KRET_OK);
    }
    if (c.prep == Prep::StreamOpen) {
        ASSERT_EQ(d->openStream(0, 1, 3000), KRET_OK);
        dorc_control::waitIdle();
        ASSERT_EQ(d->getStreamStatus(0, 1), KCS_CONNECTED);
    }
    // The newest record may carry another address than the last connect used.
    KDevSrchUserData r = d->getUserData();
    kSetText(r.Address, c.address);
    d->setUserData(r);
    dorc_control::clearCalls();
    dorc_control::setConnectOutcome(DOR_CONN_CONNECTED);
    if (c.failCall)
        dorc_control::pushResult(c.failCall, 101);
    log.clear();

    QElapsedTimer t;
    t.start();
    run(c.cmd, "SN-C", c.channel, c.type);
    EXPECT_GE(t.elapsed(), c.atLeastMs);
    EXPECT_EQ(calls("DORC_Connect"), c.connects);
    if (c.disconnects >= 0) {
        EXPECT_EQ(calls("DORC_Disconnect"), c.disconnects);
    }
    for (const dorc_control::Call &call : dorc_control::calls("DORC_Connect"))
        EXPECT_EQ(call.texts.at(0), std::string(c.address));
    EXPECT_EQ(d->getConnectStatus(), c.state);
    EXPECT_EQ(d->getStreamStatus(0, 1), c.stream);
    const QStringList mine = log.lines().filter(QStringLiteral("(idmwk)"));
    EXPECT_EQ(mine, c.logLine ? QStringList({QString::fromLatin1(c.logLine)}) : QStringList()) << log.all().toStdString();
}

const char *kNewAddress = "10.9.8.70";

INSTANTIATE_TEST_SUITE_P(
    Table, DaemonCommandTest,
    ::testing::Values(
        CommandCase{"ConnectUnconnected", 0x14, "10.9.8.7", Prep::Unconnected, CMD_CONNECT, 0, 0, nullptr, 1, 0,
                    KCS_CONNECTED, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"ConnectConnected", 0x14, "10.9.8.7", Prep::Connected, CMD_CONNECT, 0, 0, nullptr, 0, 0,
                    KCS_CONNECTED, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"ConnectZeroAddress", 0x14, "0.0.0.0", Prep::Unconnected, CMD_CONNECT, 0, 0, nullptr, 0, 0,
                    KCS_UNCONNECTED, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"ConnectBroadcastAddress", 0x14, "255.255.255.255", Prep::Unconnected, CMD_CONNECT, 0, 0, nullptr,
                    0, 0, KCS_UNCONNECTED, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"ConnectEmptyAddress", 0x14, "", Prep::Unconnected, CMD_CONNECT, 0, 0, nullptr, 0, 0,
                    KCS_UNCONNECTED, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"ConnectRefused", 0x14, "10.9.8.7", Prep::Unconnected, CMD_CONNECT, 0, 0, "DORC_Connect", 1, 0,
                    KCS_FAILED, KCS_UNCONNECTED, "Error (idmwk) connect err 1", 0},
        CommandCase{"ReconnectConnected", 0x14, kNewAddress, Prep::Connected, CMD_RECONNECT, 0, 0, nullptr, 1, 1,
                    KCS_CONNECTED, KCS_UNCONNECTED, nullptr, 200},
        CommandCase{"ReconnectUnconnected", 0x14, kNewAddress, Prep::Unconnected, CMD_RECONNECT, 0, 0, nullptr, 1, 0,
                    KCS_CONNECTED, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"ReconnectRefused", 0x14, kNewAddress, Prep::Connected, CMD_RECONNECT, 0, 0, "DORC_Connect", 1, 1,
                    KCS_FAILED, KCS_UNCONNECTED, "Error (idmwk) reconnect err 1", 200},
        CommandCase{"Disconnect", 0x14, "10.9.8.7", Prep::Connected, CMD_DISCONNECT, 0, 0, nullptr, 0, 1,
                    KCS_CLOSED_BY_USER, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"OpenStream", 0x30, "10.9.8.7", Prep::Connected, CMD_OPEN_STREAM, 0, 1, nullptr, 1, -1,
                    KCS_CONNECTED, KCS_CONNECTED, nullptr, 0},
        CommandCase{"OpenStreamAlreadyOpen", 0x30, "10.9.8.7", Prep::StreamOpen, CMD_OPEN_STREAM, 0, 1, nullptr, 0, -1,
                    KCS_CONNECTED, KCS_CONNECTED, nullptr, 0},
        CommandCase{"OpenStreamZeroAddress", 0x30, "0.0.0.0", Prep::Connected, CMD_OPEN_STREAM, 0, 1, nullptr, 0, -1,
                    KCS_CONNECTED, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"OpenStreamRefused", 0x30, "10.9.8.7", Prep::Connected, CMD_OPEN_STREAM, 0, 1, "DORC_Connect", 1,
                    -1, KCS_CONNECTED, KCS_FAILED, "Error (idmwk) open stream err 1", 0},
        CommandCase{"OpenStreamOfAVukpCamera", 0x80, "10.9.8.7", Prep::Unconnected, CMD_OPEN_STREAM, 0, 1, nullptr, 0,
                    0, KCS_UNCONNECTED, KCS_CONNECTED, nullptr, 0},
        // Streams of other command protocols are not opened or closed here.
        CommandCase{"ReopenStreamOfAVukpCamera", 0x80, kNewAddress, Prep::Unconnected, CMD_REOPEN_STREAM, 0, 1,
                    nullptr, 0, 0, KCS_UNCONNECTED, KCS_CONNECTED, nullptr, 200},
        CommandCase{"CloseStreamOfAVukpCamera", 0x80, "10.9.8.7", Prep::Unconnected, CMD_CLOSE_STREAM, 0, 1, nullptr,
                    0, 0, KCS_UNCONNECTED, KCS_CONNECTED, nullptr, 0},
        CommandCase{"CloseStream", 0x30, "10.9.8.7", Prep::StreamOpen, CMD_CLOSE_STREAM, 0, 1, nullptr, 0, -1,
                    KCS_CONNECTED, KCS_CLOSED_BY_USER, nullptr, 0},
        CommandCase{"ReopenOpenStream", 0x30, kNewAddress, Prep::StreamOpen, CMD_REOPEN_STREAM, 0, 1, nullptr, 1, -1,
                    KCS_CONNECTED, KCS_CONNECTED, nullptr, 200},
        CommandCase{"ReopenClosedStream", 0x30, kNewAddress, Prep::Connected, CMD_REOPEN_STREAM, 0, 1, nullptr, 1, -1,
                    KCS_CONNECTED, KCS_CONNECTED, nullptr, 0},
        CommandCase{"ReopenRefused", 0x30, kNewAddress, Prep::StreamOpen, CMD_REOPEN_STREAM, 0, 1, "DORC_Connect", 1,
                    -1, KCS_CONNECTED, KCS_FAILED, "Error (idmwk) reopen stream err 1", 200},
        CommandCase{"FactoryTestMode", 0x14, "10.9.8.7", Prep::Unconnected, CMD_LAN_SET_FACTORY_TEST, 1, 0, nullptr, 0,
                    0, KCS_UNCONNECTED, KCS_UNCONNECTED, nullptr, 0},
        CommandCase{"FactoryTestModeRefused", 0x14, "10.9.8.7", Prep::Unconnected, CMD_LAN_SET_FACTORY_TEST, 1, 0,
                    "DORC_LanSetFactoryTestMode", 0, 0, KCS_UNCONNECTED, KCS_UNCONNECTED,
                    "Error (idmwk) lan set factory test mode err 11", 0}),
    [](const ::testing::TestParamInfo<CommandCase> &i) { return std::string(i.param.name); });

TEST_F(DaemonTest, FactoryTestModeReachesTheLanServiceWithTheMode)
{
    KDevSrchUserData r = record("SN-F", 1, 0x14);
    r.SearchSource = 1;
    const IPCHelper::Device d = handle(r);
    IPCHelper::addDevice("SN-F", d);
    run(CMD_LAN_SET_FACTORY_TEST, "SN-F", true);
    const auto made = dorc_control::calls("DORC_LanSetFactoryTestMode");
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].ints.at(0), 1);
}

TEST_F(DaemonTest, EveryCommandForAnUnknownSerialLogsNotFind)
{
    for (int cmd = CMD_DELETE_IPC; cmd <= CMD_REOPEN_STREAM; ++cmd)
        run(DaemonCommand(cmd), "SN-NONE", 0, 0);
    // One line per command; past the first few of the kind they are counted,
    // as a host on the LAN can cause one per camera it makes up.
    EXPECT_EQ(log.count("Warning (idmwk) SN-NONE not find"), ZD_LOG_LATCH_FIRST) << log.all().toStdString();
    EXPECT_EQ(calls("DORC_Connect") + calls("DORC_Disconnect"), 0);
}

TEST_F(DaemonTest, ValuesOutsideTheTableAreIgnored)
{
    registered("SN-C", 0x14);
    for (int cmd : {8, -1, 100})
        run(DaemonCommand(cmd), "SN-C", 0, 0);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("(idmwk)")).isEmpty()) << log.all().toStdString();
    EXPECT_EQ(calls("DORC_Connect") + calls("DORC_Disconnect"), 0);
}

std::atomic<uint64_t> g_clock{0};
uint64_t testClock() { return g_clock.load(); }

// Connects at addresses where nothing answers block until their 3 s
// time-out: they run on a pool of their own, 16 at once and one at a time per
// address, and a camera that logged in before is connected meanwhile without
// waiting for them. Once they timed out, a silent address backs off: the
// connects still queued and any further one there are not made until the
// wait is over.
TEST_F(DaemonTest, AttemptsAtASilentAddressNeverHoldUpAKnownCamera)
{
    CameraSetup silent;
    silent.address = "127.0.0.20";
    silent.serial = "SILENT";
    silent.password = "pw";
    silent.extra = {"--silent"};
    Camera silentCamera(silent);
    CameraSetup known = silent;
    known.address = "127.0.0.21";
    known.serial = "KNOWN";
    known.extra.clear();
    Camera knownCamera(known);
    ASSERT_TRUE(silentCamera.ready());
    ASSERT_TRUE(knownCamera.ready());
    auto loginOf = [](const IPCHelper::Device &d) {
        d->setUserName(QStringLiteral("admin"));
        d->setPassword(QStringLiteral("pw"));
    };
    // Two cameras at each of 20 addresses: the silent camera's and ones where
    // nothing listens.
    const int attempts = 40, addresses = 20;
    for (int i = 0; i < attempts; ++i) {
        const QByteArray address = i % addresses == 0 ? QByteArray("127.0.0.20")
                                                      : "127.0.0." + QByteArray::number(100 + i % addresses);
        loginOf(registered(QStringLiteral("SN-%1").arg(i), 0x80, address.constData()));
    }
    const IPCHelper::Device knownDevice = registered("KNOWN", 0x80, "127.0.0.21");
    loginOf(knownDevice);
    // It logs in once, and is unplugged.
    run(CMD_CONNECT, "KNOWN");
    ASSERT_EQ(knownDevice->getConnectStatus(), KCS_CONNECTED) << log.all().toStdString();
    knownDevice->disconnect();
    ASSERT_TRUE(waitUntil([&] { return knownDevice->isConnectable(); }, 5000));

    // The real handler, counted while it runs.
    IPCDaemonWorker *daemon = IPCDaemonWorker::Instance();
    const IPCWorkerBase::Handler connect = daemon->handlerOf(CMD_CONNECT);
    std::atomic<int> running{0}, most{0}, silentRuns{0};
    daemon->setHandler(CMD_CONNECT, [&](const QVariant &a, const QVariant &b, const QVariant &c) {
        if (a.toString() == QLatin1String("KNOWN"))
            return connect(a, b, c);
        ++silentRuns;
        const int now = ++running;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        const int r = connect(a, b, c);
        --running;
        return r;
    });
    for (int i = 0; i < attempts; ++i)
        emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("SN-%1").arg(i), QVariant(), QVariant());
    ASSERT_TRUE(waitUntil([&] { return running.load() > 0; }, 5000));
    // Plugged in again while every probe thread waits for its time-out.
    QElapsedTimer t;
    t.start();
    emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("KNOWN"), QVariant(), QVariant());
    ASSERT_TRUE(waitUntil([&] { return knownDevice->getConnectStatus() == KCS_CONNECTED; }, 10000));
    EXPECT_LT(t.elapsed(), 2000);
    EXPECT_GT(running.load(), 0); // the silent attempts still ran meanwhile

    // One attempt per address: the second camera's is not made, its address
    // being probed or fallen silent by then.
    ASSERT_TRUE(daemon->waitForDone(40000));
    EXPECT_EQ(most.load(), int(IPCDaemonWorker::MaxProbeThreads));
    EXPECT_EQ(silentRuns.load(), addresses);
    // Nothing answered there and none logged in before: their lines go by
    // their kind, the first few written.
    EXPECT_EQ(log.count("(idmwk) connect err "), int(ZD_LOG_LATCH_FIRST)) << log.all().toStdString();

    // The address backs off: no attempt now, one once the wait is over.
    g_clock = zd_tick_ms();
    zd_set_tick_source(testClock);
    const int before = silentRuns.load();
    run(CMD_CONNECT, "SN-0");
    EXPECT_EQ(silentRuns.load(), before);
    g_clock += IPCConnectLanes::MaxBackoffMs;
    run(CMD_CONNECT, "SN-0");
    EXPECT_EQ(silentRuns.load(), before + 1);
    zd_set_tick_source(nullptr);
    daemon->setHandler(CMD_CONNECT, connect);
}

// A made-up serial number dropped for room during its own handshake, as the
// search drops one when more cameras are announced than the registry keeps:
// the attempt's outcome still counts. A lost handshake (err 118) where a
// camera answered before paces the address: the next camera there is tried
// no sooner than the pace allows. A login that reached the camera there
// names it: that camera is tried at once, past the pace.
struct DroppedCase
{
    const char *name;
    const char *address;
    const char *camera;                // the serial number the test camera names
    std::vector<std::string> options; // of the test camera; every login answer waits a second
    bool answeredBefore;              // a camera logged in there before, then went
    KChannelStatus dropped;           // the outcome of the dropped serial number's login
    const char *next;                 // the attempt after it at the address
    bool askedByTheTest;              // else only the station's naming asks for it
    bool paced;                       // it waits for the pace
    KChannelStatus nextEnds;          // the outcome of its login
};

void PrintTo(const DroppedCase &c, std::ostream *os)
{
    *os << c.name;
}

class DroppedDuringItsHandshake : public DaemonTest, public ::testing::WithParamInterface<DroppedCase>
{
protected:
    IPCHelper::Device loggable(const char *serial, const char *address)
    {
        const IPCHelper::Device d = registered(QString::fromLatin1(serial), 0x80, address);
        d->setUserName(QStringLiteral("admin"));
        d->setPassword(QStringLiteral("pw"));
        return d;
    }
    static CameraSetup cameraAt(const char *address, const char *serial, std::vector<std::string> options)
    {
        CameraSetup c;
        c.address = address;
        c.serial = serial;
        c.password = "pw";
        c.announceMs = 0;
        c.extra = std::move(options);
        return c;
    }
    static void send(DaemonCommand cmd, const QString &serial, const QVariant &v2 = QVariant())
    {
        emit IPCEvent::Instance()->sig_sendCommand(cmd, serial, v2, QVariant());
        QCoreApplication::sendPostedEvents();
    }
};

TEST_P(DroppedDuringItsHandshake, ItsOutcomeStillCounts)
{
    const DroppedCase &c = GetParam();
    if (c.answeredBefore) {
        Camera before(cameraAt(c.address, "BEFORE", {}));
        ASSERT_TRUE(before.ready());
        const IPCHelper::Device d = loggable("BEFORE", c.address);
        run(CMD_CONNECT, "BEFORE");
        ASSERT_EQ(d->getConnectStatus(), KCS_CONNECTED) << log.all().toStdString();
        d->disconnect();
        IPCHelper::removeDevice(QStringLiteral("BEFORE"));
    }
    Camera camera(cameraAt(c.address, c.camera, c.options));
    ASSERT_TRUE(camera.ready());
    const QString next = QString::fromLatin1(c.next);
    if (!c.askedByTheTest)
        loggable(c.next, c.address);
    const ConnectAttempts attempts;

    const IPCHelper::Device madeUp = loggable("MADE-UP", c.address);
    send(CMD_CONNECT, QStringLiteral("MADE-UP"));
    ASSERT_TRUE(waitUntil([&] { return madeUp->getConnectStatus() == KCS_CONNECTING; }, 20000));
    // Dropped for room as the search drops a camera: parked and let go.
    IPCHelper::removeDevice(QStringLiteral("MADE-UP"));
    send(CMD_DELETE_IPC, QStringLiteral("MADE-UP"), IPCHelper::addDeletedDevice(madeUp));
    ASSERT_TRUE(waitUntil([&] { return attempts.of(QStringLiteral("MADE-UP")).value(0).endedMs != 0; }, 20000));
    ASSERT_EQ(madeUp->getConnectStatus(), c.dropped) << log.all().toStdString();
    const uint64_t ended = attempts.of(QStringLiteral("MADE-UP")).value(0).endedMs;

    if (c.askedByTheTest) {
        loggable(c.next, c.address);
        send(CMD_CONNECT, next);
    }
    ASSERT_TRUE(waitUntil([&] { return !attempts.of(next).isEmpty(); }, IPCConnectLanes::PaceMs + 20000))
        << log.all().toStdString();
    const uint64_t began = attempts.of(next).first().beganMs;
    if (c.paced)
        EXPECT_GE(began, ended + IPCConnectLanes::PaceMs) << log.all().toStdString();
    else
        EXPECT_LT(began, ended + IPCConnectLanes::PaceMs) << log.all().toStdString();
    ASSERT_TRUE(waitUntil([&] { return attempts.of(next).first().endedMs != 0; }, 20000));
    EXPECT_EQ(IPCHelper::getDevice(next)->getConnectStatus(), c.nextEnds) << log.all().toStdString();
    EXPECT_EQ(attempts.made(QString()), 2) << log.all().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, DroppedDuringItsHandshake,
    ::testing::Values(DroppedCase{"ALostHandshakePacesTheAddress", "127.0.0.30", "LINE-30",
                                  {"--login-code", "-1", "--answer-delay", "1000"}, true, KCS_ABNORMAL_DISCONNECT,
                                  "NEXT-30", true, true, KCS_ABNORMAL_DISCONNECT},
                      DroppedCase{"TheCameraItsLoginReachedIsTriedPastThePace", "127.0.0.31", "LINE-31",
                                  {"--answer-delay", "1000"}, false, KCS_INVALID_DEVICE_ID, "LINE-31", false, false,
                                  KCS_CONNECTED}),
    [](const ::testing::TestParamInfo<DroppedCase> &i) { return std::string(i.param.name); });

// Two objects of one serial parked within the release delay: each is
// disconnected and let go, once.
TEST_F(DaemonTest, TwoParksOfOneSerialAreBothReleasedOnce)
{
    const IPCHelper::Device first = registered("SN-P", 0x14);
    ASSERT_EQ(connectAs(first, DOR_CONN_CONNECTED), KRET_OK);
    IPCHelper::removeDevice("SN-P");
    const quint64 firstId = IPCHelper::addDeletedDevice(first);
    const QWeakPointer<KNetDevice> firstWeak = first;

    const IPCHelper::Device second = registered("SN-P", 0x14);
    ASSERT_EQ(connectAs(second, DOR_CONN_CONNECTED), KRET_OK);
    dorc_control::clearCalls();
    QElapsedTimer clock;
    clock.start();
    run(CMD_DELETE_IPC, "SN-P", firstId);
    IPCHelper::removeDevice("SN-P");
    const quint64 secondId = IPCHelper::addDeletedDevice(second);
    const QWeakPointer<KNetDevice> secondWeak = second;
    const qint64 secondDeleted = clock.elapsed();
    run(CMD_DELETE_IPC, "SN-P", secondId);
    EXPECT_EQ(first->getConnectStatus(), KCS_CLOSED_BY_USER);
    EXPECT_EQ(second->getConnectStatus(), KCS_CLOSED_BY_USER);
    const auto closed = dorc_control::calls("DORC_Disconnect");
    ASSERT_EQ(closed.size(), 2u);
    EXPECT_NE(closed[0].handle, closed[1].handle);

    const_cast<IPCHelper::Device &>(first).reset();
    const_cast<IPCHelper::Device &>(second).reset();
    EXPECT_EQ(IPCDaemonWorker::Instance()->pendingReleases(), 2);
    // Each stays parked for at least the release delay after its command.
    qint64 firstGone = -1, secondGone = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (firstGone < 0 && firstWeak.isNull())
                firstGone = clock.elapsed();
            if (secondGone < 0 && secondWeak.isNull())
                secondGone = clock.elapsed();
            return firstGone >= 0 && secondGone >= 0;
        },
        15000));
    EXPECT_GE(firstGone, 6000);
    EXPECT_GE(secondGone - secondDeleted, 6000);
    EXPECT_LT(secondGone - secondDeleted, 9000);
    EXPECT_TRUE(IPCHelper::takeDeletedDevices().isEmpty());
    EXPECT_EQ(IPCDaemonWorker::Instance()->pendingReleases(), 0);
    EXPECT_FALSE(log.has("not find"));
}

// The station's tick counts whole milliseconds of a finer clock. A release
// asked for at 1000.9 ms is not made at the tick 7000, 5999.1 ms later, but
// once the finer clock has passed its delay.
std::atomic<uint64_t> g_fineUs{0};
uint64_t fineTick() { return g_fineUs.load() / 1000u; }

TEST_F(DaemonTest, AReleaseNeverComesBeforeItsDelayByAFinerClock)
{
    IPCHelper::Device d = handle(record("SN-R", 1, 0x14));
    const quint64 parkId = IPCHelper::addDeletedDevice(d);
    const QWeakPointer<KNetDevice> weak = d;
    d.reset();
    g_fineUs = 1000900;
    zd_set_tick_source(fineTick);
    run(CMD_DELETE_IPC, "SN-R", parkId);
    g_fineUs = 1000900 + uint64_t(IPCDaemonWorker::ReleaseDelayMs) * 1000u - 900u;
    EXPECT_FALSE(waitUntil([&] { return weak.isNull(); }, 300)) << "released before its delay";
    EXPECT_EQ(IPCDaemonWorker::Instance()->pendingReleases(), 1);
    g_fineUs = 1000900 + uint64_t(IPCDaemonWorker::ReleaseDelayMs) * 1000u + 100u;
    EXPECT_TRUE(waitUntil([&] { return weak.isNull(); }, 5000));
    zd_set_tick_source(nullptr);
    EXPECT_EQ(IPCDaemonWorker::Instance()->pendingReleases(), 0);
}

// Without a park id the earliest parked device of the serial is released.
TEST_F(DaemonTest, DeleteWithoutParkIdReleasesByTheSerial)
{
    IPCHelper::Device d = handle(record("SN-Q", 1, 0x30));
    ASSERT_EQ(connectAs(d, DOR_CONN_CONNECTED), KRET_OK);
    AppConfig::ActiveStream = 1;
    ASSERT_EQ(d->openStream(0, 1, 3000), KRET_OK);
    dorc_control::waitIdle();
    IPCHelper::addDeletedDevice(d);
    const QWeakPointer<KNetDevice> weak = d;
    d.reset();
    run(CMD_DELETE_IPC, "SN-Q");
    // Streams of stream-protocol-1 cameras are closed with the connection.
    EXPECT_EQ(weak.toStrongRef()->getStreamStatus(0, 1), KCS_CLOSED_BY_USER);
    EXPECT_EQ(weak.toStrongRef()->getConnectStatus(), KCS_CLOSED_BY_USER);
    ASSERT_TRUE(waitUntil([&] { return weak.isNull(); }, 15000));
    run(CMD_DELETE_IPC, "SN-Q");
    EXPECT_EQ(log.count("Warning (idmwk) SN-Q not find"), 1);
}

// The station's clock as a test steps it: still while the test makes
// requests, so that each request's time is known, then running on from
// where it stood. It never goes back.
class SteppedClock
{
public:
    SteppedClock()
    {
        s_behind = 0;
        s_still = int64_t(real());
        zd_set_tick_source(&tick);
    }
    ~SteppedClock() { zd_set_tick_source(nullptr); }
    uint64_t now() const { return tick(); }
    void step(uint64_t ms) { s_still += int64_t(ms); }
    void run()
    {
        s_behind = int64_t(real()) - s_still.load();
        s_still = -1;
    }

private:
    static uint64_t real()
    {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
    }
    static uint64_t tick()
    {
        const int64_t still = s_still.load();
        return still >= 0 ? uint64_t(still) : real() - uint64_t(s_behind.load());
    }
    static std::atomic<int64_t> s_still; // -1: running
    static std::atomic<int64_t> s_behind;
};
std::atomic<int64_t> SteppedClock::s_still{-1};
std::atomic<int64_t> SteppedClock::s_behind{0};

// A flood's fakes dropped in one search pass: each parked one goes no
// sooner than the delay after its own command and on a pool thread, and the
// GUI thread, where the releases are timed, keeps firing its own timer while
// they are armed and made: its own time for all of them stays under a
// second (a timer per camera takes two), however busy the machine is. The
// commands come in waves a little apart by the station's clock, which stands
// still during each: a release made along with one due a little before it
// shows.
TEST_F(DaemonTest, AFloodOfReleasesLeavesTheGuiThreadResponsive)
{
    constexpr int kCameras = 20000, kWaves = 3, kWaveApartMs = 100;
    const std::shared_ptr<DeviceEnds> ends = DeviceEnds::create(kCameras);
    const auto serialOf = [](int i) { return QStringLiteral("FLOOD-%1").arg(i); };
    std::vector<quint64> parkIds(kCameras);
    for (int i = 0; i < kCameras; ++i)
        parkIds[size_t(i)] = IPCHelper::addDeletedDevice(ends->make(i, serialOf(i)));

    SteppedClock clock;
    std::vector<uint64_t> requested(kCameras);
    for (int wave = 0; wave < kWaves; ++wave) {
        if (wave > 0)
            clock.step(kWaveApartMs);
        for (int i = wave; i < kCameras; i += kWaves) {
            requested[size_t(i)] = clock.now();
            emit IPCEvent::Instance()->sig_sendCommand(CMD_DELETE_IPC, serialOf(i), parkIds[size_t(i)], QVariant());
        }
        QCoreApplication::sendPostedEvents();
        ASSERT_TRUE(IPCDaemonWorker::Instance()->waitForDone(60000));
    }
    clock.run();

    GuiPace pace;
    const uint64_t guiBusyBefore = threadCpuMs();
    ASSERT_TRUE(pace.runUntil([&] { return ends->ended() == kCameras; }, 60000))
        << ends->ended() << " of " << kCameras;
    EXPECT_LT(threadCpuMs() - guiBusyBefore, 1000u) << "longest gap " << pace.longestGapMs() << " ms";
    EXPECT_TRUE(ends->offPool().isEmpty()) << ends->offPoolText();
    int early = 0;
    uint64_t shortest = UINT64_MAX;
    for (int i = 0; i < kCameras; ++i) {
        const uint64_t delay = ends->endedAt(i) - requested[size_t(i)];
        early += delay < uint64_t(IPCDaemonWorker::ReleaseDelayMs) ? 1 : 0;
        shortest = std::min(shortest, delay);
    }
    EXPECT_EQ(early, 0) << "shortest delay " << shortest << " ms";
    EXPECT_EQ(IPCDaemonWorker::Instance()->pendingReleases(), 0);
    EXPECT_TRUE(IPCHelper::takeDeletedDevices().isEmpty());
    EXPECT_FALSE(log.has("not find"));
}

} // namespace
