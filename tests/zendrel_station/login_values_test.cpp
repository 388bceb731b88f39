// A station started without its login file, on a LAN of eight cameras: the
// cameras are all listed, each one's login is refused by the station itself
// ("AuthFail"), the session gives each one up saying so in its test log, and
// no camera was ever logged in to.
#include "station_fixture.h"

#include "screen_grab.h"

#include <QDir>

#include <stdlib.h>

namespace {

using namespace stationtest;

class LoginFileMissingTest : public StationTest
{
protected:
    void SetUp() override
    {
        // Read when the station starts, as the program's start reads it.
        m_logins = qgetenv("ZENDREL_LOGINS_CONF");
        setenv("ZENDREL_LOGINS_CONF", (workFolder() + "/no-logins.ini").c_str(), 1);
        StationTest::SetUp();
    }
    void TearDown() override
    {
        StationTest::TearDown();
        setenv("ZENDREL_LOGINS_CONF", m_logins.constData(), 1);
    }

    static bool authFailed(const QString &serial)
    {
        const IPCHelper::Device d = IPCHelper::getDevice(serial);
        return d && IPCHelper::getDeviceConnectStatus(d) == KCS_AUTH_FAILED;
    }

    QByteArray m_logins;
};

TEST_F(LoginFileMissingTest, EachCameraIsListedAndGivenUpWithAuthFail)
{
    setAutoPreview(false);
    QStringList serials;
    for (size_t i = 0; i < cameraFarm().size(); ++i)
        serials << QString::fromStdString(cameraFarm().camera(i).serial);
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const QString &s : serials)
                if (!authFailed(s))
                    return false;
            return true;
        },
        90000))
        << "every camera's login refused";

    ASSERT_TRUE(click("btnSearch"));
    ASSERT_TRUE(waitUntil([&] { return window->isEnabled(); }, 30000));
    EXPECT_EQ(deviceTable()->rowCount(), kCameras) << "every camera listed";

    // The session, with automatic preview on, as the operator runs it.
    setAutoPreview(true);
    ASSERT_TRUE(click("btnExecute"));
    const QString want = window->channelStatusText(KCS_AUTH_FAILED) + QStringLiteral(", Ready To Test Next Device");
    EXPECT_EQ(want, QStringLiteral("AuthFail, Ready To Test Next Device"));
    for (const QString &s : serials)
        EXPECT_TRUE(waitUntil([&] { return logOf(s).contains(want); }, 60000))
            << s.toStdString() << "\n" << logTexts().join('\n').toStdString();
    const QImage grab = grabScreen();
    EXPECT_FALSE(grab.isNull());
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIR));
    grab.save(QStringLiteral(SCREENSHOT_DIR "/login_file_missing.png"));

    for (size_t i = 0; i < cameraFarm().size(); ++i)
        EXPECT_TRUE(cameraFarm().records(i).empty()) << "camera " << i << " took a request";
    ASSERT_TRUE(click("btnExecute"));
}

} // namespace
