// release against callbacks that are running on the libraries' threads: it
// returns only after each has finished, and none reaches a device or the log
// afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <string>
#include <thread>

#include "fake_libraries.h"
#include "plain_log_capture.h"
#include "recording_device.h"
#include "zd_log_latch.h"

namespace {

using namespace std::chrono_literals;

// Holds its connect report until the test lets it go.
class BlockingDevice : public RecordingDevice
{
public:
    void onConnectResult(void *handle, KChannelStatus status) override
    {
        std::unique_lock<std::mutex> g(m);
        entered = true;
        changed.notify_all();
        changed.wait(g, [&] { return letGo; });
        RecordingDevice::onConnectResult(handle, status);
    }
    bool waitEntered()
    {
        std::unique_lock<std::mutex> g(m);
        return changed.wait_for(g, 5s, [&] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> g(m);
        letGo = true;
        changed.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable changed;
    bool entered = false;
    bool letGo = false;
};

// Holds a line holding "held" until the test lets it go.
class HoldingLog : public PlainLogCapture
{
public:
    bool waitEntered()
    {
        std::unique_lock<std::mutex> g(m);
        return changed.wait_for(g, 5s, [&] { return entered; });
    }
    void letGo()
    {
        std::lock_guard<std::mutex> g(m);
        free = true;
        changed.notify_all();
    }

protected:
    void append(const QDateTime &t, Logger::LogLevel level, const char *file, int line, const char *function,
                const QString &category, const QString &message) override
    {
        if (message.contains("held")) {
            std::unique_lock<std::mutex> g(m);
            entered = true;
            changed.notify_all();
            changed.wait(g, [&] { return free; });
        }
        PlainLogCapture::append(t, level, file, line, function, category, message);
    }

private:
    std::mutex m;
    std::condition_variable changed;
    bool entered = false;
    bool free = false;
};

bool called(const char *name)
{
    std::lock_guard<std::mutex> g(fakelib::record().m);
    const std::vector<std::string> &c = fakelib::record().calls;
    return std::find(c.begin(), c.end(), name) != c.end();
}

class NetSdkRelease : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakelib::install();
        ASSERT_EQ(fakelib::stationInit(), KRET_OK);
        fakelib::takeCalls();
    }
    void TearDown() override { sdk->release(); }
    KNetSdkImpl *sdk = KNetSdkImpl::Instance();
};

TEST_F(NetSdkRelease, WaitsForARunningCallback)
{
    QSharedPointer<BlockingDevice> device(new BlockingDevice);
    sdk->registerDevice(device.data(), device);
    const fakelib::Record &r = fakelib::record();
    std::thread library([&] { r.vukc.connect_cb(nullptr, 118, device.data()); });
    ASSERT_TRUE(device->waitEntered());

    std::atomic<bool> released{false};
    std::thread releaser([&] {
        sdk->release();
        released = true;
    });
    // release has cleared the flag but must not return while the callback runs.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (sdk->isInited() && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    EXPECT_FALSE(sdk->isInited());
    EXPECT_FALSE(released.load());
    EXPECT_TRUE(fakelib::takeCalls().empty()) << "no library released while a callback runs";

    device->release();
    library.join();
    releaser.join();
    EXPECT_TRUE(released.load());
    EXPECT_EQ(device->take(), "connect 0 9;");
    EXPECT_EQ(fakelib::takeCalls(), (std::vector<std::string>{"DORC_Release", "vukc_release", "monitor_stop"}));
    sdk->unregisterDevice(device.data());
}

// Many library threads deliver frames and reports while release runs: after
// it returns the device receives nothing more.
TEST_F(NetSdkRelease, NothingReachesADeviceOnceReleaseReturned)
{
    QSharedPointer<RecordingDevice> device(new RecordingDevice);
    sdk->registerDevice(device.data(), device);
    const fakelib::Record &r = fakelib::record();
    std::atomic<bool> stop{false};
    std::atomic<bool> releaseReturned{false};
    std::atomic<int> calls{0}, callsAfter{0}, lateDeliveries{0};
    std::vector<std::thread> library;
    for (int i = 0; i < 4; ++i)
        library.emplace_back([&, i] {
            while (!stop) {
                const bool after = releaseReturned.load();
                if (i % 2)
                    r.vukc.disk_format_cb(nullptr, i, device.data());
                else
                    r.onDiskFormat(nullptr, i, device.data());
                ++calls;
                if (after) {
                    ++callsAfter;
                    if (!device->take().empty())
                        ++lateDeliveries;
                }
            }
        });
    auto waitFor = [](const std::atomic<int> &n, int atLeast) {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (n.load() < atLeast && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        return n.load() >= atLeast;
    };
    EXPECT_TRUE(waitFor(calls, 200)) << "callbacks running before release";
    sdk->release();
    device->take();
    releaseReturned = true;
    EXPECT_TRUE(waitFor(callsAfter, 400)) << "callbacks arriving after release";
    stop = true;
    for (std::thread &t : library)
        t.join();
    EXPECT_EQ(lateDeliveries.load(), 0);
    EXPECT_EQ(device->take(), "");
    sdk->unregisterDevice(device.data());
}

// A receiver's device may end the SDK itself without waiting for its own call.
TEST_F(NetSdkRelease, ReleaseFromWithinACallbackDoesNotWaitForItself)
{
    class Releasing : public RecordingDevice
    {
    public:
        void onConnectResult(void *, KChannelStatus) override { KNetSdkImpl::Instance()->release(); }
    };
    QSharedPointer<Releasing> device(new Releasing);
    sdk->registerDevice(device.data(), device);
    const fakelib::Record &r = fakelib::record();
    std::thread library([&] { r.onConnect(nullptr, 8, device.data()); });
    library.join();
    EXPECT_FALSE(sdk->isInited());
    sdk->unregisterDevice(device.data());
}

// The libraries' threads outlive a release (the stream transport stays for
// the next init) and may still report: their lines end with the release,
// which waits for one being written, so that none reaches a log the
// program's end is taking down; the next init opens the log to them again.
TEST_F(NetSdkRelease, LibraryLinesEndWithTheReleaseWhichWaitsForOneUnderWay)
{
    HoldingLog log;
    const fakelib::Record &r = fakelib::record();
    std::thread library([&] { r.vukc.log_cb(VUK_LOG_LEVEL_ERROR, "held line"); });
    ASSERT_TRUE(log.waitEntered());

    std::atomic<bool> released{false};
    std::thread releaser([&] {
        sdk->release();
        released = true;
    });
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!called("monitor_stop") && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_TRUE(called("monitor_stop"));
    EXPECT_FALSE(released.load()) << "release returned while a library line was being written";
    log.letGo();
    library.join();
    releaser.join();
    EXPECT_EQ(log.take().join('\n').toStdString(), "Error: held line");

    std::thread late([&] {
        r.vukc.log_cb(VUK_LOG_LEVEL_ERROR, "a close reported after the release");
        r.log(VUK_LOG_LEVEL_ERROR, "a search line after the release");
    });
    late.join();
    EXPECT_EQ(log.take().join('\n').toStdString(), "");

    ASSERT_EQ(fakelib::stationInit(), KRET_OK);
    r.vukc.log_cb(VUK_LOG_LEVEL_WARN, "after the next init");
    EXPECT_EQ(log.take().join('\n').toStdString(), "Warning: after the next init");
}

// The libraries latch a line a peer repeats and write the count of those
// left out through their own log, which is this bridge: lines left out
// before a release are counted by it while the bridge still takes them,
// not at the period's end, when no log would.
TEST_F(NetSdkRelease, LinesLeftOutBeforeTheReleaseAreCountedByIt)
{
    PlainLogCapture log;
    // The test counts only what the release writes.
    zd_log_latch_set_timer(0);
    zd_log_latch_reset();
    const int peer = 0;
    auto countLine = [](const char *kind, const void *, unsigned long long leftOut) {
        const std::string text = std::string(kind) + ": " + std::to_string(leftOut) + " more left out";
        fakelib::record().vukc.log_cb(VUK_LOG_LEVEL_WARN, text.c_str());
    };
    int written = 0;
    for (int i = 0; i < ZD_LOG_LATCH_FIRST + 4; ++i)
        if (zd_log_latch(&peer, "(kcp) bad segment", +countLine) == ZD_LOG_LATCH_WRITE) {
            fakelib::record().vukc.log_cb(VUK_LOG_LEVEL_WARN, "(kcp) bad segment");
            ++written;
        }
    EXPECT_EQ(written, ZD_LOG_LATCH_FIRST);

    sdk->release();
    const QStringList lines = log.take();
    zd_log_latch_reset();
    zd_log_latch_set_timer(1);
    EXPECT_EQ(lines.filter("bad segment").size(), ZD_LOG_LATCH_FIRST + 1) << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.contains("Warning: (kcp) bad segment: 4 more left out")) << lines.join('\n').toStdString();
}

} // namespace
