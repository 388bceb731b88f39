// The SDK object with its real partners: libvukc, the second protocol's
// library (driven through its control part), the network monitor handler
// (over a scripted, empty adapter list) and the ONVIF manager.
#include <gtest/gtest.h>
#include <string.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <chrono>
#include <thread>

#include "KNetSdkImpl.h"
#include "NetworkMonitorHandler.h"
#include "OnvifManager.h"
#include "dorc_control.h"
#include "log_capture.h"
#include "plain_log_capture.h"
#include "recording_device.h"

namespace {

using namespace std::chrono_literals;

// Runs the application's event loop until done holds or 5 s passed.
template <typename F>
bool eventually(F done)
{
    // A steady clock keeps the limit at 5 s even when the system time is changed meanwhile.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (!done() && std::chrono::steady_clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks once more, so a condition that came true during the last round of events still counts
    // after the deadline.
    return done();
}

int noAdapters(QVector<NetAdapter> &out)
{
    out.clear();
    return 0;
}

// The libraries and the SDK object keep their state for the whole process, so each test starts
// from a reset control part and ends with a release.
class NetSdkLibraries : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The search init is libvukc's own function,
    // while start and stop are stubs, and with no adapters listed the handler has no real network
    // interface to work on.
    static void SetUpTestSuite()
    {
        NetworkMonitorHandler::Backend b;
        b.sadpInit = vukc_sadp_init;
        b.sadpStart = [](int, const char *) { return 100; };
        b.sadpStop = [](int, const char *) { return 100; };
        b.readAdapters = noAdapters;
        NetworkMonitorHandler::setBackend(b);
    }
    void SetUp() override
    {
        // The library set stays on the SDK object between tests, so fakes installed by another
        // fixture in the same process would otherwise still be in use.
        KNetSdkImpl::setLibraries(KNetSdkImpl::systemLibraries());
        dorc_control::reset();
    }
    void TearDown() override
    {
        // The SDK lets go of the library first; the control part is reset only when no init is
        // open any more.
        sdk->release();
        dorc_control::reset();
    }
    KRetError stationInit() { return sdk->init(nullptr, 128, 1, 30, 10000, 1, 1, 3, 5); }

    KNetSdkImpl *sdk = KNetSdkImpl::Instance();
    LogCapture log;
};

TEST_F(NetSdkLibraries, SecondProtocolCallbacksReachTheDeviceThroughItsThread)
{
    ASSERT_EQ(stationInit(), KRET_OK);
    EXPECT_TRUE(dorc_control::isInited());
    ASSERT_EQ(dorc_control::calls("DORC_StartLanService").size(), 1u);
    EXPECT_EQ(dorc_control::calls("DORC_StartLanService")[0].ints, (std::vector<long long>{7}));

    QSharedPointer<RecordingDevice> device(new RecordingDevice);
    void *handle = reinterpret_cast<void *>(0x51);
    // Ties the handle to slot 0, which is why the frame sent with it is reported as s0.
    device->setSlotHandle(0, handle);
    sdk->registerDevice(device.data(), device);

    ASSERT_TRUE(dorc_control::injectConnectState(handle, 1, device.data()));
    // The data pointer stays null because the payload is passed to the injection separately; the 4
    // is the length of "h264".
    dor_video_frame_s video = {nullptr, 4, 1, 320, 240, 25, 512, 0, 0, 77};
    ASSERT_TRUE(dorc_control::injectVideoFrame(handle, video, "h264", device.data()));
    ASSERT_TRUE(dorc_control::injectDiskFormat(handle, 100, device.data()));
    EXPECT_EQ(dorc_control::injectInitedQuery(false), 1);
    EXPECT_EQ(dorc_control::injectInitedQuery(true), 1);
    // The injected callbacks run on the library's own thread, so the device's record is complete
    // only once that thread is idle.
    dorc_control::waitIdle();
    // The progress stands before the frame although the frame was injected first: the text does
    // not follow the order of injection.
    EXPECT_EQ(device->take(), "connect 0x51 1;progress 100;frame s0 type=0 codec=1 320/240/25 pts=77 data=h264;");

    sdk->release();
    EXPECT_FALSE(dorc_control::isInited());
    EXPECT_FALSE(dorc_control::injectConnectState(handle, 1, device.data())) << "the library is released";
    sdk->unregisterDevice(device.data());
}

