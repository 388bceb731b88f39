// The station finds three test cameras through the real SDK's LAN search,
// logs in to each with the pair its stream protocol calls for, keeps them
// connected, hands them out longest-running first, drops the one that
// vanishes, releases it later on the GUI thread and takes it back when it
// returns.
#include "IPCDaemonWorker.h"
#include "camera.h"
#include "connect_attempts.h"
#include "dorc_control.h"
#include "station_fixture.h"

#include <QElapsedTimer>
#include <QWeakPointer>
#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <vector>

namespace {

using namespace ipctest;

class StationEndToEnd : public StationTest
{
protected:
    std::unique_ptr<Camera> camera(const char *address, const char *serial, unsigned long long runTime,
                                   int protocolSet, const char *user = kDevUser, const char *password = kDevPassword)
    {
        CameraSetup s;
        s.address = address;
        s.serial = serial;
        s.runTime = runTime;
        s.protocolSet = protocolSet;
        s.user = user;
        s.password = password;
        auto cam = std::make_unique<Camera>(s);
        EXPECT_TRUE(cam->ready()) << serial;
        return cam;
    }
};

TEST_F(StationEndToEnd, CamerasAreFoundConnectedHandedOutDroppedAndTakenBack)
{
    auto a = camera("127.0.0.2", "E2E-A", 3600, 0x80);
    auto b = camera("127.0.0.3", "E2E-B", 86400, 0x80 | 0x37);
    auto c = camera("127.0.0.4", "E2E-C", 600, 0x80 | 0x04);
    // Holds the pair of stream-protocol-1 cameras, which a vukp camera is
    // not given: it refuses the station's login.
    auto d = camera("127.0.0.5", "E2E-D", 7200, 0x80, kProto1User, kProto1Password);
    AppConfig::ReconnectInterval = 1;
    startStation();
    invokeSearch("doStartSrchTimer");

    for (const char *serial : {"E2E-A", "E2E-B", "E2E-C"})
        ASSERT_TRUE(waitConnected(serial)) << serial << "\n" << log.all().toStdString();
    ASSERT_TRUE(waitUntil([] { return IPCHelper::getDevices().size() == 4; }, 10000));
    for (const char *serial : {"E2E-A", "E2E-B", "E2E-C", "E2E-D"}) {
        const IPCHelper::Device dev = IPCHelper::getDevice(serial);
        ASSERT_TRUE(dev) << serial;
        EXPECT_EQ(dev->getCmdProtocol(), KPROTO_VUKC);
        EXPECT_EQ(dev->getUserName(), QString(kDevUser));
        EXPECT_EQ(dev->getPassword(), QString(kDevPassword));
    }
    // The camera with the other pair stays unconnected and is tried again.
    ASSERT_TRUE(waitUntil([&] { return log.count("(idmwk) connect err 1") >= 2; }, 20000)) << log.all().toStdString();
    EXPECT_FALSE(connected(IPCHelper::getDevice("E2E-D")));

    // Longest-running first; the refused camera comes too, unconnected.
    QStringList order;
    while (const IPCHelper::Device next = IPCHelper::nextDeviceToTest())
        order << next->serialNumber();
    EXPECT_EQ(order, QStringList({"E2E-B", "E2E-D", "E2E-A", "E2E-C"}));
    d.reset();

    // B vanishes; one single pass drops it, the others stay.
    const QWeakPointer<KNetDevice> oldB = IPCHelper::getDevice("E2E-B");
    b->stop(SIGKILL);
    invokeSearch("doStopSrchTimer");
    invokeSearch("doLanSearchOnce");
    ASSERT_TRUE(waitUntil([&] { return !IPCHelper::getDevice("E2E-B"); }, 10000));
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    EXPECT_TRUE(IPCHelper::getDevice("E2E-A"));
    EXPECT_TRUE(IPCHelper::getDevice("E2E-C"));
    EXPECT_TRUE(log.has("Warning (ischwk) 127.0.0.3 searched timeout")) << log.all().toStdString();

    // Parked, then let go about 6000 ms later by the GUI thread: while it
    // runs no events the device stays, whatever the pool threads do.
    ASSERT_FALSE(oldB.isNull());
    EXPECT_EQ(IPCHelper::getDeletedDevice(QStringLiteral("E2E-B")), oldB.toStrongRef());
    ASSERT_TRUE(waitUntil([&] { return sinceDrop.elapsed() > 5000; }, 6000));
    EXPECT_FALSE(oldB.isNull());
    while (sinceDrop.elapsed() < 6500)
        QThread::msleep(20);
    EXPECT_FALSE(oldB.isNull());
    ASSERT_TRUE(waitUntil([&] { return oldB.isNull(); }, 5000));
    EXPECT_LT(sinceDrop.elapsed(), 9000);
    EXPECT_FALSE(IPCHelper::getDeletedDevice(QStringLiteral("E2E-B")));

    // B comes back: a new handle, connected again.
    b->start();
    ASSERT_TRUE(b->ready());
    invokeSearch("doStartSrchTimer");
    ASSERT_TRUE(waitConnected("E2E-B")) << log.all().toStdString();
    EXPECT_TRUE(oldB.isNull());
    EXPECT_FALSE(log.has("err 13"));
    EXPECT_FALSE(log.has("not find")) << log.all().toStdString();

    ASSERT_TRUE(stopStation());
    EXPECT_TRUE(IPCHelper::getDevices().isEmpty());
}

// Addresses where a datagram is taken and never answered, as a powered
// camera that does not speak the protocol: a login there waits its time-out.
class SilentAddresses
{
public:
    SilentAddresses(const char *net, int count)
    {
        for (int n = 0; n < count; ++n) {
            const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_port = htons(9101);
            const std::string ip = std::string(net) + ".0." + std::to_string(1 + n);
            inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
            m_ok = m_ok && fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
            m_fds.push_back(fd);
        }
    }
    ~SilentAddresses()
    {
        for (int fd : m_fds)
            if (fd >= 0)
                close(fd);
    }
    bool ok() const { return m_ok; }

private:
    std::vector<int> m_fds;
    bool m_ok = true;
};

// A camera that logged in before, unplugged and plugged in again while a host
// floods the LAN with announcements of cameras at addresses where nothing
// answers, is connected within 2 s of its return: the attempts at the silent
// addresses never hold up its login.
TEST_F(StationEndToEnd, AReturningCameraIsConnectedWithin2sDuringAFloodOfSilentAnswers)
{
    const int silentAddresses = 16;
    SilentAddresses silent("127.201", silentAddresses);
    ASSERT_TRUE(silent.ok());
    auto known = camera("127.0.0.7", "E2E-K", 100, 0x80);
    AppConfig::ReconnectInterval = 1;
    startStation();
    const ConnectAttempts attempts;
    invokeSearch("doStartSrchTimer");
    ASSERT_TRUE(waitConnected("E2E-K")) << log.all().toStdString();

    known->stop(SIGKILL);
    invokeSearch("doStopSrchTimer");
    invokeSearch("doLanSearchOnce");
    ASSERT_TRUE(waitUntil([] { return !IPCHelper::getDevice("E2E-K"); }, 10000));
    invokeSearch("doStartSrchTimer");

    // 50 answers a second, each a camera of its own at one of the silent addresses.
    const pid_t flood = fork();
    if (flood == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        execl("/usr/bin/python3", "python3", FLOOD_SCRIPT, "--count", "1500", "--rate", "50", "--channels", "1",
              "--streams", "2", "--net", "127.201", "--addresses", std::to_string(silentAddresses).c_str(),
              "--prefix", "FAKE", static_cast<char *>(nullptr));
        _exit(127);
    }
    ASSERT_GT(flood, 0);
    // Until more attempts at silent addresses were made than the pool has
    // threads, counted as the worker makes them: their lines go by their kind.
    const bool flooded =
        waitUntil([&] { return attempts.made("FAKE-") > 2 * IPCDaemonWorker::MaxThreads; }, 30000);
    if (flooded) {
        known->start();
        EXPECT_TRUE(known->ready());
        QElapsedTimer sinceReturn;
        sinceReturn.start();
        EXPECT_TRUE(waitConnected("E2E-K", 10000)) << log.all().toStdString();
        EXPECT_LT(sinceReturn.elapsed(), 2000);
    }
    kill(flood, SIGKILL);
    waitpid(flood, nullptr, 0);
    ASSERT_TRUE(flooded) << log.all().toStdString();
    ASSERT_TRUE(stopStation());
}

} // namespace

