// A line's one address where a host announces made-up serial numbers: the
// line's camera is pulled, the host announces at 20 and at 1000 a second
// there, and the next camera plugged in logs in within seconds under its
// own serial number while the announcements go on; no login made under a
// made-up serial number gets more of it than its device information. Where
// a camera answered and went silent, made-up serial numbers announced there
// get at most one attempt per pace. The line's camera logged in while
// made-up serial numbers need room keeps its one session, and once pulled
// its loss is named once.
#include "IPCConnectLanes.h"
#include "IPCEvent.h"
#include "IPCLoginMemory.h"
#include "announcements.h"
#include "camera.h"
#include "command_results.h"
#include "station_fixture.h"
#include "zd_log_latch.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>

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
// A line camera's test run and more: it keeps its session that long.
constexpr int kKeptMs = 60000;
// A camera pulled is named within the loss time: silent that long, seen
// by a search pass (the timer's), with a loaded machine's lag.
constexpr int kNamedWithinMs = IPCSearchWorker::LostAfterMs + 3 * IPCSearchWorker::SearchIntervalMs;

// The latch's periods stand still while it lives, so that a latch closed
// stays closed however slow the machine: a line latched in error is missed.
class HeldLatchClock
{
public:
    HeldLatchClock()
    {
        s_tick = zd_tick_ms();
        zd_log_latch_set_clock([] { return s_tick; });
    }
    ~HeldLatchClock() { zd_log_latch_set_clock(nullptr); }

private:
    static uint64_t s_tick;
};
uint64_t HeldLatchClock::s_tick = 0;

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
    std::unique_ptr<Camera> plugIn(const char *address, const char *serial, const std::string &record = {},
                                   int announceMs = 200)
    {
        CameraSetup s;
        s.address = address;
        s.serial = serial;
        s.password = kDevPassword;
        s.announceMs = announceMs;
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

struct BesideCase
{
    const char *name;
    const char *address;
    int atAddress; // made-up serial numbers announced at the line's address, a second
    int elsewhere; // and at silent addresses elsewhere on the LAN
};

void PrintTo(const BesideCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineCameraBeside : public LineMadeUp, public ::testing::WithParamInterface<BesideCase>
{
};

// The line's camera logs in while made-up serial numbers are announced at
// its address and the registry makes room for new ones all the time: it
// counts as made up there, yet it is the camera at its address, keeps its
// one session and a test runs on it.
TEST_P(LineCameraBeside, KeepsItsOneSessionWhileMadeUpSerialsNeedRoom)
{
    const BesideCase &c = GetParam();
    ASSERT_TRUE(m_dir.isValid());
    const std::string record = m_dir.path().toStdString() + "/kept.jsonl";
    AppConfig::SyncSystemTime = 1; // every login kept sends the time
    ResultSerials results;
    startStation();
    invokeSearch("doStartSrchTimer");
    const QString prefix = QStringLiteral("BESIDE%1").arg(c.atAddress);
    Announcements there(c.address, prefix.toLatin1().constData(), c.atAddress, 600);
    ASSERT_TRUE(there.started());
    std::unique_ptr<Announcements> elsewhere;
    if (c.elsewhere > 0)
        elsewhere = std::make_unique<Announcements>("", "ELSEWHERE", c.elsewhere, 600, 250);
    // Room is made among them, and serial numbers crowd the line's address.
    ASSERT_TRUE(waitUntil(
        [&] {
            return log.has(QStringLiteral("cameras not logged in")) &&
                   IPCHelper::logins().crowded(QLatin1String(c.address));
        },
        60000))
        << log.all().toStdString();

    const QString serial = QStringLiteral("LINE-KEPT");
    // As a camera on a line announces itself: thousands of new serial
    // numbers come between its answers.
    const auto camera = plugIn(c.address, "LINE-KEPT", record, 2000);
    ASSERT_TRUE(camera->ready());
    // A loaded sanitizer build may take minutes to reach its login beside
    // thousands of logins tried at the silent addresses.
    ASSERT_TRUE(waitConnected(serial, 240000)) << log.all().toStdString();
    EXPECT_FALSE(IPCHelper::isKnownCamera(serial)) << "remembered: it did not count as made up";
    const IPCHelper::Device device = IPCHelper::getDevice(serial);
    const auto lostIt = [&] { return IPCHelper::getDevice(serial) != device || !connected(device); };
    QElapsedTimer held;
    held.start();
    EXPECT_FALSE(waitUntil(lostIt, kKeptMs)) << "after " << held.elapsed() << " ms\n" << log.all().toStdString();

    // A test run on it.
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_TEST_IRCUT_NIGHT, serial, QVariant(), QVariant());
    const QString done = serial + QLatin1Char(' ') + QObject::tr("Please Confirm The IRCut Night Test");
    EXPECT_TRUE(waitUntil([&] { return results.has(done); }, 30000)) << log.all().toStdString();
    EXPECT_FALSE(lostIt());
    EXPECT_FALSE(there.finished(0)) << "the announcements ended before the test ran";
    EXPECT_EQ(log.count(QStringLiteral("disconnect [LINE-KEPT:")), 0) << log.all().toStdString();
    there.stop();
    elsewhere.reset();
    ASSERT_TRUE(stopStation());

    // One session served, the test's among its requests; those closed (the
    // made-up serials' logins reaching it) took nothing but its device
    // information.
    int served = 0;
    for (const auto &s : requestsBySession(record)) {
        if (s.second.size() == 1)
            continue;
        ++served;
        EXPECT_NE(std::find(s.second.begin(), s.second.end(), kIrcutNight), s.second.end());
    }
    EXPECT_EQ(served, 1) << log.all().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Floods, LineCameraBeside,
    ::testing::Values(BesideCase{"FiveThousandASecondAtItsAddress", "127.0.0.47", 5000, 0},
                      BesideCase{"TwentyThereAndFiveThousandElsewhere", "127.0.0.48", 20, 5000}),
    [](const ::testing::TestParamInfo<BesideCase> &i) { return std::string(i.param.name); });

// A line camera logged in while made-up serial numbers are announced at its
// address is pulled: its loss is named in a line of its own, once, within
// the loss time, although their lines closed the latch of its kind.
TEST_F(LineMadeUp, APulledCameraIsNamedLostOnceWhileMadeUpSerialsAreAnnouncedAtItsAddress)
{
    const char *const address = "127.0.0.49";
    startStation();
    invokeSearch("doStartSrchTimer");
    Announcements flood(address, "PULLED", 1000, 600);
    ASSERT_TRUE(flood.started());
    ASSERT_TRUE(waitUntil([&] { return IPCHelper::logins().crowded(QLatin1String(address)); }, 60000))
        << log.all().toStdString();
    auto camera = plugIn(address, "LINE-PULLED");
    ASSERT_TRUE(camera->ready());
    const QString serial = QStringLiteral("LINE-PULLED");
    ASSERT_TRUE(waitConnected(serial, 120000)) << log.all().toStdString();
    EXPECT_FALSE(IPCHelper::isKnownCamera(serial)) << "remembered: it did not count as made up";

    const HeldLatchClock stillLatch;
    for (int i = 0; i <= ZD_LOG_LATCH_FIRST; ++i)
        zd_log_latch_kind("(ischwk) searched timeout", [](const char *, const void *, unsigned long long) {});
    const QString lost = QStringLiteral("Warning (ischwk) %1 searched timeout").arg(QLatin1String(address));
    const int before = log.count(lost);
    camera->stop(SIGKILL);
    QElapsedTimer pulled;
    pulled.start();
    const bool named = waitUntil([&] { return log.count(lost) > before; }, kNamedWithinMs);
    const qint64 namedMs = pulled.elapsed();
    // Dropped with its line: nothing is left to name again.
    const bool dropped = waitUntil([&] { return !IPCHelper::getDevice(serial); }, 10000);
    EXPECT_FALSE(flood.finished(0)) << "the announcements ended before the camera was named";
    flood.stop();
    ASSERT_TRUE(stopStation());
    EXPECT_TRUE(named) << namedMs << " ms\n" << log.all().toStdString();
    EXPECT_TRUE(dropped);
    EXPECT_EQ(log.count(lost) - before, 1) << log.all().toStdString();
}

} // namespace
