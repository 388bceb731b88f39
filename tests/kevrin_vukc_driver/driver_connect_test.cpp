// The driver's session with test cameras: the connect checks and results,
// the heartbeat chosen by firmware version as the camera sees it, concurrent
// connects, disconnect and late reports, and a camera that goes away.
#include <atomic>
#include <thread>

#include "driver_fixture.h"

namespace {

using namespace drivertest;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

// One connect attempt and its expected outcome. A null logged means that no log line is checked
// for the row.
struct ConnectRow {
    const char *name;
    std::vector<std::string> camera; // test camera options
    DeviceSetup setup;
    KRetError result;
    KChannelStatus status;
    const char *logged;
};

// Starts from the default setup, so a row names only what differs. The parameter is a plain
// function pointer, so the lambdas passed in cannot capture anything.
DeviceSetup with(void (*change)(DeviceSetup &))
{
    DeviceSetup s;
    change(s);
    return s;
}

class DriverConnect : public DriverTest {};

TEST_F(DriverConnect, Table)
{
    // The upper half of vukpVersion is the login version and the lower half the command protocol:
    // 0x10002 is login 1 with commands 2. The overlong password has 32 characters, one more than
    // the 31 bytes allowed. Refusals made before the attempt differ in status: a version or length
    // problem leaves the device unconnected, while a missing password counts as a failed login.
    const ConnectRow rows[] = {
        {"login version 2, command protocol 2", {}, DeviceSetup(), KRET_OK, KCS_CONNECTED, nullptr},
        {"command protocol 1", {}, with([](DeviceSetup &s) { s.vukpVersion = 0x20001; }), KRET_OK, KCS_CONNECTED,
         nullptr},
        {"login version 1", {}, with([](DeviceSetup &s) { s.vukpVersion = 0x10001; }), KRET_OK, KCS_CONNECTED,
         nullptr},
        {"login version 1, command protocol 2", {}, with([](DeviceSetup &s) { s.vukpVersion = 0x10002; }), KRET_OK,
         KCS_CONNECTED, nullptr},
        {"protocol newer than the library", {}, with([](DeviceSetup &s) { s.vukpVersion = 0x30001; }),
         KRET_UNSUPPORTED, KCS_UNCONNECTED, "Error: (vkdvipl) not support version: 0x30001"},
        {"protocol not offered", {}, with([](DeviceSetup &s) { s.protocolSet = 0x7F; }), KRET_FAILED,
         KCS_PROTOCOL_NOT_OFFERED, "Error: (vkdvipl) invalid net proto 127"},
        {"wrong password", {}, with([](DeviceSetup &s) { s.password = "wrong"; }), KRET_FAILED, KCS_AUTH_FAILED,
         "connect 127.0.0.1 err 120"},
        // Nothing to log in with: refused before a datagram reaches the camera.
        {"no password", {}, with([](DeviceSetup &s) { s.password = ""; }), KRET_FAILED, KCS_AUTH_FAILED,
         "Error: (vkdvipl) connect 127.0.0.1 not tried: no password"},
        {"password too long for the session", {},
         with([](DeviceSetup &s) { s.password = "0123456789abcdef0123456789abcdef"; }), KRET_INVALID_ARG,
         KCS_UNCONNECTED, "Error: (vkdvipl) connect password longer than 31 bytes"},
        {"silent camera", {"--silent"}, DeviceSetup(), KRET_FAILED, KCS_CONNECT_TIMEOUT, "connect 127.0.0.1 err 114"},
        {"camera upgrading", {"--upgrading"}, DeviceSetup(), KRET_FAILED, KCS_UPGRADING, "connect 127.0.0.1 err 133"},
    };
    for (const ConnectRow &row : rows) {
        SCOPED_TRACE(row.name);
        // The capture spans the whole test, so a line left by an earlier row could otherwise
        // satisfy this one.
        log.clear();
        // Each row gets a camera of its own, so its records start empty and hold only what this
        // row sent.
        Cam cam(row.camera);
        ASSERT_TRUE(cam.ready());
        QSharedPointer<VUKCDeviceImpl> d = device(cam.port(), row.setup);
        EXPECT_EQ(d->connect(1, 0), row.result);
        EXPECT_EQ(d->getConnectStatus(), row.status);
        // The handle exists exactly while the status is connected, and isConnectable() is the
        // opposite of that.
        EXPECT_EQ(d->getConnectHandle() != nullptr, row.status == KCS_CONNECTED);
        EXPECT_EQ(d->isConnectable(), row.status != KCS_CONNECTED);
        if (row.logged)
            EXPECT_TRUE(log.contains(row.logged)) << log.lines().join("\n").toStdString();
        if (row.status == KCS_CONNECTED) {
            // The session carries commands to this camera.
            EXPECT_EQ(d->rebootDevice(0), KRET_OK);
            ASSERT_FALSE(cam.records().empty());
            EXPECT_EQ(cam.records().back().cmd, 0x10181000u);
            d->disconnect();
        } else {
            // A failed connect must not have let a command through to the camera.
            EXPECT_TRUE(cam.records().empty());
        }
    }
}

// The serial number and address come from the camera's search answer.
TEST_F(DriverConnect, CameraTextInLogLinesIsShownSafely)
{
    Cam cam(std::vector<std::string>{});
    ASSERT_TRUE(cam.ready());
    QSharedPointer<VUKCDeviceImpl> d = device(cam.port());
    // Only the serial number is changed; the rest of the record is set back as it was, so the
    // connect itself still succeeds.
    KDevSrchUserData r = d->getUserData();
    // The line feed would split the log entry and make its second half look like an entry of its
    // own. Both it and the escape character must come out as a question mark, giving "SN?[Error]
    // forged?".
    kSetText(r.SerialNo, "SN\n[Error] forged\x1b");
    d->setUserData(r);
    log.clear();
    ASSERT_EQ(d->connect(1, 0), KRET_OK);
    d->disconnect();
    EXPECT_TRUE(log.contains("(vkdvipl) connect [SN?[Error] forged?:127.0.0.1]")) << log.lines().join("|").toStdString();
    EXPECT_TRUE(log.contains("(vkdvipl) disconnect [SN?[Error] forged?:127.0.0.1]"));
    // Goes through all captured lines, not just the two matched above, since the serial number may
    // be printed elsewhere too.
    for (const QString &line : log.lines())
        for (const QChar c : line)
            EXPECT_GE(c.unicode(), 0x20) << line.toStdString();
}

TEST_F(DriverConnect, RefusedBeforeInitialisationAndWhenConnected)
{
    Cam cam;
    ASSERT_TRUE(cam.ready());
    QSharedPointer<VUKCDeviceImpl> d = device(cam.port());
    // The camera is up and the device is set up, so the missing initialisation is the only reason
    // left for the refusal.
    sdk->release();
    EXPECT_EQ(d->connect(1, 0), KRET_NOT_INIT);
    EXPECT_EQ(d->getConnectStatus(), KCS_UNCONNECTED);
    EXPECT_TRUE(log.contains("Warning: (vkdvipl) sdk not inited"));
    // With false no time command follows the connect; TimeIsSentAfterConnectWhenAsked covers true.
    ASSERT_EQ(initSdk(false), KRET_OK);

    ASSERT_EQ(d->connect(1, 0), KRET_OK);
    // The 1 in the logged state is KCS_CONNECTED. The open session is left as it is.
    EXPECT_EQ(d->connect(1, 0), KRET_NOTHING_TO_DO);
    EXPECT_TRUE(log.contains("Warning: (vkdvipl) state (1) does not require connect"));
}

// The camera records the heartbeat each session runs with.
TEST_F(DriverConnect, HeartbeatChosenByFirmwareVersion)
{
    // 12.55 is the first version with the short heartbeat, and 12.54 the last without it. V2.0.0
    // is newer by its first number although the later ones are smaller, and an empty version is
    // treated as old.
    const struct {
        const char *version;
        int interval, counts;
    } rows[] = {{"V01.12.54", 5, 4}, {"V01.12.55", 1, 3}, {"V2.0.0", 1, 3}, {"", 5, 4}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.version);
        Cam cam;
        DeviceSetup setup;
        setup.softwareVersion = row.version;
        QSharedPointer<VUKCDeviceImpl> d = connected(cam, setup);
        // The heartbeat is seen only through a command's record, so one command is sent; which one
        // does not matter here.
        ASSERT_EQ(d->factoryTestSpeaker(), KRET_OK);
        const std::vector<Rec> recs = cam.records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(recs[0].hbInterval, row.interval);
        EXPECT_EQ(recs[0].hbCounts, row.counts);
        d->disconnect();
    }
}

