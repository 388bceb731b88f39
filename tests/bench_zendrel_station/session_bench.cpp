// The station's own time per tested camera, over an operator's automatic
// session on a farm of N test cameras (a benchmark, not a test): with a plan
// whose step delays add up to D, for each camera in turn
//   overhead  = time from its "Open Video Stream" line to its "Automated
//               testing ends!" line, minus D;
//   hand-over = time from its unplugging (SIGTERM to its testcam, once the
//               plan has ended) to the next camera's first log line;
// and p50 and max of both over the cameras.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_station_session [cameras=32]
//
// Runs as root (the farm's network namespace). The station is the suite's:
// the program's workers, SDK, search and window full screen, driven through
// its widgets; the farm and the working folder are this program's own.
#include "bench_station.h"
#include "station_fixture.h"

#include "AppConfig.h"

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>

#include <map>
#include <thread>

namespace {

int g_cameras = 32;
std::unique_ptr<farm::CameraFarm> g_farm;

using stationbench::nowMs;

// Stamps each line of the window's test log with the moment it is shown:
// rows reach the log table synchronously from the window's own log slot.
class LogClock : public QObject
{
public:
    explicit LogClock(FrmZendrel &window, QAbstractItemModel *logModel) : m_window(window)
    {
        connect(logModel, &QAbstractItemModel::rowsInserted, this, [this] { stamp(); });
    }

    // When the camera's log first showed text; negative while it has not.
    double at(const QString &serial, const QString &text) const
    {
        for (const Line &l : m_lines)
            if (l.serial == serial && l.text == text)
                return l.ms;
        return -1;
    }
    // When the camera's log first showed a line ending so; negative while not.
    double atEnding(const QString &serial, const QString &tail) const
    {
        for (const Line &l : m_lines)
            if (l.serial == serial && l.text.endsWith(tail))
                return l.ms;
        return -1;
    }
    // When the camera's first line was shown; negative while none was.
    double first(const QString &serial) const
    {
        for (const Line &l : m_lines)
            if (l.serial == serial)
                return l.ms;
        return -1;
    }

    // Runs the event loop until pred holds, at most ms; no polling: every
    // log line wakes it, and so does a check every 50 ms.
    bool waitFor(const std::function<bool()> &pred, int ms)
    {
        if (pred())
            return true;
        QEventLoop loop;
        QTimer deadline, tick;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(&tick, &QTimer::timeout, &loop, [&] {
            if (pred())
                loop.quit();
        });
        m_wake = [&] {
            if (pred())
                loop.quit();
        };
        deadline.start(ms);
        tick.start(50);
        loop.exec();
        m_wake = nullptr;
        return pred();
    }

private:
    struct Line
    {
        QString serial, text;
        double ms;
    };

    // The window keeps the current camera's rows; a history redraw inserts
    // rows too, but adds none to them.
    void stamp()
    {
        const double t = nowMs();
        const QString serial = FrmZendrelProbe::logSerial(m_window);
        const QVector<QPair<int, QString>> rows = FrmZendrelProbe::logRows(m_window);
        if (serial != m_serial) {
            m_serial = serial;
            m_seen = 0;
        }
        for (; m_seen < rows.size(); ++m_seen)
            m_lines.push_back(Line{serial, rows[m_seen].second, t});
        if (m_wake)
            m_wake();
    }

