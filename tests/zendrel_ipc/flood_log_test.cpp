// A host on the LAN announces 60,000 cameras of its own making, each with a
// serial number of its own, at addresses where nothing answers: the station
// takes them all, drops them again, and its log file gets a few hundred
// lines, so that what the day's file held before is still there.
#include "IPCDaemonWorker.h"
#include "KNetSdk.h"
#include "log_files.h"
#include "station_fixture.h"
#include "zd_log_latch.h"

namespace {

using namespace ipctest;

class FloodLog : public StationTest
{
};

TEST_F(FloodLog, SixtyThousandMadeUpCamerasWriteAFewHundredLinesAndKeepTheDaysEarlierOnes)
{
    constexpr int kAnswers = 60000;
    // The station's bounds scaled down 64 times: a line per answer and kind
    // would fill them many times over, pushing the earlier lines out.
    DayLog day(64);
    ASSERT_TRUE(day.ok());

    startStation();
    // As the SDK reports them, queued to the search thread; in parts, so
    // that the queues hold no more than a part.
    for (int i = 0; i < kAnswers; ++i) {
        // No channel: a count the device layer refuses.
        emit KNetSdk::Instance()->sig_deviceSrched(madeUpCamera("FAKE", i, "127.200", 0));
        if (i % 1000 == 999) {
            ASSERT_TRUE(QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStopSrchTimer",
                                                  Qt::BlockingQueuedConnection));
            // The connection commands go out on this thread.
            QCoreApplication::processEvents();
        }
    }
    // None answers again: one pass drops every one still registered.
    invokeSearch("doLanSearchOnce");
    ASSERT_TRUE(waitUntil([] { return IPCHelper::getDevices().isEmpty(); }, 60000));
    ASSERT_TRUE(stopStation());

    const QStringList lines = day.lines();
    EXPECT_TRUE(lines.filter(QLatin1String(DayLog::kEarlierLine)).size() == 1)
        << lines.mid(0, 20).join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("older lines")).isEmpty());
    // The first few of each kind were written, the rest counted: one line
    // per answer and kind would be 60,000.
    // "not find" is written only when a command overtakes its camera's
    // removal, which a loaded machine may never do: bounded, not required.
    // A camera whose login is under way when it goes is named: no more of
    // those than logins run at once.
    const int loggingIn = IPCDaemonWorker::MaxThreads + IPCDaemonWorker::MaxProbeThreads;
    const struct {
        const char *kind;
        bool always;
        int named;
    } kinds[] = {{"searched timeout", true, loggingIn}, {"channelCount:0", true, 0}, {"not find", false, 0}};
    for (const auto &k : kinds) {
        const int n = lines.filter(QLatin1String(k.kind)).size();
        if (k.always) {
            EXPECT_GE(n, 1) << k.kind;
        }
        EXPECT_LE(n, ZD_LOG_LATCH_FIRST + 10 + k.named) << k.kind;
    }
    // Most of the rest are the connection attempts, as many as the
    // addresses' back-off lets through, not one per answer.
    EXPECT_LT(lines.size(), 1000) << lines.mid(0, 1000).join(QLatin1Char('\n')).toStdString();
}

} // namespace
