// One Wi-Fi test and one SD card format at a time, against test cameras and
// the real set-up worker: what refuses a second one, and what frees the flag.
#include "engine_fixture.h"

#include <QLineEdit>
#include <QSignalSpy>

namespace {

using namespace enginetest;

const char *const kBusyWifi = "1 The Wifi Signal Is Being Tested, Please Wait A Minute";
const char *const kBusyFormat = "1 TF Card Is Formatting, Please Wait A Minute";
const char *const kFormatted = "0 TF Card Format Finished";
// The camera answers the Wi-Fi query this late: longer than a 1 s step.
const char *const kSlowWifi = R"({"commands":{"get_wifi_strength":{"delay_ms":3000}}})";

// The format progress the set-up worker reports. The worker emits on its own
// thread and may still do so after a test has ended (its last request runs
// on), so the values are taken on this thread by a receiver that goes with
// the test, never by a spy the worker calls directly.
struct ProgressSeen {
    QObject receiver;
    QList<int> values;
    ProgressSeen()
    {
        QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_formatTFCardProgress, &receiver,
                         [this](int p) { values << p; }, Qt::QueuedConnection);
    }
};

class BusyFlags : public EngineTest
{
protected:
    void clickWifiTest() { FrmZendrelProbe::primaryButtons(*window)[WifiSignalTest]->click(); }
    std::atomic<bool> &wifiTesting() { return FrmZendrelProbe::isWifiTesting(*window); }
    std::atomic<bool> &formatting() { return FrmZendrelProbe::isFormatting(*window); }
    int countSent(const QString &name) const { return sent.names().count(name); }
    int countLog(const QString &row) const { return testLog().count(row); }
    // The SD format request as a plan step (the format button sends the same).
    void requestFormat()
    {
        usePlan({AutoTestItem{TFCardFormat, 0}}, QStringLiteral("format"));
        window->slot_startAutoTest();
        ASSERT_TRUE(waitUntil([&] { return !FrmZendrelProbe::autoTestTimer(*window)->isActive(); }));
    }
    // True once a call posted after the window's own queued slots has run.
    bool windowCaughtUp()
    {
        bool handled = false;
        QMetaObject::invokeMethod(window.get(), [&handled] { handled = true; }, Qt::QueuedConnection);
        return waitUntil([&] { return handled; });
    }
};

TEST_F(BusyFlags, ASecondWifiStepWhileTheFirstRunsOnlySaysSo)
{
    FrmZendrel *w = makeWindow();
    const IPCHelper::Device camera = startCamera("127.0.0.2", "WIFI-1", kSlowWifi);
    ASSERT_TRUE(camera);
    setCurrentDevice(camera);
    AppConfig::TestItemMatrix[0][WifiSignalTest] = true;
    usePlan({AutoTestItem{WifiSignalTest, 1}, AutoTestItem{WifiSignalTest, 1}});
    sent.clear();
    w->slot_startAutoTest();
    ASSERT_TRUE(waitForLog("0 Automated testing ends!", 20000)) << testLog().join("\n").toStdString();
    EXPECT_EQ(countSent(QStringLiteral("WIFI %1").arg(AppConfig::WifiThreshold.Signal)), 1)
        << sent.names().join(", ").toStdString();
    EXPECT_EQ(countLog(kBusyWifi), 1) << testLog().join("\n").toStdString();
    // The one test ends with its result and frees the flag.
    ASSERT_TRUE(waitUntil([&] {
        for (const QString &row : testLog())
            if (row.contains("WIFI Signal Test"))
                return true;
        return false;
    }));
    EXPECT_TRUE(waitUntil([&] { return !wifiTesting(); }));
}

TEST_F(BusyFlags, AWifiTestOfAnUnregisteredCameraFreesTheFlag)
{
    makeWindow();
    setCurrentDevice(unregisteredDevice("GHOST-1"));
    clickWifiTest();
    EXPECT_TRUE(wifiTesting());
    // The worker finds no camera and still reports the end.
    ASSERT_TRUE(waitUntil([&] { return !wifiTesting(); }));
    EXPECT_TRUE(log.has("GHOST-1 not find")) << log.all().toStdString();
    clickWifiTest();
    EXPECT_EQ(sent.names().filter("WIFI").size(), 2);
    EXPECT_EQ(countLog(kBusyWifi), 0);
}

TEST_F(BusyFlags, ANewCameraIsNotRefusedForTheLastOnesTests)
{
    makeWindow();
    const IPCHelper::Device slow = startCamera("127.0.0.2", "WIFI-A", kSlowWifi);
    ASSERT_TRUE(slow);
    setCurrentDevice(slow);
    clickWifiTest();
    ASSERT_TRUE(wifiTesting());
    setCurrentDevice(unregisteredDevice("NEXT-B"));
    clickWifiTest();
    QStringList serials;
    for (const SentCommand &s : sent.all())
        if (s.cmd == CMD_TEST_WIFI_SIGNAL)
            serials << s.serial;
    EXPECT_EQ(serials, QStringList({"WIFI-A", "NEXT-B"}));
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(countLog(kBusyWifi), 0);
}

