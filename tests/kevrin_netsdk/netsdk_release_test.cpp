// release against callbacks that are running on the libraries' threads: it
// returns only after each has finished, and none reaches a device afterwards.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "fake_libraries.h"
#include "recording_device.h"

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

} // namespace
