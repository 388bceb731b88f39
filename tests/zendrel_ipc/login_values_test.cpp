// A station started without an installation value its logins need (the
// login file, or the packet key) still lists the cameras it finds: each shows
// the refused login, the log names the missing value and the README section
// once per camera, and nothing goes to the camera, whose login could only
// carry an empty or unencrypted pair; a mended deployment file lets it log
// in. A missing password key keeps nobody from logging in: the login does
// not use it.
#include "camera.h"
#include "station_fixture.h"
#include "zd_tick.h"

#include <QDir>
#include <QTemporaryDir>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>

namespace {

using namespace ipctest;

const char *const kAddress = "127.0.0.8";
const char *const kSerial = "E2E-L";
const char *const kPacketKeyLine = "packetKey=0f0e0d0c0b0a09080706050403020100\n";
const char *const kPasswordKeyLine = "passwordKey=8899aabbccddeeff0011223344556677\n";

struct ValuesCase
{
    const char *name;
    int loginsMode;     // of the station's login file; 0: missing
    std::string deploy; // the station's deployment file
    int deployMode;
    // Empty: the camera logs in. Else what its one log line names.
    QStringList named;
};

void PrintTo(const ValuesCase &c, std::ostream *os)
{
    *os << c.name;
}

const std::string kAllKeys = std::string("[deploy]\n") + kPacketKeyLine + kPasswordKeyLine;

const ValuesCase kCases[] = {
    {"LoginFileMissing", 0, kAllKeys, 0600,
     {"login value [logins] DevUserName: cannot open the login file: No such file or directory"}},
    {"LoginFileReadableByOthers", 0644, kAllKeys, 0600, {"login value [logins] DevUserName: refused"}},
    {"PacketKeyMissing", 0600, std::string("[deploy]\n") + kPasswordKeyLine, 0600,
     {"deployment value \"packetKey\": missing from the deployment configuration"}},
    {"DeploymentFileReadableByOthers", 0600, kAllKeys, 0644, {"deployment value \"packetKey\": refused"}},
    {"PasswordKeyMissing", 0600, std::string("[deploy]\n") + kPacketKeyLine, 0600, {}},
    {"AllInPlace", 0600, kAllKeys, 0600, {}},
};

// Datagrams the station sent to one camera's command port, as the kernel
// counts them in this test's network namespace.
class SentToCamera
{
public:
    explicit SentToCamera(const char *address)
    {
        m_ok = nft("add table ip zdlogin") && nft("add chain ip zdlogin out { type filter hook output priority 0 ; }") &&
               nft(std::string("add rule ip zdlogin out ip daddr ") + address + " udp dport 9101 counter");
    }
    ~SentToCamera() { nft("delete table ip zdlogin"); }
    bool ok() const { return m_ok; }
    // -1 when the count cannot be read.
    long packets() const
    {
        FILE *p = popen("nft list table ip zdlogin 2>/dev/null", "r");
        if (!p)
            return -1;
        long n = -1;
        char line[512];
        while (fgets(line, sizeof line, p))
            if (const char *at = strstr(line, "counter packets "))
                n = strtol(at + strlen("counter packets "), nullptr, 10);
        pclose(p);
        return n;
    }

private:
    // One argument: the shell leaves the rule's braces and semicolon alone.
    static bool nft(const std::string &args) { return system(("nft '" + args + "' >/dev/null 2>&1").c_str()) == 0; }
    bool m_ok = false;
};

class StationLoginValues : public StationTest, public ::testing::WithParamInterface<ValuesCase>
{
protected:
    void TearDown() override
    {
        StationTest::TearDown();
        setenv("ZENDREL_DEPLOY_CONF", deployPath().c_str(), 1);
        unsetenv("ZENDREL_LOGINS_CONF");
    }
};

TEST_P(StationLoginValues, TheCameraShowsTheRefusedLoginAndTheLogSaysWhyOnce)
{
    const ValuesCase &c = GetParam();
    CameraSetup s;
    s.address = kAddress;
    s.serial = kSerial;
    s.password = kDevPassword;
    Camera cam(s);
    ASSERT_TRUE(cam.ready());

    // The station's own installation values, read as the start reads them.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string folder = dir.path().toStdString();
    const std::string logins = folder + "/logins.ini";
    if (c.loginsMode != 0) {
        std::ofstream(logins) << "[logins]\nDevUserName=" << kDevUser << "\nDevPassword=" << kDevPassword
                              << "\nStreamProto1UserName=" << kProto1User << "\nStreamProto1Password=" << kProto1Password
                              << "\n";
        ASSERT_EQ(chmod(logins.c_str(), mode_t(c.loginsMode)), 0);
    }
    setenv("ZENDREL_LOGINS_CONF", logins.c_str(), 1);
    const std::string deploy = folder + "/deploy.ini";
    std::ofstream(deploy) << c.deploy;
    ASSERT_EQ(chmod(deploy.c_str(), mode_t(c.deployMode)), 0);
    setenv("ZENDREL_DEPLOY_CONF", deploy.c_str(), 1);
    const QStringList problems = AppConfig::readLogins();
    ASSERT_EQ(problems.isEmpty(), c.loginsMode == 0600) << problems.join('\n').toStdString();

    SentToCamera sent(kAddress);
    ASSERT_TRUE(sent.ok());
    AppConfig::ReconnectInterval = 1;
    startStation();
    invokeSearch("doStartSrchTimer");

    if (c.named.isEmpty()) {
        ASSERT_TRUE(waitConnected(kSerial)) << log.all().toStdString();
        EXPECT_FALSE(log.has("cannot be logged in to")) << log.all().toStdString();
        EXPECT_GT(sent.packets(), 0);
        ASSERT_TRUE(stopStation());
        return;
    }

    // The camera is listed, its login refused: the window shows "AuthFail".
    auto status = [] {
        const IPCHelper::Device d = IPCHelper::getDevice(kSerial);
        return d ? IPCHelper::getDeviceConnectStatus(d) : KCS_UNCONNECTED;
    };
    ASSERT_TRUE(waitUntil([&] { return status() == KCS_AUTH_FAILED; }, 30000))
        << int(status()) << "\n" << log.all().toStdString();

    // Three more turns of its connect timer (1 s each), told by the camera's
    // later search answers.
    const uint64_t refusedAt = zd_tick_ms();
    ASSERT_TRUE(waitUntil(
        [&] {
            const IPCHelper::Device d = IPCHelper::getDevice(kSerial);
            return d && d->getUserData().SearchTick > refusedAt + 3500;
        },
        30000));
    EXPECT_EQ(status(), KCS_AUTH_FAILED);

    const QString why = QStringLiteral("Warning (ischwk) %1 %2 cannot be logged in to: ").arg(kAddress, kSerial);
    ASSERT_EQ(log.count(why), 1) << log.all().toStdString();
    QString line;
    for (const QString &l : log.lines())
        if (l.contains(why))
            line = l;
    for (const QString &value : c.named)
        EXPECT_TRUE(line.contains(value)) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("; see the README, \"Setting up a station\""))) << line.toStdString();
    // Tried once, refused by the station itself: not a datagram to the camera.
    EXPECT_EQ(log.count(QStringLiteral("(idmwk) connect err")), 1) << log.all().toStdString();
    EXPECT_EQ(sent.packets(), 0);

    // The deployment file is read at each try: once mended, the camera logs in.
    if (c.loginsMode == 0600) {
        std::ofstream(deploy, std::ios::trunc) << kAllKeys;
        ASSERT_EQ(chmod(deploy.c_str(), 0600), 0);
        EXPECT_TRUE(waitConnected(kSerial)) << log.all().toStdString();
    }
    ASSERT_TRUE(stopStation());
}

INSTANTIATE_TEST_SUITE_P(Values, StationLoginValues, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ValuesCase> &i) { return std::string(i.param.name); });

} // namespace
