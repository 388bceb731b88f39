#pragma once
// The vukp driver against test camera processes over UDP on loopback, with
// the SDK initialised over its real libraries (the network monitor handler
// over an empty adapter list), devices registered as the exported handle
// registers them, and the library's log captured.
#include <QSharedPointer>

#include <string.h>

#include "KNetSdkImpl.h"
#include "quiet_monitor.h"
#include "VUKCDeviceImpl.h"
#include "cam_fixture.h"
#include "log_capture.h"

namespace drivertest {

using camtest::Cam;
using camtest::Rec;

struct DeviceSetup {
    const char *softwareVersion = "V01.12.55";
    int vukpVersion = 0x20002;
    int protocolSet = 0x80 | 0x37;
    const char *password = "pw";
    int channels = 1;
    int streams = 2;
};

class DriverTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        useQuietNetworkMonitor();
        KNetSdkImpl::setLibraries(KNetSdkImpl::systemLibraries());
    }
    void SetUp() override { ASSERT_EQ(initSdk(false), KRET_OK); }
    void TearDown() override
    {
        for (const QSharedPointer<VUKCDeviceImpl> &d : devices)
            sdk->unregisterDevice(static_cast<DeviceAbstract *>(d.data()));
        devices.clear();
        sdk->release();
    }

    // The station's arguments, heartbeat 1 s and 3 misses.
    KRetError initSdk(bool syncTime) { return sdk->init(nullptr, 128, 1, 30, 10000, syncTime ? 1 : 0, 1, 3, 4); }

    QSharedPointer<VUKCDeviceImpl> device(uint16_t port, const DeviceSetup &setup = DeviceSetup())
    {
        QSharedPointer<VUKCDeviceImpl> d(new VUKCDeviceImpl(setup.channels, setup.streams));
        KDevSrchUserData r;
        r.NetProtocolSet = setup.protocolSet;
        r.VUKPVersion = setup.vukpVersion;
        r.ChannelNum = setup.channels;
        r.StreamCount = setup.streams;
        r.StreamNumPerChannel = setup.streams / setup.channels;
        snprintf(r.SoftwareVersion, sizeof r.SoftwareVersion, "%s", setup.softwareVersion);
        snprintf(r.SerialNo, sizeof r.SerialNo, "SN-%u", unsigned(port));
        snprintf(r.Address, sizeof r.Address, "127.0.0.1");
        d->setUserData(r);
        d->setParam("127.0.0.1", port);
        d->setUserName("admin");
        d->setPassword(setup.password);
        sdk->registerDevice(static_cast<DeviceAbstract *>(d.data()), d);
        devices << d;
        return d;
    }

    // A connected device of a ready camera.
    QSharedPointer<VUKCDeviceImpl> connected(Cam &cam, const DeviceSetup &setup = DeviceSetup())
    {
        EXPECT_TRUE(cam.ready());
        QSharedPointer<VUKCDeviceImpl> d = device(cam.port(), setup);
        EXPECT_EQ(d->connect(5, 0), KRET_OK);
        return d;
    }

    KNetSdkImpl *sdk = KNetSdkImpl::Instance();
    QList<QSharedPointer<VUKCDeviceImpl>> devices;
    LogCapture log;
};

template <class P>
bool waitFor(P pred, int ms = 5000)
{
    return camtest::waitFor(pred, ms);
}

} // namespace drivertest