TEST_F(BusyFlags, AFormatThatFallsSilentEndsWithTheWatchdog)
{
    FrmZendrel *w = makeWindow();
    const IPCHelper::Device camera = startCamera("127.0.0.2", "FMT-1", R"({"format_progress":[30]})");
    ASSERT_TRUE(camera);
    setCurrentDevice(camera);
    ProgressSeen progress;
    requestFormat();
    EXPECT_TRUE(formatting());
    QSharedPointer<QTimer> watchdog = FrmZendrelProbe::tfWatchdog(*w);
    EXPECT_TRUE(watchdog->isActive());
    EXPECT_EQ(watchdog->interval(), 20000);
    ASSERT_TRUE(waitUntil([&] { return progress.values.size() == 1; }));
    EXPECT_EQ(progress.values.first(), 30);
    // A second request is refused while the first runs.
    requestFormat();
    EXPECT_EQ(countSent("FORMAT"), 1);
    ASSERT_TRUE(waitForLog(kBusyFormat));

    // The camera says nothing more; the watchdog ends the format, silently.
    QSignalSpy fired(watchdog.data(), &QTimer::timeout);
    watchdog->start(1);
    ASSERT_TRUE(waitUntil([&] { return fired.count() == 1; }));
    EXPECT_FALSE(formatting());
    EXPECT_EQ(countLog(kFormatted), 0);
    requestFormat();
    EXPECT_EQ(countSent("FORMAT"), 2);
}

TEST_F(BusyFlags, TheLastCamerasFormatFinishesNothingForTheNext)
{
    makeWindow();
    const IPCHelper::Device camera = startCamera("127.0.0.2", "FMT-A", R"({"format_progress":[30]})");
    ASSERT_TRUE(camera);
    setCurrentDevice(camera);
    ProgressSeen progress;
    requestFormat();
    ASSERT_TRUE(waitUntil([&] { return progress.values.size() == 1; }));
    ASSERT_TRUE(windowCaughtUp());
    ASSERT_TRUE(formatting());
    // The next camera: the first one's late end is not its.
    setCurrentDevice(unregisteredDevice("FMT-B"));
    emit IPCEvent::Instance()->sig_formatTFCardProgress(100);
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(countLog(kFormatted), 0) << testLog().join("\n").toStdString();
    EXPECT_FALSE(formatting());
    EXPECT_FALSE(FrmZendrelProbe::tfWatchdog(*window)->isActive());
    EXPECT_EQ(countSent("SDINFO"), 0);
    // Its own format is taken at once.
    requestFormat();
    QStringList serials;
    for (const SentCommand &s : sent.all())
        if (s.cmd == CMD_FORMAT_TFCARD)
            serials << s.serial;
    EXPECT_EQ(serials, QStringList({"FMT-A", "FMT-B"}));
}

TEST_F(BusyFlags, AFinishedFormatReadsTheCapacityAgainTwoSecondsLater)
{
    // Connected before the window is, so the time is taken before the window
    // starts its 2 s wait.
    QObject context;
    qint64 finishedAt = -1;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_formatTFCardProgress, &context, [&](int p) {
        if (p == 100)
            finishedAt = clock.elapsed();
    });
    FrmZendrel *w = makeWindow();
    const IPCHelper::Device camera = startCamera("127.0.0.2", "FMT-2");
    ASSERT_TRUE(camera);
    setCurrentDevice(camera);
    sent.clear();
    requestFormat();
    ASSERT_TRUE(waitForLog(kFormatted)) << testLog().join("\n").toStdString();
    EXPECT_FALSE(formatting());
    EXPECT_FALSE(FrmZendrelProbe::tfWatchdog(*w)->isActive());
    qint64 sentAt = -1;
    QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_sendCommand2, w, [&](SetupCommand cmd) {
        if (cmd == CMD_GET_SD_CARD_INFO)
            sentAt = clock.elapsed();
    });
    ASSERT_TRUE(waitUntil([&] { return countSent("SDINFO") == 1; }, 10000));
    const SentCommand info = sent.all().last();
    EXPECT_EQ(info.serial, "FMT-2");
    // Sent at least 2 s (5 % for a coarse timer) after the 100 arrived.
    EXPECT_GE(sentAt - finishedAt, 1900);
    // The camera's answer fills the field: used and total megabytes.
    ASSERT_TRUE(waitUntil([&] { return !child<QLineEdit>("lEditSDCardCap")->text().isEmpty(); }));
    EXPECT_EQ(child<QLineEdit>("lEditSDCardCap")->text(), "2324MB/30436MB");
    EXPECT_EQ(countLog(kFormatted), 1);
}

TEST_F(BusyFlags, AFailedFormatFreesTheFlagWithoutTheFinishedLine)
{
    FrmZendrel *w = makeWindow();
    const IPCHelper::Device camera = startCamera("127.0.0.2", "FMT-3", R"({"format_progress":[50,-1]})");
    ASSERT_TRUE(camera);
    setCurrentDevice(camera);
    ProgressSeen progress;
    requestFormat();
    ASSERT_TRUE(waitUntil([&] { return progress.values.size() == 2; }));
    ASSERT_TRUE(windowCaughtUp());
    EXPECT_EQ(progress.values.last(), -1);
    EXPECT_FALSE(formatting());
    EXPECT_FALSE(FrmZendrelProbe::tfWatchdog(*w)->isActive());
    EXPECT_EQ(countLog(kFormatted), 0);
}

TEST_F(BusyFlags, ProgressWithoutACameraFreesTheFlag)
{
    makeWindow();
    formatting() = true;
    emit IPCEvent::Instance()->sig_formatTFCardProgress(30);
    EXPECT_FALSE(formatting());
    EXPECT_TRUE(log.has("Warning (frmzdr) fmt sd pgs dev is null")) << log.all().toStdString();
}

TEST_F(BusyFlags, CapacityShowsUsedAndTotalMegabytes)
{
    makeWindow();
    struct Case { int total, free; const char *text; };
    for (const Case &c : {Case{0, 0, "0MB/0MB"}, Case{30436, 28112, "2324MB/30436MB"}, Case{100, 100, "0MB/100MB"}}) {
        emit IPCEvent::Instance()->sig_sdCardInfo(c.total, c.free);
        EXPECT_EQ(child<QLineEdit>("lEditSDCardCap")->text(), c.text);
    }
}

} // namespace