TEST_F(DriverConnect, TwoCamerasAtOnce)
{
    Cam first, second;
    ASSERT_TRUE(first.ready());
    ASSERT_TRUE(second.ready());
    QSharedPointer<VUKCDeviceImpl> a = device(first.port()), b = device(second.port());
    // Each thread writes only its own result, and both are read after the joins, so no lock is
    // needed.
    KRetError ra = KRET_FAILED, rb = KRET_FAILED;
    std::thread ta([&] { ra = a->connect(2, 0); });
    std::thread tb([&] { rb = b->connect(2, 0); });
    ta.join();
    tb.join();
    EXPECT_EQ(ra, KRET_OK);
    EXPECT_EQ(rb, KRET_OK);
    EXPECT_NE(a->getConnectHandle(), b->getConnectHandle());
    // The two devices send different commands, so sessions mixed up between the cameras would show
    // as the wrong code in a camera's records.
    EXPECT_EQ(a->rebootDevice(0), KRET_OK);
    EXPECT_EQ(b->clearCustomData(), KRET_OK);
    ASSERT_EQ(first.records().size(), 1u);
    ASSERT_EQ(second.records().size(), 1u);
    EXPECT_EQ(first.records()[0].cmd, 0x10181000u);
    EXPECT_EQ(second.records()[0].cmd, 0x10181003u);
}

