// A host on the LAN announces cameras of its own making, more than the
// registry keeps: the registry stays at its bound, the made-up cameras silent
// longest go, and a real camera plugged in meanwhile is listed and connected
// as soon as when the bound is never reached.
#include "IPCDaemonWorker.h"
#include "KNetSdk.h"
#include "camera.h"
#include "station_fixture.h"

#include <QElapsedTimer>
#include <functional>

namespace {

using namespace ipctest;

struct BoundCase
{
    const char *name;
    int answers; // made-up cameras, half before the real one is plugged in
    bool beyond;
};

void PrintTo(const BoundCase &c, std::ostream *os)
{
    *os << c.name;
}

// Milliseconds from the last announcement taken to the real camera's login,
// of the run that stays within the bound; -1 until it ran.
qint64 g_withinBoundMs = -1;

class RegistryBound : public StationTest, public ::testing::WithParamInterface<BoundCase>
{
protected:
    // Announces made-up cameras [from, to) as the SDK reports them, in
    // parts; between parts the GUI thread's events run (the connection
    // commands go out there) and `between` looks on.
    void announce(int from, int to, const std::function<void()> &between)
    {
        for (int i = from; i < to; ++i) {
            emit KNetSdk::Instance()->sig_deviceSrched(madeUpCamera("ROOM", i, "127.202"));
            if (i % 250 == 249 || i == to - 1) {
                QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer",
                                          Qt::BlockingQueuedConnection);
                QCoreApplication::processEvents();
                between();
            }
        }
    }
};

TEST_P(RegistryBound, TheRegistryStaysAtItsBoundAndARealCameraIsConnectedNoLater)
{
    const BoundCase &c = GetParam();
    CommandLog commands;
    AppConfig::ReconnectInterval = 1;
    startStation();
    // The search thread takes answers once it runs: none of the flood is lost.
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer", Qt::BlockingQueuedConnection);
    int most = 0;
    QElapsedTimer sincePlugged;
    qint64 connectMs = -1;
    auto look = [&] {
        most = qMax(most, IPCHelper::getDevices().size());
        if (connectMs < 0 && sincePlugged.isValid() && connected(IPCHelper::getDevice("ROOM-REAL")))
            connectMs = sincePlugged.elapsed();
    };
    announce(0, c.answers / 2, look);

    CameraSetup s;
    s.address = "127.0.0.9";
    s.serial = "ROOM-REAL";
    s.password = kDevPassword;
    Camera real(s);
    ASSERT_TRUE(real.ready());
    sincePlugged.start();
    announce(c.answers / 2, c.answers, look);
    const qint64 takenMs = sincePlugged.elapsed();
    ASSERT_TRUE(waitUntil([&] { return look(), connectMs >= 0; }, 60000)) << log.all().toStdString();
    // After the last announcement was taken: the flood's own pace on this
    // thread is not the registry's.
    const qint64 lagMs = qMax<qint64>(0, connectMs - takenMs);

    EXPECT_LE(most, int(KSEARCH_MAX_CAMERAS));
    const int left = IPCHelper::getDevices().size();
    if (c.beyond) {
        EXPECT_EQ(left, int(KSEARCH_MAX_CAMERAS));
        EXPECT_EQ(log.count("cameras not logged in"), 1) << log.all().toStdString();
        // The made-up cameras silent longest went first. One whose login was
        // under way at its turn was passed over, as a camera logging in keeps
        // its room: where nothing answers, that lasts the login's time-out,
        // as long as the whole flood may take. Each kept is such a one.
        int kept = 0;
        for (int i = 0; i < c.answers / 2; ++i) {
            const QString serial = kTextString(madeUpCamera("ROOM", i, "127.202").SerialNo);
            if (!IPCHelper::getDevice(serial))
                continue;
            ++kept;
            EXPECT_TRUE(log.has(QStringLiteral("connect [%1:").arg(serial))) << serial.toStdString();
        }
        EXPECT_LT(kept, c.answers / 2);
        EXPECT_TRUE(IPCHelper::getDevice(kTextString(madeUpCamera("ROOM", c.answers - 1, "127.202").SerialNo)));
    } else {
        EXPECT_LE(left, c.answers + 1);
        EXPECT_EQ(log.count("cameras not logged in"), 0);
    }
    EXPECT_EQ(commands.count(CMD_DELETE_IPC, QStringLiteral("ROOM-REAL")), 0);

    // No later than without the bound, give or take a loaded machine's pace.
    if (!c.beyond)
        g_withinBoundMs = lagMs;
    else if (g_withinBoundMs >= 0)
        EXPECT_LE(lagMs, g_withinBoundMs + 5000) << "within the bound: " << g_withinBoundMs << " ms";
    RecordProperty("connect_ms", int(connectMs));
    RecordProperty("lag_ms", int(lagMs));
    ASSERT_TRUE(stopStation());
}

INSTANTIATE_TEST_SUITE_P(Floods, RegistryBound,
                         ::testing::Values(BoundCase{"WithinTheBound", KSEARCH_MAX_CAMERAS / 2, false},
                                           BoundCase{"BeyondTheBound", 3 * KSEARCH_MAX_CAMERAS, true}),
                         [](const ::testing::TestParamInfo<BoundCase> &i) { return std::string(i.param.name); });

} // namespace
