#pragma once
// The second-protocol driver over the in-process libdorc, driven through its
// test control (scripted results, injected reports and frames, recorded
// calls), with the SDK initialised over it and devices registered as the
// exported handle registers them.
#include <gtest/gtest.h>

#include <chrono>
#include <string.h>
#include <thread>
#include <vector>

#include <QSharedPointer>
#include <QWeakPointer>

#include "DORCDeviceImpl.h"
#include "KNetSdkImpl.h"
#include "dorc_control.h"

namespace dorctest {

template <class P>
bool waitFor(P pred, int ms = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline)
            return pred();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct DeviceSetup {
    int channels = 1;
    int streams = 2;
    int perChannel = 2; // the camera's own count of streams per channel
    int protocolSet = 0x37;
    const char *softwareVersion = "V01.12.55";
};

// The SDK's libraries: libdorc itself, the rest answering success.
inline KNetSdkImpl::Libraries dorcOnly()
{
    KNetSdkImpl::Libraries l = KNetSdkImpl::systemLibraries();
    l.vukcInit = [](vukc_param_s *) { return 100; };
    l.vukcRelease = [] {};
    l.vukcVersion = [] { return 0x20002; };
    l.monitorInit = [](int, vukc_sadp_search_cb, vukc_sadp_log_cb) { return true; };
    l.monitorStop = [] {};
    l.rawCapture = [](QString *) { return true; };
    return l;
}

using Device = QSharedPointer<DORCDeviceImpl>;

// A reader's record with room for any frame of the tests.
struct Frame {
    KFrameHeader header;
    unsigned char room[4096];
};

// The media switches the library was given on a connection, in order.
inline std::vector<std::vector<long long>> switchesOf(void *handle)
{
    std::vector<std::vector<long long>> out;
    for (const auto &c : dorc_control::calls("DORC_EnableMediaTransmit"))
        if (c.handle == handle)
            out.push_back(c.ints);
    return out;
}

const std::vector<long long> kOn{1, 1};
const std::vector<long long> kOff{0, 0};

// Helpers are public so that table rows can use them.
class DorcTest : public ::testing::Test {
public:
    static void SetUpTestSuite() { KNetSdkImpl::setLibraries(dorcOnly()); }
    void SetUp() override
    {
        dorc_control::reset();
        dorc_control::setConnectOutcome(0);
        ASSERT_EQ(initSdk(false), KRET_OK);
    }
    void TearDown() override
    {
        DORCDeviceImpl::setConnectCall(nullptr);
        dropDevices();
        sdk->release();
        dorc_control::reset();
    }

    KRetError initSdk(bool syncTime) { return sdk->init(nullptr, 128, 1, 30, 10000, syncTime ? 1 : 0, 1, 3, 4); }

    Device device(const DeviceSetup &s = DeviceSetup())
    {
        Device d(new DORCDeviceImpl(s.channels, s.streams));
        KDevSrchUserData r;
        r.NetProtocolSet = s.protocolSet;
        r.ChannelNum = s.channels;
        r.StreamCount = s.streams;
        r.StreamNumPerChannel = s.perChannel;
        snprintf(r.SoftwareVersion, sizeof r.SoftwareVersion, "%s", s.softwareVersion);
        snprintf(r.SerialNo, sizeof r.SerialNo, "SN-DORC");
        snprintf(r.Address, sizeof r.Address, "127.0.0.1");
        d->setUserData(r);
        d->setParam("127.0.0.1", 34567);
        d->setUserName("admin");
        d->setPassword("cam pass");
        sdk->registerDevice(key(d), d);
        devices << d;
        return d;
    }

    static void *key(const Device &d) { return static_cast<DeviceAbstract *>(d.data()); }

    // The handle of the n-th connection the library opened (from the last).
    static void *lastHandle(int back = 0)
    {
        const auto calls = dorc_control::calls("DORC_Connect");
        return calls.size() > size_t(back) ? calls[calls.size() - 1 - size_t(back)].handle : nullptr;
    }

    // A library report for a connection of d, delivered through the SDK.
    static void report(const Device &d, void *handle, int state)
    {
        ASSERT_TRUE(dorc_control::injectConnectState(handle, state, key(d)));
        dorc_control::waitIdle();
    }

    // A device whose command connection the library reported connected.
    Device connected(const DeviceSetup &s = DeviceSetup())
    {
        Device d = device(s);
        EXPECT_EQ(d->connect(3, 20), KRET_OK);
        report(d, lastHandle(), DOR_CONN_CONNECTED);
        EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
        return d;
    }

    // Opens a stream, reports it connected and waits for its switch-off.
    void *openedStream(const Device &d, int channel, int stream)
    {
        const size_t before = dorc_control::calls("DORC_EnableMediaTransmit").size();
        EXPECT_EQ(d->openStream(channel, stream, 5000), KRET_OK);
        void *h = lastHandle();
        report(d, h, DOR_CONN_CONNECTED);
        EXPECT_TRUE(waitFor([&] { return dorc_control::calls("DORC_EnableMediaTransmit").size() > before; }));
        return h;
    }

    // Unregisters every device and waits until none lives on (a detached
    // job of a device keeps it alive until it ended).
    void dropDevices()
    {
        QList<QWeakPointer<DORCDeviceImpl>> left;
        for (const Device &d : devices) {
            sdk->unregisterDevice(key(d));
            left << d.toWeakRef();
        }
        devices.clear();
        for (const QWeakPointer<DORCDeviceImpl> &w : left)
            EXPECT_TRUE(waitFor([&] { return w.isNull(); })) << "a device outlived its jobs";
    }

    KNetSdkImpl *sdk = KNetSdkImpl::Instance();
    QList<Device> devices;
};

} // namespace dorctest
