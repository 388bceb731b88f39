// Cameras the station logged in to vanish at once, as when their switch is
// powered off: each has a "searched timeout" line naming its address, with or
// without a flood of made-up cameras before, whose own lines are latched, or
// one that fills the registry after their sessions ended.
// A camera the station is logging in to has its lines written whole too.
// One logged in to that is dropped for room, as nothing else can go, is
// named too.
#include "IPCDaemonWorker.h"
#include "IPCLoginMemory.h"
#include "KNetSdk.h"
#include "camera.h"
#include "station_fixture.h"
#include "zd_log_latch.h"
#include "zd_tick.h"

#include <QSet>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ipctest;

struct LostCase
{
    const char *name;
    int madeUpBefore; // made-up cameras announced and lost before the real ones go
    int madeUpAfter;  // made-up cameras announced once the real ones' sessions ended
    int reconnectS;   // the reconnect interval: how often a camera gone is tried again
};

void PrintTo(const LostCase &c, std::ostream *os)
{
    *os << c.name;
}

class LostCameras : public StationTest, public ::testing::WithParamInterface<LostCase>
{
protected:
    // A search pass drops every registered camera that did not answer within
    // it. An announcement a camera sent just before it was powered off may
    // still be taken after a pass began, keeping it one pass more: the next
    // pass then drops it. At most three passes.
    bool passDropsAll(const std::function<bool()> &gone)
    {
        for (int pass = 0; pass < 3; ++pass) {
            invokeSearch("doLanSearchOnce");
            if (waitUntil(gone, 20000))
                return true;
        }
        return false;
    }
    // Returns once the search thread has taken every announcement emitted
    // before, and finished what it was doing.
    static void searchThreadCaughtUp()
    {
        QMetaObject::invokeMethod(IPCSearchWorker::Instance(), [] {}, Qt::BlockingQueuedConnection);
    }
    static int registeredWithPrefix(const QString &prefix)
    {
        int n = 0;
        const QHash<QString, IPCHelper::Device> devices = IPCHelper::getDevices();
        for (auto it = devices.cbegin(); it != devices.cend(); ++it)
            n += it.key().startsWith(prefix) ? 1 : 0;
        return n;
    }
};

TEST_P(LostCameras, EachLostCameraHasALineNamingIt)
{
    constexpr int kCameras = 8;
    const LostCase &c = GetParam();
    std::vector<std::unique_ptr<Camera>> cameras;
    for (int i = 0; i < kCameras; ++i) {
        CameraSetup s;
        s.address = "127.0.0." + std::to_string(40 + i);
        s.serial = "LOST-" + std::to_string(i);
        s.password = kDevPassword;
        cameras.push_back(std::make_unique<Camera>(s));
        ASSERT_TRUE(cameras.back()->ready()) << s.serial;
    }
    AppConfig::ReconnectInterval = c.reconnectS;
    startStation();
    invokeSearch("doStartSrchTimer");
    for (const auto &cam : cameras)
        ASSERT_TRUE(waitConnected(QString::fromStdString(cam->setup().serial), 60000))
            << cam->setup().serial << "\n" << log.all().toStdString();
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);

    if (c.madeUpBefore > 0) {
        // Made up at addresses where nothing answers; they go in one pass,
        // while the real cameras answer.
        for (int i = 0; i < c.madeUpBefore; ++i)
            emit KNetSdk::Instance()->sig_deviceSrched(madeUpCamera("LOSTFAKE", i, "127.203"));
        // What is judged is their drop, so they are all registered first: a
        // count of the registry alone also holds before they are taken.
        const QString madeUp = QStringLiteral("LOSTFAKE-");
        searchThreadCaughtUp();
        ASSERT_EQ(registeredWithPrefix(madeUp), c.madeUpBefore);
        ASSERT_TRUE(passDropsAll([&] { return registeredWithPrefix(madeUp) == 0; }))
            << registeredWithPrefix(madeUp) << "\n" << log.all().toStdString();
        // The pass that dropped the last of them has ended.
        searchThreadCaughtUp();
        ASSERT_EQ(IPCHelper::getDevices().size(), kCameras) << log.all().toStdString();
        // The made-up ones closed the latch of their kind; those whose login
        // was under way when they went are named, no more than logins run at once.
        const int named =
            log.lines().filter(QStringLiteral("searched timeout")).filter(QStringLiteral(" 127.203.")).size();
        EXPECT_GE(named, ZD_LOG_LATCH_FIRST) << log.all().toStdString();
        EXPECT_LE(named, ZD_LOG_LATCH_FIRST + IPCDaemonWorker::MaxThreads + IPCDaemonWorker::MaxProbeThreads)
            << log.all().toStdString();
    }
    log.clear();

    // Powered off together.
    for (const auto &cam : cameras)
        cam->stop(SIGKILL);
    if (c.madeUpAfter > 0) {
        // Their sessions end (no heartbeat answered) before any pass names
        // them lost; the flood then needs room, and they are silent longest.
        // Between their reconnect attempts they have no session.
        QSet<QString> ended;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto &cam : cameras) {
                    const QString serial = QString::fromStdString(cam->setup().serial);
                    const IPCHelper::Device d = IPCHelper::getDevice(serial);
                    if (d && !d->hasSession())
                        ended.insert(serial);
                }
                return ended.size() == kCameras;
            },
            90000))
            << log.all().toStdString();
        for (int i = 0; i < c.madeUpAfter; ++i) {
            emit KNetSdk::Instance()->sig_deviceSrched(madeUpCamera("FILL", i, "127.205"));
            if (i % 250 == 249 || i == c.madeUpAfter - 1) {
                QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer",
                                          Qt::BlockingQueuedConnection);
                QCoreApplication::processEvents();
            }
        }
        EXPECT_EQ(IPCHelper::getDevices().size(), int(KSEARCH_MAX_CAMERAS));
    }
    // Cameras are registered, so an empty registry is their drop.
    ASSERT_FALSE(IPCHelper::getDevices().isEmpty());
    ASSERT_TRUE(passDropsAll([] { return IPCHelper::getDevices().isEmpty(); })) << log.all().toStdString();
    for (const auto &cam : cameras)
        EXPECT_EQ(log.count(QStringLiteral("Warning (ischwk) %1 searched timeout")
                                .arg(QString::fromStdString(cam->setup().address))),
                  1)
            << cam->setup().serial << "\n" << log.all().toStdString();
    ASSERT_TRUE(stopStation());
}

