// One address on a line: camera A is logged in to and pulled, camera B is
// plugged in at the same address, and A's reconnect reaches B. The login is
// closed before it serves anything: no time sync or test under A's serial
// number reaches B, B logs in as itself, and A stays lost and is named. The
// line that says so shows both serial numbers as they are, blanks included.
#include "IPCEvent.h"
#include "camera.h"
#include "command_results.h"
#include "handed_answers.h"
#include "station_fixture.h"

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ipctest;

const char *const kLine = "127.0.0.60";
constexpr unsigned kGetSystemInfo = 0x10101000;
constexpr unsigned kIrcutNight = 0x10241005;

struct LineCase
{
    const char *name;
    int reconnectS; // the reconnect interval
};

void PrintTo(const LineCase &c, std::ostream *os)
{
    *os << c.name;
}

class LineAtOneAddress : public StationTest, public ::testing::WithParamInterface<LineCase>
{
protected:
    CameraSetup setupOf(const char *serial, const std::string &record, const char *version = "")
    {
        CameraSetup s;
        s.address = kLine;
        s.serial = serial;
        s.password = kDevPassword;
        s.extra = {"--record", record};
        if (*version)
            s.recordJson = ",\"SoftwareVersion\":\"" + std::string(version) + "\"";
        return s;
    }
    static std::string recordPath(const char *name)
    {
        return "/tmp/" + std::string(name) + "-" + std::to_string(getpid()) + ".jsonl";
    }
};

TEST_P(LineAtOneAddress, PulledCamerasLoginServesNotTheNext)
{
    const std::string recordA = recordPath("line-a"), recordB = recordPath("line-b");
    AppConfig::ReconnectInterval = GetParam().reconnectS;
    AppConfig::SyncSystemTime = 1; // every login kept sends the time
    ResultSerials results;
    // A version that takes the station's heartbeat (1 s, 3 missed): the
    // pulled camera's loss is seen in seconds. An older one gets 5 s and 4
    // missed, 20 s, as long as the search takes to drop it as lost.
    auto a = std::make_unique<Camera>(setupOf("LINE-A", recordA, "V01.12.72"));
    ASSERT_TRUE(a->ready());
    startStation();
    invokeSearch("doStartSrchTimer");
    ASSERT_TRUE(waitConnected(QStringLiteral("LINE-A"), 60000)) << log.all().toStdString();

    // Pulled; the next camera is plugged in at the same address.
    a->stop(SIGKILL);
    a.reset();
    Camera b(setupOf("LINE-B", recordB));
    ASSERT_TRUE(b.ready());
    // The station sees A's session end while A is still registered (once
    // dropped as lost, A has nothing to reconnect).
    ASSERT_TRUE(waitUntil(
        [] {
            const IPCHelper::Device d = IPCHelper::getDevice(QStringLiteral("LINE-A"));
            return d && !connected(d);
        },
        60000))
        << log.all().toStdString();

    // A's reconnect, as its connect timer makes it, until one reached B: the
    // attempt at the address may wait behind B's own.
    const QString reached = QStringLiteral("(idmwk) \"LINE-A\" login at %1 reached \"LINE-B\": closed").arg(kLine);
    bool attempted = false;
    for (int i = 0; i < 60 && !attempted; ++i) {
        emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, QStringLiteral("LINE-A"), QVariant(), QVariant());
        attempted = waitUntil(
            [&] { return log.has(reached) || connected(IPCHelper::getDevice(QStringLiteral("LINE-A"))); }, 1000);
    }
    ASSERT_TRUE(attempted) << log.all().toStdString();
    EXPECT_FALSE(connected(IPCHelper::getDevice(QStringLiteral("LINE-A"))));

    // A test the window would run under A's serial number reaches nobody.
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_TEST_IRCUT_NIGHT, QStringLiteral("LINE-A"), QVariant(),
                                                QVariant());
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_PRINT_TEST_LOG, QStringLiteral("MARK"), QStringLiteral("line"),
                                                QVariant());
    ASSERT_TRUE(waitUntil([&] { return results.has(QStringLiteral("MARK line")); }, 20000));

    // B logs in as itself; A is lost and named while B answers.
    ASSERT_TRUE(waitConnected(QStringLiteral("LINE-B"), 60000)) << log.all().toStdString();
    ASSERT_TRUE(waitUntil([] { return !IPCHelper::getDevice(QStringLiteral("LINE-A")); }, 60000));
    EXPECT_TRUE(log.has(QStringLiteral("(ischwk) %1 searched timeout").arg(kLine))) << log.all().toStdString();
    EXPECT_TRUE(connected(IPCHelper::getDevice(QStringLiteral("LINE-B"))));
    ASSERT_TRUE(stopStation());

    // At B every session asked who it is before anything else; the ones
    // closed (A's) took nothing more, and no test ran there.
    const auto sessions = requestsBySession(recordB);
    int closed = 0, own = 0;
    for (const auto &s : sessions) {
        SCOPED_TRACE(s.first);
        ASSERT_FALSE(s.second.empty());
        EXPECT_EQ(s.second.front(), kGetSystemInfo);
        (s.second.size() == 1 ? closed : own) += 1;
        for (unsigned cmd : s.second)
            EXPECT_NE(cmd, kIrcutNight);
    }
    EXPECT_GE(closed, 1);
    EXPECT_GE(own, 1);
    // Each closed session is named, A's reaching B among them (a loaded
    // machine may let a device-information answer come too late: that login
    // is closed as one that reached a camera that did not name itself).
    EXPECT_GE(log.count(reached), 1);
    EXPECT_EQ(log.count(QStringLiteral("login at %1 reached ").arg(kLine)), closed) << log.all().toStdString();
    unlink(recordA.c_str());
    unlink(recordB.c_str());
}

INSTANTIATE_TEST_SUITE_P(Reconnect, LineAtOneAddress,
                         ::testing::Values(LineCase{"DefaultInterval", 30}, LineCase{"FiveSeconds", 5}),
                         [](const ::testing::TestParamInfo<LineCase> &i) { return std::string(i.param.name); });

// A camera whose device information names its serial number with a blank
// at its end is another camera than the one without it, and the line shows
// the blank.
class PaddedSerial : public StationTest
{
};

TEST_F(PaddedSerial, TheLineOfALoginThatReachedAnotherCameraShowsItsBlanks)
{
    const char *const address = "127.0.0.72";
    const auto camera = unannouncedCamera(address, "PAD-0 ", kDevPassword);
    ASSERT_TRUE(camera->ready());
    startStation();
    ASSERT_TRUE(waitAnswersTaken());
    handAnswer("PAD-0", address);
    const QString reached =
        QStringLiteral("(idmwk) \"PAD-0\" login at %1 reached \"PAD-0 \": closed").arg(QLatin1String(address));
    ASSERT_TRUE(waitUntil([&] { return log.has(reached); }, 60000)) << log.all().toStdString();
    EXPECT_FALSE(connected(IPCHelper::getDevice(QStringLiteral("PAD-0"))));
    ASSERT_TRUE(stopStation());
}

} // namespace