// Of two connects of one device only one reaches the camera; the other is
// told there is nothing to do.
TEST_F(DriverConnect, ConcurrentConnectsOfOneDevice)
{
    // The delayed answer keeps the first connect under way while the other three threads arrive,
    // so they meet a connect in progress and not only a finished one.
    Cam cam({"--answer-delay", "300"});
    ASSERT_TRUE(cam.ready());
    QSharedPointer<VUKCDeviceImpl> d = device(cam.port());
    std::atomic<int> ok{0}, nothing{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            // A result other than these two adds 0 to the second counter, so the totals of 1 and 3
            // also prove that no thread got an unexpected error.
            const KRetError r = d->connect(2, 0);
            (r == KRET_OK ? ok : nothing) += (r == KRET_OK || r == KRET_NOTHING_TO_DO) ? 1 : 0;
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(nothing.load(), 3);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
}

TEST_F(DriverConnect, DisconnectThenTheLibrarysReport)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    // Kept only as a value to compare and print; the session behind it is gone by the time it is
    // used again below.
    void *old = d->getConnectHandle();
    ASSERT_NE(old, nullptr);
    d->disconnect();
    // 14 until the library reports the close (116 -> 7) and the handle goes.
    EXPECT_TRUE(d->getConnectStatus() == KCS_CLOSED_BY_USER || d->getConnectStatus() == KCS_CLOSED_LOCAL);
    // disconnect() returns before the session is fully closed. The handle and isConnectable() can
    // be checked only once the library's report has been handled.
    ASSERT_TRUE(waitFor([&] { return d->getConnectStatus() == KCS_CLOSED_LOCAL; }));
    EXPECT_EQ(d->getConnectHandle(), nullptr);
    EXPECT_TRUE(d->isConnectable());
    d->disconnect(); // no session: nothing happens
    EXPECT_EQ(d->getConnectStatus(), KCS_CLOSED_LOCAL);

    // A report about the old session after a new connect changes nothing.
    ASSERT_EQ(d->connect(2, 0), KRET_OK);
    log.clear();
    // Called by hand to stand for a late report. It names the old handle, so the driver must log
    // it and leave the new session's status and handle alone.
    d->onConnectResult(old, KCS_ABNORMAL_DISCONNECT);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
    EXPECT_NE(d->getConnectHandle(), nullptr);
    EXPECT_TRUE(log.contains(QString("Warning: (vkdvipl) con relt [%1 : 127.0.0.1] [status: 9]")
                                 .arg(QString::asprintf("%p", old))));
}

