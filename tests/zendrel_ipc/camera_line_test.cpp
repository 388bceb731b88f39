// A line at one address: test cameras of distinct serial numbers plugged in
// one after another at the one default address, each held a few seconds and
// pulled, the next plugged in a moment later, some given a command as a test
// session does. Each is tried at once and connected, and each loss is named
// in a line of its own; the line's current camera, beside a host that
// announces made-up cameras elsewhere at 1000 and 5000 a second, keeps its
// session and its loss is named.
#include "IPCDaemonWorker.h"
#include "announcements.h"
#include "camera.h"
#include "station_fixture.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <fstream>
#include <memory>

namespace {

using namespace ipctest;

const char *const kLine = "127.0.0.40";
const char *const kFloodHost = "127.0.0.30";
// A line camera's plug-in to the station's first attempt for it: normally
// well under a second; a camera held back to its connect timer waits 30 s.
constexpr int kFirstRequestMs = 15000;
constexpr int kHoldMs = 2000; // the line's rhythm, not a wait for a result
constexpr int kGapMs = 500;

struct LineCase
{
    const char *name;
    int cameras;
    int floodRate; // a second, while the last camera is on the line; 0: none
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

int recordedLines(const std::string &path)
{
    std::ifstream f(path);
    std::string line;
    int n = 0;
    while (std::getline(f, line))
        ++n;
    return n;
}

class CameraLine : public StationTest, public ::testing::WithParamInterface<LineCase>
{
protected:
    std::unique_ptr<Camera> plugIn(int i)
    {
        CameraSetup s;
        s.address = kLine;
        s.serial = serialOf(i).toStdString();
        s.password = kDevPassword;
        s.extra = {"--record", recordPath(i)};
        return std::make_unique<Camera>(s);
    }
    static QString serialOf(int i) { return QStringLiteral("LINE-%1").arg(i, 2, 10, QLatin1Char('0')); }
    std::string recordPath(int i) const { return m_dir.path().toStdString() + "/" + std::to_string(i) + ".jsonl"; }
    // The line's rhythm: the camera stays plugged in that long.
    static void hold(int ms)
    {
        waitUntil([] { return false; }, ms);
    }

    QTemporaryDir m_dir;
};

TEST_P(CameraLine, EachCameraIsTriedAtOnceAndItsLossNamed)
{
    const LineCase &c = GetParam();
    ASSERT_TRUE(m_dir.isValid());
    CommandLog commands;
    startStation();
    invokeSearch("doStartSrchTimer");
    const QString lost = QStringLiteral("Warning (ischwk) %1 searched timeout").arg(QLatin1String(kLine));
    for (int i = 0; i < c.cameras; ++i) {
        SCOPED_TRACE(serialOf(i).toStdString());
        const bool last = i == c.cameras - 1;
        const auto camera = plugIn(i);
        ASSERT_TRUE(camera->ready());
        QElapsedTimer plugged;
        plugged.start();
        // The station's first attempt for it.
        const QString attempt = QStringLiteral("connect [%1:").arg(serialOf(i));
        ASSERT_TRUE(waitUntil([&] { return log.has(attempt); }, 60000)) << log.all().toStdString();
        EXPECT_LT(plugged.elapsed(), kFirstRequestMs) << log.all().toStdString();
        ASSERT_TRUE(waitConnected(serialOf(i), 60000)) << log.all().toStdString();
        const IPCHelper::Device device = IPCHelper::getDevice(serialOf(i));
        if (i % 5 == 4) {
            // A command of a test session reaches this camera.
            const int before = recordedLines(recordPath(i));
            emit IPCEvent::Instance()->sig_sendCommand2(CMD_SYNC_TIME, serialOf(i), QVariant(), QVariant());
            EXPECT_TRUE(waitUntil([&] { return recordedLines(recordPath(i)) > before; }, 30000));
        }
        if (last && c.floodRate > 0) {
            Announcements flood(kFloodHost, "LINEFLOOD", c.floodRate, 30);
            ASSERT_TRUE(flood.started());
            // Room is made among the made-up cameras; meanwhile and for as
            // long again the camera keeps its session.
            QElapsedTimer flooding;
            flooding.start();
            bool kept = true;
            const auto keeps = [&] {
                kept = kept && IPCHelper::getDevice(serialOf(i)) == device && connected(device);
                return !kept;
            };
            waitUntil([&] { return keeps() || log.has(QStringLiteral("cameras not logged in")); }, 60000);
            EXPECT_TRUE(log.has(QStringLiteral("cameras not logged in"))) << log.all().toStdString();
            waitUntil(keeps, flooding.elapsed());
            EXPECT_TRUE(kept) << log.all().toStdString();
            EXPECT_EQ(commands.count(CMD_DELETE_IPC, serialOf(i)), 0);
            // Pulled during the flood: named.
            camera->stop(SIGKILL);
            EXPECT_TRUE(waitUntil([&] { return log.count(lost) >= c.cameras; }, 120000)) << log.all().toStdString();
            break;
        }
        hold(kHoldMs);
        camera->stop(SIGKILL);
        hold(kGapMs);
    }
    // Each loss in a line of its own.
    EXPECT_TRUE(waitUntil([&] { return log.count(lost) >= c.cameras; }, 120000)) << log.all().toStdString();
    ASSERT_TRUE(stopStation());
    EXPECT_EQ(log.count(lost), c.cameras) << log.all().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Lines, CameraLine,
                         ::testing::Values(LineCase{"TwentyCameras", 20, 0},
                                           LineCase{"SixthBesideAThousandASecond", 6, 1000},
                                           LineCase{"SixthBesideFiveThousandASecond", 6, 5000}),
                         [](const ::testing::TestParamInfo<LineCase> &i) { return std::string(i.param.name); });

} // namespace