INSTANTIATE_TEST_SUITE_P(Lost, LostCameras,
                         ::testing::Values(LostCase{"WithNoFlood", 0, 0, 1},
                                           LostCase{"AfterAFloodOfMadeUpCameras", 1000, 0, 1},
                                           LostCase{"WhileAFloodFillsTheRegistry", 0, 2 * KSEARCH_MAX_CAMERAS, 10}),
                         [](const ::testing::TestParamInfo<LostCase> &i) { return std::string(i.param.name); });

class RoomForAFlood : public StationTest
{
};

// Every camera registered was logged in to in this run, and none has a
// session now (their logins are tried again where nothing answers any
// more): a new camera needs room, and the one dropped for it, the one
// silent longest that is not logging in, is named in its own line, although
// a flood closed the latch of its kind.
TEST_F(RoomForAFlood, TheCameraLoggedInToThatIsDroppedWhenNoOtherCanGoIsNamed)
{
    startStation();
    // The search thread takes answers once it runs.
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);
    const auto serialOf = [](int i) { return QStringLiteral("KNOWN-%1").arg(i, 4, 10, QLatin1Char('0')); };
    QHash<QString, QString> addressOf;
    for (int i = 0; i < int(KSEARCH_MAX_CAMERAS); ++i) {
        // As many at an address as one holds.
        const int at = i / IPCLoginMemory::PerAddress;
        KDevSrchUserData r = madeUpCamera("KNOWN", i, "127.207");
        kSetText(r.SerialNo, serialOf(i));
        kSetText(r.Address, QStringLiteral("127.207.%1.%2").arg(at / 250).arg(1 + at % 250));
        addressOf.insert(serialOf(i), kTextString(r.Address));
        ASSERT_TRUE(IPCHelper::loggedIn(serialOf(i), kTextString(r.Address)));
        emit KNetSdk::Instance()->sig_deviceSrched(r);
        if (i % 250 == 249) {
            QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);
            QCoreApplication::processEvents();
        }
    }
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);
    ASSERT_EQ(IPCHelper::getDevices().size(), int(KSEARCH_MAX_CAMERAS));
    for (int i = 0; i <= ZD_LOG_LATCH_FIRST; ++i)
        zd_log_latch_kind("(ischwk) searched timeout", [](const char *, const void *, unsigned long long) {});
    log.clear();

    emit KNetSdk::Instance()->sig_deviceSrched(madeUpCamera("NEWCOMER", 0, "127.208"));
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);
    QStringList dropped;
    for (auto it = addressOf.cbegin(); it != addressOf.cend(); ++it)
        if (!IPCHelper::getDevice(it.key()))
            dropped << it.key();
    ASSERT_EQ(dropped.size(), 1) << dropped.join(' ').toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Warning (ischwk) %1 searched timeout").arg(addressOf.value(dropped[0]))), 1)
        << dropped[0].toStdString() << "\n" << log.all().toStdString();
    EXPECT_EQ(log.count("searched timeout"), 1) << log.all().toStdString();
    ASSERT_TRUE(stopStation());
}

