// A line's one address where a host announces made-up serial numbers: the
// line's camera is pulled, the host announces at 20 and at 1000 a second
// there, and the next camera plugged in logs in within seconds under its
// own serial number while the announcements go on; no login made under a
// made-up serial number gets more of it than its device information. Where
// a camera answered and went silent, made-up serial numbers announced there
// get at most one attempt per pace.
#include "IPCConnectLanes.h"
#include "IPCEvent.h"
#include "announcements.h"
#include "camera.h"
#include "station_fixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ipctest;

constexpr unsigned kGetSystemInfo = 0x10101000;
constexpr unsigned kIrcutNight = 0x10241005;
// Plug-in to login of the line's next camera, made-up serials or not.
constexpr int kLoggedInWithinMs = 15000;

struct FloodCase
{
    const char *name;
    const char *address;
    int rate; // announcements a second
};

void PrintTo(const FloodCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineMadeUp : public StationTest
{
protected:
    std::unique_ptr<Camera> plugIn(const char *address, const char *serial, const std::string &record = {})
    {
        CameraSetup s;
        s.address = address;
        s.serial = serial;
        s.password = kDevPassword;
        if (!record.empty())
            s.extra = {"--record", record};
        return std::make_unique<Camera>(s);
    }
    static bool pulledSeen(const char *serial)
    {
        const IPCHelper::Device d = IPCHelper::getDevice(QString::fromLatin1(serial));
        return !d || !connected(d);
    }
    // Log lines of login attempts for serial numbers that begin so.
    int attempts(const QString &prefix) const { return log.count(QStringLiteral("(vkdvipl) connect [") + prefix); }

    QTemporaryDir m_dir;
};

class LineNextCamera : public LineMadeUp, public ::testing::WithParamInterface<FloodCase>
{
};

TEST_P(LineNextCamera, LogsInUnderItsOwnSerialWhileMadeUpOnesAreAnnouncedAtItsAddress)
{
    const FloodCase &c = GetParam();
    ASSERT_TRUE(m_dir.isValid());
    const std::string record = m_dir.path().toStdString() + "/next.jsonl";
    AppConfig::SyncSystemTime = 1; // every login kept sends the time
    auto first = plugIn(c.address, "LINE-FIRST");
    ASSERT_TRUE(first->ready());
    startStation();
    invokeSearch("doStartSrchTimer");
    ASSERT_TRUE(waitConnected(QStringLiteral("LINE-FIRST"), 60000)) << log.all().toStdString();

    // Pulled; the host announces made-up cameras at the line's address, and
    // their logins are tried there.
    first->stop(SIGKILL);
    first.reset();
    ASSERT_TRUE(waitUntil([] { return pulledSeen("LINE-FIRST"); }, 60000)) << log.all().toStdString();
    const QString prefix = QStringLiteral("MADEUP%1").arg(c.rate);
    Announcements flood(c.address, prefix.toLatin1().constData(), c.rate, 90);
    ASSERT_TRUE(flood.started());
    ASSERT_TRUE(waitUntil([&] { return attempts(prefix) > 0; }, 60000)) << log.all().toStdString();

    // The next camera: logged in within seconds, as itself.
    const auto next = plugIn(c.address, "LINE-NEXT", record);
    ASSERT_TRUE(next->ready());
    QElapsedTimer plugged;
    plugged.start();
    ASSERT_TRUE(waitConnected(QStringLiteral("LINE-NEXT"), 120000)) << log.all().toStdString();
    EXPECT_LT(plugged.elapsed(), kLoggedInWithinMs) << log.all().toStdString();
    EXPECT_FALSE(flood.finished(0)) << "the announcements ended before the camera logged in";

    // Made-up logins there go on reaching it; a test the window would run
    // under such a serial number reaches nobody.
    const QString reached = QStringLiteral("reached \"LINE-NEXT\": closed");
    ASSERT_TRUE(waitUntil([&] { return log.has(reached); }, 60000)) << log.all().toStdString();
    for (int i = 0; i < 3; ++i)
        emit IPCEvent::Instance()->sig_sendCommand2(
            CMD_TEST_IRCUT_NIGHT, QStringLiteral("%1-%2").arg(prefix).arg(i, 6, 10, QLatin1Char('0')), QVariant(),
            QVariant());
    flood.stop();
    EXPECT_TRUE(connected(IPCHelper::getDevice(QStringLiteral("LINE-NEXT"))));
    ASSERT_TRUE(stopStation());

    // Each session at the camera asked who it is first; the ones closed took
    // nothing more, and the only one served is its own.
    const auto sessions = requestsBySession(record);
    int closed = 0, served = 0;
    for (const auto &s : sessions) {
        SCOPED_TRACE(s.first);
        ASSERT_FALSE(s.second.empty());
        EXPECT_EQ(s.second.front(), kGetSystemInfo);
        (s.second.size() == 1 ? closed : served) += 1;
        for (unsigned cmd : s.second)
            EXPECT_NE(cmd, kIrcutNight);
    }
    EXPECT_GE(closed, 1);
    EXPECT_GE(served, 1);
    EXPECT_LE(served, log.count(QStringLiteral("connect [LINE-NEXT:"))) << log.all().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Floods, LineNextCamera,
                         ::testing::Values(FloodCase{"TwentyASecond", "127.0.0.44", 20},
                                           FloodCase{"AThousandASecond", "127.0.0.45", 1000}),
                         [](const ::testing::TestParamInfo<FloodCase> &i) { return std::string(i.param.name); });

// A camera logged in and pulled: nothing answers at its address any more,
// and made-up serial numbers announced there get at most one attempt per
// pace, whatever their logins end with.
TEST_F(LineMadeUp, MadeUpSerialsWhereACameraAnsweredAndWentSilentArePaced)
{
    const char *const address = "127.0.0.46";
    auto camera = plugIn(address, "SILENT-0");
    ASSERT_TRUE(camera->ready());
    startStation();
    invokeSearch("doStartSrchTimer");
    ASSERT_TRUE(waitConnected(QStringLiteral("SILENT-0"), 60000)) << log.all().toStdString();
    camera->stop(SIGKILL);
    camera.reset();
    ASSERT_TRUE(waitUntil([] { return pulledSeen("SILENT-0"); }, 60000)) << log.all().toStdString();

    const QString prefix = QStringLiteral("QUIET");
    Announcements flood(address, "QUIET", 20, 90);
    ASSERT_TRUE(flood.started());
    ASSERT_TRUE(waitUntil([&] { return attempts(prefix) > 0; }, 60000)) << log.all().toStdString();
    // From the first attempt on, for three paces and a half.
    QElapsedTimer watched;
    watched.start();
    const int before = attempts(prefix);
    constexpr int kPaces = 3;
    waitUntil([] { return false; }, kPaces * IPCConnectLanes::PaceMs + IPCConnectLanes::PaceMs / 2);
    const int made = attempts(prefix) - before;
    const qint64 over = watched.elapsed();
    EXPECT_FALSE(flood.finished(0));
    flood.stop();
    ASSERT_TRUE(stopStation());
    EXPECT_LE(made, int(over / IPCConnectLanes::PaceMs)) << made << " attempts in " << over << " ms\n"
                                                         << log.all().toStdString();
    EXPECT_GE(made, 1) << log.all().toStdString();
}

} // namespace