    FrmZendrel &m_window;
    QString m_serial;
    int m_seen = 0;
    std::vector<Line> m_lines;
    std::function<void()> m_wake;
};

using namespace stationtest;

class SessionBench : public StationTest
{
};

// Steps of 1 s each: verdicts the test camera gives at once, so the delays
// alone pace the plan.
const QVector<AutoTestItem> kPlan = {AutoTestItem{LouderSpeakerTest, 1}, AutoTestItem{MicTest, 1},
                                     AutoTestItem{IRCutNightTest, 1}, AutoTestItem{IRCutDayTest, 1}};

TEST_F(SessionBench, OverheadAndHandOverPerTestedCamera)
{
    double planMs = 0;
    for (const AutoTestItem &s : kPlan)
        planMs += s.delay * 1000.0;
    setAutoPreview(true);
    usePlan(kPlan);
    ASSERT_TRUE(allConnected()) << "every camera logs in";
    LogClock clock(*window, child<QTableWidget>("tableWidgetLog")->model());
    const std::string load0 = stationbench::loadAverage();
    ASSERT_TRUE(click("btnExecute"));

    const QString ends = QStringLiteral("Automated testing ends!");
    const QString opens = QStringLiteral("Open Video Stream");
    const QString given = QStringLiteral(", Ready To Test Next Device");
    std::vector<double> overhead, handOver, toExit, toLossLine, toNext;
    for (int i = 0; i < g_cameras; ++i) {
        const QString serial = QString::fromStdString(cameraFarm().camera(size_t(i)).serial);
        ASSERT_TRUE(clock.waitFor([&] { return clock.at(serial, ends) >= 0; }, 120000))
            << serial.toStdString() << " ends its plan: " << logTexts().join('\n').toStdString();
        ASSERT_GE(clock.at(serial, opens), 0) << serial.toStdString();
        overhead.push_back(clock.at(serial, ends) - clock.at(serial, opens) - planMs);

        // Unplugged on a thread of its own: the farm waits for the process
        // to end, the window's events go on meanwhile.
        const double lost = nowMs();
        bool clean = false;
        double ended = 0;
        std::thread unplug([&] {
            clean = cameraFarm().unplug(size_t(i), SIGTERM);
            ended = nowMs();
        });
        bool next = true;
        if (i + 1 < g_cameras) {
            const QString nextSerial = QString::fromStdString(cameraFarm().camera(size_t(i + 1)).serial);
            next = clock.waitFor([&] { return clock.first(nextSerial) >= 0; }, 120000);
            if (next) {
                handOver.push_back(clock.first(nextSerial) - lost);
                toLossLine.push_back(clock.atEnding(serial, given) - lost);
                toNext.push_back(clock.first(nextSerial) - clock.atEnding(serial, given));
            }
        }
        unplug.join();
        toExit.push_back(ended - lost);
        ASSERT_TRUE(clean) << serial.toStdString() << " ended cleanly";
        ASSERT_TRUE(next) << "the camera after " << serial.toStdString() << " starts: "
                          << logTexts().join('\n').toStdString();
    }
    ASSERT_TRUE(click("btnExecute"));

    printf("station session over %d cameras, plan of %zu steps, D = %.0f ms (load before %s, after %s)\n", g_cameras,
           size_t(kPlan.size()), planMs, load0.c_str(), stationbench::loadAverage().c_str());
    printf("  %-62s %8s %8s\n", "", "p50 ms", "max ms");
    printf("  %-62s %8.0f %8.0f\n", "\"Open Video Stream\" to \"Automated testing ends!\", minus D",
           stationbench::percentile(overhead, 0.5), stationbench::percentile(overhead, 1));
    printf("  %-62s %8.0f %8.0f\n", "unplugging (SIGTERM) to the next camera's first line",
           stationbench::percentile(handOver, 0.5), stationbench::percentile(handOver, 1));
    printf("  %-62s %8.0f %8.0f\n", "  of which: SIGTERM to the testcam process ended", stationbench::percentile(toExit, 0.5),
           stationbench::percentile(toExit, 1));
    printf("  %-62s %8.0f %8.0f\n", "  SIGTERM to the lost camera's \"..., Ready To Test Next Device\"",
           stationbench::percentile(toLossLine, 0.5), stationbench::percentile(toLossLine, 1));
    printf("  %-62s %8.0f %8.0f\n", "  that line to the next camera's first line", stationbench::percentile(toNext, 0.5),
           stationbench::percentile(toNext, 1));
    printf("result cameras=%d plan_ms=%.0f overhead_p50=%.0f overhead_max=%.0f handover_p50=%.0f handover_max=%.0f\n",
           g_cameras, planMs, stationbench::percentile(overhead, 0.5), stationbench::percentile(overhead, 1),
           stationbench::percentile(handOver, 0.5), stationbench::percentile(handOver, 1));
    fflush(stdout);
}

} // namespace

namespace stationtest {

farm::CameraFarm &cameraFarm()
{
    return *g_farm;
}

std::string workFolder()
{
    return stationbench::workFolder();
}

} // namespace stationtest

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (argc > 1)
        g_cameras = atoi(argv[1]);
    if (g_cameras < 2 || g_cameras > 200) {
        fprintf(stderr, "usage: bench_station_session [cameras 2..200]\n");
        return 2;
    }
    // Before any thread: the namespace is the process's own.
    g_farm = stationbench::startFarm(g_cameras, stationtest::farmCamera);
    if (!g_farm)
        return 1;
    int rc;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    g_farm.reset();
    return rc;
}