struct LoginCase
{
    const char *name;
    std::vector<std::string> extra; // testcam options that hold the login up
    int syncTime;                   // the station sets the camera's clock as part of the login
    KChannelStatus during;          // the camera's state while the announcement is taken
};

void PrintTo(const LoginCase &c, std::ostream *os)
{
    *os << c.name;
}

class LoggingIn : public StationTest, public ::testing::WithParamInterface<LoginCase>
{
};

// While the station logs in to a camera for the first time, an announcement
// of it with another protocol set replaces it: the "protocol changed" line
// names it although a flood of made-up cameras closed that kind's latch.
TEST_P(LoggingIn, ACameraBeingLoggedInToHasItsLinesWrittenWhole)
{
    const LoginCase &c = GetParam();
    CameraSetup s;
    s.address = "127.0.0.50";
    s.serial = "LOGGING-IN";
    s.password = kDevPassword;
    s.extra = c.extra;
    Camera camera(s);
    ASSERT_TRUE(camera.ready());
    AppConfig::SyncSystemTime = c.syncTime;
    startStation();
    invokeSearch("doStartSrchTimer");

    const QString serial = QString::fromStdString(s.serial);
    const QString want = QStringLiteral("(ischwk) %1 protocol changed(%2)").arg(QString::fromStdString(s.address));
    // A login that gives up before the announcement is taken proves nothing:
    // the round is tried again.
    bool decided = false;
    for (int round = 0; round < 5 && !decided; ++round) {
        IPCHelper::Device device;
        ASSERT_TRUE(waitUntil(
            [&] {
                device = IPCHelper::getDevice(serial);
                const KChannelStatus st = device ? IPCHelper::getDeviceConnectStatus(device) : KCS_FAILED;
                return st == c.during && !IPCHelper::isKnownCamera(serial);
            },
            60000))
            << log.all().toStdString();
        log.clear();
        // As a flood of made-up cameras would: the kind's latch is closed.
        zd_log_latch_reset();
        for (int i = 0; i <= ZD_LOG_LATCH_FIRST; ++i)
            zd_log_latch_kind("(ischwk) protocol changed", [](const char *, const void *, unsigned long long) {});
        KDevSrchUserData record = device->getUserData();
        record.NetProtocolSet ^= 0x01;
        record.SearchTick = zd_tick_ms();
        emit KNetSdk::Instance()->sig_deviceSrched(record);
        // Taken in order on the search thread.
        QMetaObject::invokeMethod(IPCSearchWorker::Instance(), [] {}, Qt::BlockingQueuedConnection);
        const QString line = want.arg(record.NetProtocolSet);
        if (log.has(line)) {
            decided = true;
        } else if (!log.has(QStringLiteral("connect %1 err").arg(QString::fromStdString(s.address)))) {
            ADD_FAILURE() << "no line naming the camera being logged in to\n" << log.all().toStdString();
            decided = true;
        }
    }
    EXPECT_TRUE(decided) << "every login gave up before the announcement was taken";
    ASSERT_TRUE(stopStation());
}

INSTANTIATE_TEST_SUITE_P(
    FirstLogin, LoggingIn,
    ::testing::Values(LoginCase{"WhileTheCameraHoldsItsAnswer", {"--answer-delay", "600000"}, 0, KCS_CONNECTING},
                      LoginCase{"WhileItsClockIsSet", {"--fault", "set_datetime={\"delay_ms\":5000}"}, 1,
                               KCS_CONNECTED}),
    [](const ::testing::TestParamInfo<LoginCase> &i) { return std::string(i.param.name); });

} // namespace
