// The shared behaviour of the device object: construction, state, questions
// asked before acting on a camera, and the RTSP addresses.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "../support/heap_in_use.h"
#include "log_capture.h"
#include "ring_buffer.h"
#include "test_device.h"
#include "zd_log_latch.h"

namespace {

KDevSrchUserData record(const char *version = "", const char *model2 = "")
{
    KDevSrchUserData d;
    kSetText(d.SoftwareVersion, version);
    kSetText(d.DeviceModel2, model2);
    return d;
}

TEST(DeviceAbstract, ConstructorBuildsSlotsAndOpeningAStreamMakesItsBuffer)
{
    const struct {
        int channels, streams;
        std::vector<uint32_t> sizes; // empty: refused, no slots
        const char *message;
    } cases[] = {
        {0, 2, {}, "channelCount:0, streamCount:2"},
        {2, 1, {}, "channelCount:2, streamCount:1"},
        {-1, 4, {}, "channelCount:-1, streamCount:4"},
        {1, 2, {2097152, 524288}, nullptr},
        {2, 4, {2097152, 524288, 2097152, 524288}, nullptr},
        {1, 1, {2097152}, nullptr},
        {1, 3, {2097152, 524288, 524288}, nullptr},
        {2, 5, {2097152, 524288, 2097152, 524288, 2097152}, nullptr}, // 5 / 2 = 2 per channel
    };
    zd_log_latch_reset(); // the refusals are latched by kind
    for (const auto &c : cases) {
        LogCapture log;
        TestDevice dev(c.channels, c.streams);
        ASSERT_EQ(dev.getStreamSlotCount(), int(c.sizes.size())) << c.channels << "/" << c.streams;
        for (int i = 0; i < int(c.sizes.size()); ++i) {
            // A closed stream has no buffer; opening makes it, closing frees it.
            EXPECT_EQ(dev.getStreamBuf(i), nullptr) << i;
            EXPECT_EQ(dev.getFrameSemaphore(i), nullptr) << i;
            EXPECT_FALSE(dev.getStreamEnabled(i));
            EXPECT_EQ(dev.getStreamHandle(i), nullptr);
            EXPECT_EQ(uint32_t(dev.streamBufferSize(i)), c.sizes[i]);
            dev.setStreamEnabled(i, true);
            EXPECT_TRUE(dev.getStreamEnabled(i));
            EXPECT_EQ(ring_buffer_capacity(dev.getStreamBuf(i)), c.sizes[i]) << i;
            ASSERT_NE(dev.getFrameSemaphore(i), nullptr);
            EXPECT_EQ(dev.getFrameSemaphore(i)->count(), 0u);
            EXPECT_EQ(dev.getFrameSemaphore(i)->maximum(), 1024u);
            dev.setStreamEnabled(i, false);
            EXPECT_EQ(dev.getStreamBuf(i), nullptr) << i;
        }
        if (c.message) {
            EXPECT_TRUE(log.contains(QString("Error: (dvastt) ") + c.message));
            EXPECT_EQ(dev.streamsPerChannelValue(), 2);
        }
    }
}

TEST(DeviceAbstract, StreamCountIsBounded)
{
    zd_log_latch_reset(); // the refusals are latched by kind
    LogCapture log;
    TestDevice most(2, DeviceAbstract::MaxStreamSlots);
    EXPECT_EQ(most.getStreamSlotCount(), DeviceAbstract::MaxStreamSlots);
    TestDevice tooMany(1, DeviceAbstract::MaxStreamSlots + 1);
    EXPECT_EQ(tooMany.getStreamSlotCount(), 0);
    TestDevice absurd(1, 0x7FFFFFFF);
    EXPECT_EQ(absurd.getStreamSlotCount(), 0);
    EXPECT_TRUE(log.contains("channelCount:1, streamCount:257"));
    EXPECT_TRUE(log.contains("channelCount:1, streamCount:2147483647"));
}

// The counts come from a search answer: a camera that claims 256 channels and
// streams costs its records until a stream of it is opened, and only that
// stream's buffer then.
TEST(DeviceAbstract, ACameraOfManyStreamsCostsItsRecordsUntilAStreamOpens)
{
    const long long before = testsupport::heapInUse();
    {
        TestDevice dev(DeviceAbstract::MaxStreamSlots, DeviceAbstract::MaxStreamSlots);
        ASSERT_EQ(dev.getStreamSlotCount(), DeviceAbstract::MaxStreamSlots);
        EXPECT_LT(testsupport::heapInUse() - before, 256 * 1024);
        dev.setStreamEnabled(7, true);
        const long long open = testsupport::heapInUse() - before;
        EXPECT_GE(open, DeviceAbstract::MainStreamBufferSize);
        EXPECT_LT(open, DeviceAbstract::MainStreamBufferSize + 256 * 1024);
        dev.setStreamEnabled(7, false);
        EXPECT_LT(testsupport::heapInUse() - before, 256 * 1024);
    }
    EXPECT_LT(testsupport::heapInUse() - before, 64 * 1024);
}

TEST(DeviceAbstract, InitialState)
{
    TestDevice dev(1, 2);
    EXPECT_EQ(dev.getConnectHandle(), nullptr);
    EXPECT_EQ(dev.getConnectStatus(), KCS_UNCONNECTED);
    EXPECT_EQ(dev.getDevStatus(), KDEV_IDLE);
    EXPECT_TRUE(dev.isLan());
    EXPECT_EQ(dev.getPort(), 0);
    EXPECT_TRUE(dev.getIPAddr().isEmpty());
    EXPECT_EQ(dev.getChannelCount(), 1);
    EXPECT_EQ(dev.getStreamCount(), 2);
    EXPECT_EQ(dev.getStreamCountPerChannel(), 2);
    EXPECT_EQ(dev.getLensCount(), 0);
    EXPECT_EQ(dev.getNetProtocolSet(), 55);
    EXPECT_EQ(dev.setHeartbeatParam(10, 3), KRET_OK);
    EXPECT_EQ(dev.getSoftwareVersion(), "00.00.00");
    QString out = "untouched";
    EXPECT_FALSE(dev.getSoftwareVersion(out));
    EXPECT_EQ(out, "untouched");
}

TEST(DeviceAbstract, LoginDataAndRecordRoundTrip)
{
    TestDevice dev(1, 2);
    dev.setParam("192.168.1.10", 9101);
    dev.setUserName("admin");
    dev.setPassword("secret");
    dev.setAlias("line 3");
    dev.setGroupName("group");
    dev.setLan(false);
    EXPECT_EQ(dev.getIPAddr(), "192.168.1.10");
    EXPECT_EQ(dev.getPort(), 9101);
    EXPECT_EQ(dev.getUserName(), "admin");
    EXPECT_EQ(dev.getPassword(), "secret");
    EXPECT_EQ(dev.getAlias(), "line 3");
    EXPECT_EQ(dev.getGroupName(), "group");
    EXPECT_FALSE(dev.isLan());

    KDevSrchUserData d;
    kSetText(d.SerialNo, "SN123");
    kSetText(d.Address, "10.0.0.2");
    d.HTTPPort = 8080;
    d.ChannelNum = 3;
    d.LensCount = 2;
    dev.setUserData(d);
    EXPECT_EQ(memcmp(&d, &static_cast<const KDevSrchUserData &>(dev.getUserData()), sizeof d), 0);
    EXPECT_EQ(dev.serialNumber(), "SN123");
    EXPECT_EQ(dev.getChannelCount(), 3);
    EXPECT_EQ(dev.getLensCount(), 2);
    EXPECT_EQ(dev.getHttpUrl(), "http://10.0.0.2:8080/view/login.html");
    dev.setDeviceUpgrading(true);
    EXPECT_EQ(dev.getUserData().Upgrading, 1);
    dev.setDeviceUpgrading(false);
    EXPECT_EQ(dev.getUserData().Upgrading, 0);
}

TEST(DeviceAbstract, ConnectStatusWhileCameraUpgrades)
{
    const struct {
        KChannelStatus stored;
        bool upgrading;
        KDevStatus local;
        KChannelStatus want;
    } cases[] = {
        {KCS_CONNECTED, true, KDEV_IDLE, KCS_UPGRADING},     {KCS_CONNECTED, true, KDEV_IMPORTING, KCS_UPGRADING},
        {KCS_CONNECTED, true, KDEV_UPGRADING, KCS_CONNECTED}, {KCS_CONNECTED, false, KDEV_IDLE, KCS_CONNECTED},
        {KCS_CLOSED_LOCAL, true, KDEV_IDLE, KCS_CLOSED_LOCAL}, {KCS_CONNECTING, true, KDEV_IDLE, KCS_CONNECTING},
    };
    for (const auto &c : cases) {
        TestDevice dev(1, 2);
        dev.setConnectStatus(c.stored);
        dev.setDeviceUpgrading(c.upgrading);
        dev.setDevStatus(c.local);
        EXPECT_EQ(dev.getConnectStatus(), c.want) << int(c.stored) << c.upgrading << int(c.local);
    }
}

TEST(DeviceAbstract, ConnectParametersAndReconnect)
{
    const struct {
        const char *ip;
        const char *recordAddress;
        bool usable, reconnect;
    } cases[] = {
        {"0.0.0.0", "0.0.0.0", false, false},
        {"255.255.255.255", "", false, true},
        {"", "", false, false},
        {"192.168.1.5", "192.168.1.5", true, false},
        {"192.168.1.5", "192.168.1.6", true, true},
    };
    for (const auto &c : cases) {
        TestDevice dev(1, 2);
        KDevSrchUserData d;
        kSetText(d.Address, c.recordAddress);
        dev.setUserData(d);
        dev.setParam(c.ip, 9101);
        EXPECT_EQ(dev.isConnectParaUsable(), c.usable) << c.ip;
        EXPECT_EQ(dev.isNeedReconnect(), c.reconnect) << c.ip << " vs " << c.recordAddress;
    }
    TestDevice dev(1, 2);
    EXPECT_FALSE(dev.isProtocolSetChanged(55));
    EXPECT_TRUE(dev.isProtocolSetChanged(0x80));
}

TEST(DeviceAbstract, SoftwareVersionText)
{
    const struct {
        const char *version;
        const char *want;
    } cases[] = {
        {"V1.6.57", "01.06.57"},    {"", "00.00.00"},          {"V01.12.72", "01.12.72"},
        {"V1.12", "01.12.00"},      {"V2", "02.00.00"},        {"1.2.3", "00.00.00"},
        {"v1.2.3", "00.00.00"},     {"V1.2.3.4_beta", "01.02.03"}, {"V1..3", "01.00.00"},
        {"V 1. 2.-3", "01.02.-3"},  {"V123.4.5", "123.04.05"},
    };
    for (const auto &c : cases) {
        TestDevice dev(1, 2);
        dev.setUserData(record(c.version));
        EXPECT_EQ(dev.getSoftwareVersion(), c.want) << c.version;
        QString out;
        EXPECT_EQ(dev.getSoftwareVersion(out), c.version[0] != 0) << c.version;
        QString outStatic;
        EXPECT_EQ(DeviceAbstract::getSoftwareVersion(QString(c.version), outStatic), c.version[0] != 0);
        if (c.version[0]) {
            EXPECT_EQ(out, c.want);
            EXPECT_EQ(outStatic, c.want);
        }
    }
}

TEST(DeviceAbstract, VersionGates)
{
    const struct {
        const char *version;
        bool atLeast011255, atLeast010945;
    } cases[] = {
        {"V01.12.55", true, true},  {"V1.12.55", true, true},    {"v1.12.55", true, true},
        {"V1.12.55_rc2", true, true}, {"V01.12.5", false, true}, {"V1.12.54", false, true},
        {"V2.0.0", true, true},     {"", false, false},          {"1.12.55", false, false},
        {"V1.09.45", false, true},  {"V1.9.44", false, false},   {"V100.0.0", true, true},
        {"V0.99.99", false, false},
    };
    for (const auto &c : cases) {
        TestDevice dev(1, 2);
        dev.setUserData(record(c.version));
        EXPECT_EQ(dev.isVersionAtLeastV011255(), c.atLeast011255) << c.version;
        EXPECT_EQ(dev.isVersionAtLeastV010945(), c.atLeast010945) << c.version;
    }
}

// A camera may report any text; a field filled to the brim or numbers far
// beyond int must neither overflow nor reach undefined behaviour.
TEST(DeviceAbstract, HostileVersionText)
{
    const std::string huge = "V99999999999999999999.88888888888888888888.77777777777777777777";
    const std::string negative = "V-99999999999999999999.-2147483648.-1";
    const struct {
        std::string text;
        bool atLeast010945; // of the text as the record's field holds it
    } cases[] = {{huge, true}, {negative, false}, {std::string(200, 'V'), false},
                 {std::string("V") + std::string(300, '9'), true}};
    for (const auto &c : cases) {
        const std::string &text = c.text;
        KDevSrchUserData d;
        memset(d.SoftwareVersion, 'V', sizeof d.SoftwareVersion); // no NUL at all
        TestDevice dev(1, 2);
        dev.setUserData(d);
        EXPECT_EQ(dev.getSoftwareVersion(), "00.00.00");
        EXPECT_FALSE(dev.isVersionAtLeastV011255());

        QString out;
        ASSERT_TRUE(DeviceAbstract::getSoftwareVersion(QString::fromStdString(text), out));
        EXPECT_FALSE(out.isEmpty());
        EXPECT_LE(out.size(), 40);
        kSetText(d.SoftwareVersion, text.c_str()); // bounded to the field
        EXPECT_EQ(d.SoftwareVersion[sizeof d.SoftwareVersion - 1], 0);
        dev.setUserData(d);
        QString fromField;
        ASSERT_TRUE(DeviceAbstract::getSoftwareVersion(QString::fromLatin1(d.SoftwareVersion), fromField));
        EXPECT_EQ(dev.getSoftwareVersion(), fromField) << "the record's field reads as its text";
        EXPECT_EQ(dev.isVersionAtLeastV010945(), c.atLeast010945) << fromField.toStdString();
    }
    QString out;
    DeviceAbstract::getSoftwareVersion(QString::fromStdString(huge), out);
    EXPECT_EQ(out, "2147483647.2147483647.2147483647");
    DeviceAbstract::getSoftwareVersion(QString::fromStdString(negative), out);
    EXPECT_EQ(out, "-2147483648.-2147483648.-1");
}

TEST(DeviceAbstract, RtspUrls)
{
    const struct {
        int streamCount, lensCount;
        const char *user, *password;
        QStringList want;
    } cases[] = {
        {2, 1, "admin", "pw", {"stream1", "stream2", "stream11", "stream12"}},
        {2, 2, "admin", "pw", {"stream1", "stream2"}},
        {2, 0, "admin", "pw", {}},
        {2, -1, "admin", "pw", {}},
        {1, 2, "admin", "pw", {}},
        {6, 2, "admin", "pw", {"stream1", "stream2", "stream11", "stream12", "stream21", "stream22"}},
    };
    for (const auto &c : cases) {
        TestDevice dev(1, 2);
        KDevSrchUserData d;
        d.StreamCount = c.streamCount;
        d.LensCount = c.lensCount;
        d.RTSPPort = 8554;
        dev.setUserData(d);
        dev.setParam("10.1.2.3", 0);
        dev.setUserName(c.user);
        dev.setPassword(c.password);
        QStringList want;
        for (const QString &s : c.want)
            want << "rtsp://admin:pw@10.1.2.3:8554/" + s;
        EXPECT_EQ(dev.getRtspUrls(), want) << c.streamCount << "/" << c.lensCount;
    }
}

TEST(DeviceAbstract, RtspCredentialsAreEncoded)
{
    TestDevice dev(1, 2);
    KDevSrchUserData d;
    d.StreamCount = 2;
    d.LensCount = 2;
    dev.setUserData(d);
    dev.setParam("10.1.2.3", 0);
    dev.setUserName("ad:m@n%1");
    dev.setPassword("p/w@x:%2 y");
    const QStringList urls = dev.getRtspUrls();
    ASSERT_EQ(urls.size(), 2);
    EXPECT_EQ(urls[0], "rtsp://ad%3Am%40n%251:p%2Fw%40x%3A%252%20y@10.1.2.3:554/stream1");
}

TEST(DeviceAbstract, RtspAddressesStayWithinTheDeviceLimit)
{
    // A record set by any caller (not only the parser) may carry a huge count.
    TestDevice dev(1, 2);
    KDevSrchUserData d;
    d.StreamCount = 2000000;
    d.LensCount = 1;
    dev.setUserData(d);
    dev.setParam("10.1.2.3", 0);
    const QStringList urls = dev.getRtspUrls();
    ASSERT_EQ(urls.size(), 2 * KDEVICE_MAX_STREAMS);
    EXPECT_TRUE(urls.last().endsWith("/stream2552")) << urls.last().toStdString();
}

TEST(DeviceAbstract, FormatProgressReachesStoredFunction)
{
    TestDevice dev(1, 2);
    dev.onFormatProgress(nullptr, 5); // nothing stored: nothing happens
    int seen = -1;
    dev.storeFormatProgress([&](int p) {
        seen = p;
        dev.getIPAddr(); // the receiver may call back into the device
    });
    dev.onFormatProgress(&dev, 42);
    EXPECT_EQ(seen, 42);
}

TEST(DeviceAbstract, SlotIndexErrorsUseTheirWording)
{
    TestDevice dev(1, 2);
    LogCapture log;
    EXPECT_EQ(dev.getStreamHandle(2), nullptr);
    EXPECT_FALSE(dev.getStreamEnabled(-1));
    dev.setStreamEnabled(7, true);
    dev.setStreamStatus(9, KCS_CONNECTED);
    EXPECT_EQ(dev.getStreamBuf(3), nullptr);
    EXPECT_EQ(dev.getFrameSemaphore(4), nullptr);
    dev.resetStreamBuffer(5);
    const QStringList want = {
        "Error: (dvastt) index = 2, size = 2", "Error: (dvastt) index=-1, size=2",
        "Error: (dvastt) index=7, size=2",     "Error: (dvastt) index=9, size=2",
        "Error: (dvastt) index=3, size=2",     "Error: (dvastt) index=4, size=2",
        "Error: (dvastt) index=5, size=2",
    };
    EXPECT_EQ(log.lines(), want);
}

TEST(DeviceAbstract, DetachedJobKeepsDeviceAlive)
{
    TestDevice plain(1, 2);
    LogCapture log;
    EXPECT_FALSE(plain.startSyncTimeWorker()); // not held by a shared pointer
    EXPECT_TRUE(log.contains("not shared"));

    QSharedPointer<TestDevice> dev(new TestDevice(1, 2));
    QWeakPointer<TestDevice> weak = dev;
    std::atomic<bool> go{false};
    std::atomic<bool> done{false};
    ASSERT_TRUE(dev->runDetached([&](DeviceAbstract &d) {
        while (!go)
            std::this_thread::yield();
        EXPECT_EQ(d.getStreamSlotCount(), 2); // still alive: the job holds it
        done = true;
    }));
    dev.reset();
    EXPECT_FALSE(weak.isNull());
    go = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((!done || !weak.isNull()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(done);
    EXPECT_TRUE(weak.isNull());

    QSharedPointer<TestDevice> dev2(new TestDevice(1, 2));
    ASSERT_TRUE(dev2->startSyncTimeWorker());
    while (dev2->syncCalls == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(dev2->syncCalls, 1);
}

// Pointers to virtual members encode their vtable offset (Itanium C++ ABI:
// offset + 1). Slot 0, the destructor, takes two entries.
template <class M>
long vtableEntry(M member)
{
    struct Rep {
        long ptr;
        long adj;
    } rep;
    static_assert(sizeof(M) == sizeof(Rep), "member pointer layout");
    memcpy(&rep, &member, sizeof rep);
    return (rep.ptr - 1) / long(sizeof(void *));
}

TEST(DeviceAbstract, DriverOperationsKeepTheirSlots)
{
    using D = DeviceAbstract;
    const long entries[] = {
        vtableEntry(&D::getRtspUrls),           vtableEntry(&D::connect),
        vtableEntry(&D::disconnect),            vtableEntry(&D::isConnectable),
        vtableEntry(&D::setHeartbeatParam),     vtableEntry(&D::enableMediaTransmit),
        vtableEntry(&D::requestVideoIFrame),    vtableEntry(&D::startTalk),
        vtableEntry(&D::stopTalk),              vtableEntry(&D::sendTalkData),
        vtableEntry(&D::rebootDevice),          vtableEntry(&D::resetDevice),
        vtableEntry(&D::clearCustomData),       vtableEntry(&D::getDeviceTime),
        vtableEntry(&D::syncDeviceTime),        vtableEntry(&D::setVideoEncoder),
        vtableEntry(&D::setVideoQualityHigh),   vtableEntry(&D::setAudioEncoder),
        vtableEntry(&D::setVideoOSD),           vtableEntry(&D::lanSetNetwork),
        vtableEntry(&D::lanSetFactoryTestMode), vtableEntry(&D::setQWT),
        vtableEntry(&D::setLamp),               vtableEntry(&D::setVideoColor),
        vtableEntry(&D::setDefaultUser),        vtableEntry(&D::setSystem),
        vtableEntry(&D::setSystemMaintenance),  vtableEntry(&D::setGB28181),
        vtableEntry(&D::ptzControl),            vtableEntry(&D::getStorageDiskInfo),
        vtableEntry(&D::formatStorageDisk),     vtableEntry(&D::factoryTestMic),
        vtableEntry(&D::factoryTestSpeaker),    vtableEntry(&D::factoryTestIRCut),
        vtableEntry(&D::factoryTestLamp),       vtableEntry(&D::factoryTestAlarmIn),
        vtableEntry(&D::factoryTestAlarmOut),   vtableEntry(&D::getFactoryTestWifiSignal),
        vtableEntry(&D::factoryTestMultiSensor), vtableEntry(&D::getFactoryTest4gSignal),
        vtableEntry(&D::importConfigFile),      vtableEntry(&D::importCustomFile),
        vtableEntry(&D::upgradeFirmware),       vtableEntry(&D::onConnectResult),
    };
    ASSERT_EQ(sizeof entries / sizeof entries[0], 44u);
    for (long slot = 1; slot <= 44; ++slot)
        EXPECT_EQ(entries[slot - 1], slot + 1) << "slot " << slot;
}

} // namespace