TEST_F(NetSdkLibraries, FailedLanServiceReleasesEverythingAndALaterInitSucceeds)
{
    dorc_control::setResult("DORC_StartLanService", 101);
    EXPECT_EQ(stationInit(), KRET_FAILED);
    EXPECT_TRUE(log.contains("Error: (kntsdkipl) dc start srv err 101"));
    EXPECT_FALSE(dorc_control::isInited()) << "DORC_Release ran";
    EXPECT_FALSE(sdk->isInited());

    // A forced result stays until it is cleared, so without this the second init would fail like
    // the first.
    dorc_control::clearResult("DORC_StartLanService");
    EXPECT_EQ(stationInit(), KRET_OK) << "libvukc and the handler were released too";
    EXPECT_TRUE(dorc_control::isInited());
}

TEST_F(NetSdkLibraries, FailedClientLibraryTouchesNoOtherLibrary)
{
    // The test takes libvukc for itself first, so the SDK's own vukc_init is refused. This is a
    // real failure of the first step, without a script.
    vukc_param_s own{};
    own.role = VUK_ROLE_PC;
    ASSERT_EQ(vukc_init(&own), VUK_OK);
    dorc_control::clearCalls();
    EXPECT_EQ(stationInit(), KRET_FAILED);
    EXPECT_TRUE(log.contains("Error: (kntsdkipl) vk net init err"));
    EXPECT_TRUE(dorc_control::calls().empty());
    // Balances the test's own init; the failed SDK init does not do it, and later tests could not
    // start the library otherwise.
    vukc_release();
}

TEST_F(NetSdkLibraries, ClientLibraryLinesEnterTheLog)
{
    ASSERT_EQ(stationInit(), KRET_OK);
    PlainLogCapture plain;
    void *session = nullptr;
    // Connecting without parameters is refused, which makes the library write an error line
    // through the bridge.
    EXPECT_NE(vukc_connect(nullptr, &session), VUK_OK);
    bool found = false;
    // Looks for one line with the level and the library's prefix whose trailing newline has been
    // removed; other lines may stand around it.
    for (const QString &line : plain.take())
        found = found || (line.startsWith("Error: [VUKC] ") && !line.endsWith("\n"));
    EXPECT_TRUE(found);
    EXPECT_EQ(sdk->getVUKPVersion(), 0x20002);
}

// ONVIF results come queued to the application's thread, where the SDK
// object lives, once per result however often init ran.
// Where and how often an ONVIF result was reported.
std::atomic<int> g_onvifReports{0};
std::atomic<bool> g_onvifOnAppThread{false};

// Counts only the record with the address this test sends, so a result from a real device on the
// network does not disturb the count.
void noteOnvifReport(const KDevSrchUserData &record)
{
    if (strcmp(record.Address, "192.0.2.7") != 0)
        return;
    // Stored before the counter goes up, so whoever sees a count above 0 also sees the thread
    // answer that belongs to it.
    g_onvifOnAppThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    ++g_onvifReports;
}

TEST_F(NetSdkLibraries, OnvifResultsArriveOnTheSdkThreadOnce)
{
    // Two full inits before the one result: a connection made anew by each init would report it
    // twice.
    ASSERT_EQ(stationInit(), KRET_OK);
    sdk->release();
    ASSERT_EQ(stationInit(), KRET_OK);
    KNetSdkImpl::setSearchResultSink(&noteOnvifReport);
    OnvifDeviceInfo info;
    info.onvifAddr = "http://192.0.2.7/onvif/device_service";
    info.ip = "192.0.2.7";
    info.serialNumber = info.onvifAddr;
    // Emitted on another thread, as the manager's own thread does.
    std::thread manager([&] { emit OnvifManager::Instance()->sig_deviceSearched(info); });
    manager.join();
    EXPECT_EQ(sdk->thread(), QCoreApplication::instance()->thread());
    // The emitting thread has ended, yet nothing has been reported: the result waits in the event
    // queue of the SDK object's thread.
    EXPECT_EQ(g_onvifReports.load(), 0) << "delivered by the event loop, not at once";
    EXPECT_TRUE(eventually([&] { return g_onvifReports.load() > 0; }));
    // One more round of events gives a second delivery the chance to arrive before the count is
    // compared with 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(g_onvifReports.load(), 1) << "one connection however often init ran";
    EXPECT_TRUE(g_onvifOnAppThread.load());
    // The sink belongs to the class and not to the fixture, so it would stay set for the tests
    // that follow.
    KNetSdkImpl::setSearchResultSink(nullptr);
}

} // namespace
