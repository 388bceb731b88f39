// A host on the LAN answers logins for any serial number, or refuses every
// one, and announces many of its own making at its address, at 100 and at
// 1000 a second, or a minute of them at addresses of their own where
// nothing answers: a camera
// plugged in meanwhile is tried at once and connected, a camera logged in
// before and pulled meanwhile is named as lost in its own line, the log
// keeps the day's earlier lines and gets no more for the made-up cameras
// than the latch lets through, the room Warning comes once, and the memory
// of cameras logged in to keeps the real ones and at most a few of the
// host's, those logged in before many were present at once.
#include "IPCDaemonWorker.h"
#include "announcements.h"
#include "IPCLoginMemory.h"
#include "KNetSdk.h"
#include "Logger.h"
#include "camera.h"
#include "log_files.h"
#include "station_fixture.h"
#include "zd_log_latch.h"

#include <QElapsedTimer>

#include <memory>

LOGGING_CATEGORY("main")

namespace {

using namespace ipctest;

const char *const kHost = "127.0.0.30";
const char *const kFresh = "127.0.0.31";
const char *const kPulled = "127.0.0.32";

struct HostCase
{
    const char *name;
    int rate;           // announcements a second
    int filledWith;     // serials logged in to, one an address, before the cameras come
    const char *prefix; // of the made-up serial numbers
    bool refuses;       // every login at the host
    int floodSeconds;   // announced whole; 0: until the pulled camera is named
    bool elsewhere;     // each at an address of its own where nothing answers
};

void PrintTo(const HostCase &c, std::ostream *os)
{
    *os << c.name;
}

class AnsweringHost : public StationTest, public ::testing::WithParamInterface<HostCase>
{
protected:
    static std::unique_ptr<Camera> camera(const char *address, const char *serial,
                                          const char *password = kDevPassword)
    {
        CameraSetup s;
        s.address = address;
        s.serial = serial;
        s.password = password;
        return std::make_unique<Camera>(s);
    }
    // Lines of the memory appender from `from` on that hold `text`.
    int countFrom(int from, const QString &text) const
    {
        return log.lines().mid(from).filter(text).size();
    }
};

TEST_P(AnsweringHost, ANewCameraIsTriedAtOnceAndTheLogAndTheMemoryStayBounded)
{
    // Announced for longer than the test needs; ended once the pulled camera
    // is named, unless the row announces a length of its own.
    const HostCase &c = GetParam();
    const int floodSeconds = c.floodSeconds > 0 ? c.floodSeconds : 150;
    // The station's bounds scaled down 256 times: a made-up camera's lines
    // written whole would fill them in a minute, pushing the earlier lines out.
    DayLog day(256);
    ASSERT_TRUE(day.ok());

    // The first command for the new camera is marked in the log, among the
    // lines of the attempts that start.
    CommandLog commands;
    std::atomic<bool> freshAsked{false};
    commands.onSent = [&](DaemonCommand cmd, const QVariant &serial, const QVariant &) {
        if (cmd == CMD_CONNECT && serial.toString() == QLatin1String("FRESH-0") && !freshAsked.exchange(true))
            LOG_INFO("(hosttest) the new camera's first connect command");
    };
    startStation();
    // As if the station had logged in to that many cameras before, each at
    // an address of its own: the memory is full.
    for (int i = 0; i < c.filledWith; ++i)
        IPCHelper::loggedIn(QStringLiteral("TAKEN-%1").arg(i),
                            QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255));
    const auto host = camera(kHost, "HOST-0", c.refuses ? "another password" : kDevPassword);
    const auto pulled = camera(kPulled, "PULLED-0");
    ASSERT_TRUE(host->ready());
    ASSERT_TRUE(pulled->ready());
    invokeSearch("doStartSrchTimer");
    if (!c.refuses) {
        ASSERT_TRUE(waitConnected("HOST-0", 60000)) << log.all().toStdString();
    }
    ASSERT_TRUE(waitConnected("PULLED-0", 60000)) << log.all().toStdString();
    const int before = log.lines().size();
    LOG_INFO("(hosttest) the flood begins");
    QElapsedTimer flooding;
    flooding.start();

    Announcements flood(c.elsewhere ? "" : kHost, c.prefix, c.rate, floodSeconds);
    ASSERT_TRUE(flood.started());
    // Under way: made-up cameras were tried (at the host's address, the
    // second after the first one's pace).
    const QString madeUpConnect = QStringLiteral("connect [%1-").arg(QLatin1String(c.prefix));
    const int underWay = 2;
    ASSERT_TRUE(waitUntil([&] { return countFrom(before, madeUpConnect) >= underWay; }, 60000))
        << log.all().toStdString();