namespace {

using namespace ipctest;

struct FactoryModeCase
{
    int enable;
    int wantMode; // what the camera reports in the end
};

void PrintTo(const FactoryModeCase &c, std::ostream *os)
{
    *os << "enable " << c.enable;
}

class StationFactoryMode : public StationTest, public ::testing::WithParamInterface<FactoryModeCase>
{
};

// With the setting on, the station switches a camera found in normal mode
// into factory-test mode through the search library, and the camera's next
// answers show it; with it off, nothing is asked.
TEST_P(StationFactoryMode, CameraSeesTheModeTheSettingAsksFor)
{
    CameraSetup s;
    s.address = "127.0.0.6";
    s.serial = "E2E-F";
    s.password = kDevPassword;
    Camera cam(s);
    ASSERT_TRUE(cam.ready());
    CommandLog commands;
    AppConfig::EnableFactoryTest = GetParam().enable;
    startStation();
    auto mode = [] {
        const IPCHelper::Device d = IPCHelper::getDevice("E2E-F");
        return d ? d->getUserData().FactoryTestMode : -1;
    };
    auto tickOf = [] {
        const IPCHelper::Device d = IPCHelper::getDevice("E2E-F");
        return d ? d->getUserData().SearchTick : 0;
    };
    ASSERT_TRUE(waitUntil([&] { return mode() >= 0; }, 10000));
    if (GetParam().wantMode == 1) {
        ASSERT_TRUE(waitUntil([&] { return mode() == 1; }, 15000)) << log.all().toStdString();
    }
    // Answers keep coming for a second more, in the mode reached.
    const uint64_t since = tickOf();
    ASSERT_TRUE(waitUntil([&] { return tickOf() > since + 1000; }, 10000));
    EXPECT_EQ(mode(), GetParam().wantMode);
    const int asked = commands.count(CMD_LAN_SET_FACTORY_TEST);
    if (GetParam().enable)
        EXPECT_GE(asked, 1);
    else
        EXPECT_EQ(asked, 0);
    // Once the camera is in the mode, it is not asked again.
    const int before = commands.count(CMD_LAN_SET_FACTORY_TEST);
    const uint64_t later = tickOf();
    ASSERT_TRUE(waitUntil([&] { return tickOf() > later + 600; }, 10000));
    EXPECT_EQ(commands.count(CMD_LAN_SET_FACTORY_TEST), before);
    EXPECT_FALSE(log.has("factory test mode err")) << log.all().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Setting, StationFactoryMode, ::testing::Values(FactoryModeCase{0, 0}, FactoryModeCase{1, 1}),
                         [](const ::testing::TestParamInfo<FactoryModeCase> &i) {
                             return i.param.enable ? std::string("On") : std::string("Off");
                         });

// A camera of the second protocol found by that library's LAN service is
// connected and its stream opened through the real SDK.
TEST_F(StationTest, SecondProtocolCameraFoundByItsLanServiceIsConnectedWithItsStream)
{
    dorc_control::reset();
    dorc_control::setConnectOutcome(DOR_CONN_CONNECTED);
    dorc_control::addLanAnswer(1,
                               R"({"DeviceType":"IPC","SerialNo":"E2E-P0","CloudID":"","DeviceModel":"M0",)"
                               R"("DeviceName":"p0","DHCP":0,"Address":"10.20.30.40","Submask":"255.255.255.0",)"
                               R"("GateWay":"10.20.30.1","DNS":"10.20.30.1","MAC":"02:00:00:00:00:40",)"
                               R"("SoftwareVersion":"V01.12.72","NetProtocolSet":48,"ChannelNum":1,"StreamCount":2})",
                               std::string(32, '\x01'));
    AppConfig::ActiveStream = 1;
    startStation();
    invokeSearch("doStartSrchTimer");
    invokeSearch("doLanSearchOnce");
    ASSERT_TRUE(waitConnected("E2E-P0")) << log.all().toStdString();
    const IPCHelper::Device d = IPCHelper::getDevice("E2E-P0");
    EXPECT_EQ(d->getCmdProtocol(), KPROTO_DORC);
    EXPECT_EQ(d->getUserName(), QString(kProto1User));
    EXPECT_EQ(d->getStreamStatus(0, 1), KCS_CONNECTED);
    bool sawUser = false;
    for (const dorc_control::Call &c : dorc_control::calls("DORC_Connect")) {
        EXPECT_EQ(c.texts.at(0), "10.20.30.40");
        sawUser = sawUser || c.texts.at(1) == kProto1User;
    }
    EXPECT_TRUE(sawUser);
    ASSERT_TRUE(stopStation());
    dorc_control::reset();
}

} // namespace