// The camera stops answering after the login: the heartbeat finds it gone,
// the media flags are cleared and the state change is reported once.
TEST_F(DriverConnect, CameraGoingAway)
{
    Cam cam({"--silent-after-login"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    // The flags are set by hand, without opening a stream, so that their clearing on the lost
    // connection can be seen.
    d->setStreamEnabled(0, true);
    d->setStreamEnabled(1, true);
    // Nothing announces the loss, so the wait is given enough time for the heartbeat to run out.
    ASSERT_TRUE(waitFor([&] { return d->getConnectStatus() != KCS_CONNECTED; }, 10000));
    EXPECT_EQ(d->getConnectStatus(), KCS_ABNORMAL_DISCONNECT);
    EXPECT_EQ(d->getConnectHandle(), nullptr);
    EXPECT_FALSE(d->getStreamEnabled(0));
    EXPECT_FALSE(d->getStreamEnabled(1));
    EXPECT_EQ(d->rebootDevice(0), KRET_NOT_CONNECTED);
    // The text stops before the number, so a report of any state counts and a second notification
    // would fail the test.
    EXPECT_EQ(log.count("connect state("), 1) << log.lines().join("\n").toStdString();
    EXPECT_TRUE(log.contains("Info: (vkdvipl) notify 127.0.0.1 connect state(9) change"));
}

// A device destroyed with its session open closes it; the library's late
// report finds no device.
TEST_F(DriverConnect, DestroyedDeviceClosesItsSession)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    // The device is known by the address of its DeviceAbstract part, which need not equal that of
    // the derived object, hence the cast before the conversion to void pointer.
    void *key = static_cast<DeviceAbstract *>(d.data());
    sdk->unregisterDevice(key);
    // The fixture holds a reference of its own; unless it is dropped as well, the reset below
    // would not run the destructor and the session would stay open.
    devices.clear();
    d.reset();
    // The key is only printed here, never followed, as the object is already destroyed. 116 is the
    // code that elsewhere becomes KCS_CLOSED_LOCAL.
    EXPECT_TRUE(waitFor([&] { return log.contains(QString::asprintf("userdata=%p (116) not exist", key)); }));
}

TEST_F(DriverConnect, TimeIsSentAfterConnectWhenAsked)
{
    // Whether the time is sent is settled at initialisation, so the library is released and
    // initialised again before a device is made.
    sdk->release();
    ASSERT_EQ(initSdk(true), KRET_OK);
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const std::vector<Rec> recs = cam.records();
    ASSERT_EQ(recs.size(), 1u) << "sent before connect returned";
    EXPECT_EQ(recs[0].cmd, 0x10121004u);

    // A camera that refuses the time still connects.
    Cam refusing({"--fault", "set_datetime={\"result\":106}"});
    QSharedPointer<VUKCDeviceImpl> e = connected(refusing);
    EXPECT_EQ(e->getConnectStatus(), KCS_CONNECTED);
    // The refusal is only logged, and the number in the line is not the 106 that the camera
    // answered with.
    EXPECT_TRUE(log.contains("Error: (vkdvipl) sync sys time err 11"));
}

} // namespace