    // A login a loaded machine lets time out is tried again at the camera's
    // next connect timer, 30 s on: room for a few.
    const auto fresh = camera(kFresh, "FRESH-0");
    ASSERT_TRUE(fresh->ready());
    ASSERT_TRUE(waitConnected("FRESH-0", 100000)) << log.all().toStdString();
    // Tried at once: behind no more than the attempt the host's address may
    // have under way and the one after it. (Beside a flood at silent
    // addresses the first attempt at a new address writes its lines by their
    // kind, as the flood's do: its connect line may be counted.)
    if (!c.elsewhere) {
        const int asked = log.indexOf(QStringLiteral("the new camera's first connect command"));
        const int tried = log.indexOf(QStringLiteral("connect [FRESH-0:"));
        ASSERT_GE(asked, 0);
        ASSERT_GT(tried, asked);
        EXPECT_LE(log.lines().mid(asked, tried - asked).filter(madeUpConnect).size(), 2) << log.all().toStdString();
    }

    pulled->stop(SIGKILL);
    const QString pulledLost = QStringLiteral("Warning (ischwk) %1 searched timeout").arg(QLatin1String(kPulled));
    ASSERT_TRUE(waitUntil([&] { return log.has(pulledLost); }, 120000)) << log.all().toStdString();
    if (c.floodSeconds > 0) {
        ASSERT_TRUE(flood.finished(2 * c.floodSeconds * 1000));
    }
    flood.stop();
    const qint64 floodMs = flooding.elapsed();
    // The camera that logged in at the host's address first keeps its rights.
    if (!c.refuses) {
        EXPECT_TRUE(IPCHelper::isKnownCamera(QStringLiteral("HOST-0")));
    }
    // Only a few of the host's serials are remembered: many are present there at once.
    int madeUpKnown = 0;
    for (int i = 0; i < c.rate * floodSeconds; ++i)
        madeUpKnown += IPCHelper::isKnownCamera(
            QStringLiteral("%1-%2").arg(QLatin1String(c.prefix)).arg(i, 6, 10, QLatin1Char('0')));
    EXPECT_LE(madeUpKnown, int(IPCLoginMemory::PerAddress));
    ASSERT_TRUE(stopStation());
    if (!c.refuses) {
        EXPECT_EQ(commands.count(CMD_DELETE_IPC, QStringLiteral("HOST-0")), 0) << log.all().toStdString();
    }

    EXPECT_EQ(log.count(pulledLost), 1) << log.all().toStdString();
    // The registry fills in seconds at 1000 a second, never at 100 (a
    // made-up camera is lost 20 s after its one announcement).
    EXPECT_EQ(log.count("cameras not logged in"), c.rate >= 1000 ? 1 : 0) << log.all().toStdString();

    const QStringList lines = day.lines();
    EXPECT_EQ(lines.filter(QLatin1String(DayLog::kEarlierLine)).size(), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("older lines")).isEmpty());
    int from = lines.size();
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QLatin1String("the flood begins")))
            from = i;
    qint64 bytes = 0;
    for (const QString &l : lines.mid(from))
        bytes += l.toUtf8().size() + 1;
    // What the latch lets through of a kind of line in that time: its first
    // few and a count line a period. A made-up camera's lines are of a few
    // kinds (its login, its session's end in both libraries, its loss), and
    // the host's address gets a login a period; a line is at most 200 bytes.
    const qint64 periods = floodMs / ZD_LOG_LATCH_PERIOD_MS + 1;
    const qint64 latchBytes = 8 * (ZD_LOG_LATCH_FIRST + periods) * 200;
    const qint64 serials = c.rate * floodMs / 1000;
    RecordProperty("flood_bytes_per_serial_x1000", int(bytes * 1000 / qMax<qint64>(1, serials)));
    EXPECT_LE(bytes, latchBytes) << bytes << " bytes for about " << serials << " made-up serial numbers\n"
                                 << lines.mid(from).join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Floods, AnsweringHost,
    ::testing::Values(HostCase{"HundredASecond", 100, 0, "HUNDRED", false, 0, false},
                      HostCase{"ThousandASecond", 1000, 0, "THOUSAND", false, 0, false},
                      HostCase{"AfterTheMemoryWasFilled", 1000, int(IPCLoginMemory::MaxSerials) + 1000, "AFTERFILL",
                               false, 0, false},
                      HostCase{"RefusingThousandASecond", 1000, 0, "REFUSED", true, 0, false},
                      HostCase{"SilentAddressesThousandASecond", 1000, 0, "SILENT", false, 60, true}),
    [](const ::testing::TestParamInfo<HostCase> &i) { return std::string(i.param.name); });

} // namespace
