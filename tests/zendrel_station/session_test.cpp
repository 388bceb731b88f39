// An operator's session over the whole farm: automatic preview, a plan of
// every kind of step with delays of 0 to 1 s, both package imports on, then
// "Execute". Each camera in turn imports both packages (its log shows each
// step), stores the configuration package's payload, runs the plan to
// "Automated testing ends!", and is unplugged; the next one then starts. The
// camera that refuses its clock gets the failure line for that step.
#include "station_fixture.h"

#include "AppConfig.h"
#include "import_packages.h"
#include "QUIHelper.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>

#include <signal.h>

namespace {

using namespace stationtest;

// A package as the factory's tool makes it, scrambled with the farm's table.
QByteArray farmPackage(const setuptest::PackageSpec &s)
{
    return setuptest::packageFile(s, QByteArray::fromHex(kScrambleTable));
}

class SessionTest : public StationTest
{
protected:
    void beforeWindow() override
    {
        // The model a test camera reports.
        config.model = custom.model = "TC-IPC1";
        config.payload = setuptest::testPayload(48 * 1024, 1);
        custom.payload = setuptest::testPayload(20 * 1024, 2);
        const QString dir = QString::fromStdString(workFolder());
        AppConfig::ConfigFile = dir + QStringLiteral("/line-config.bin");
        AppConfig::CustomFile = dir + QStringLiteral("/line-custom.bin");
        ASSERT_TRUE(setuptest::writeFile(AppConfig::ConfigFile, farmPackage(config)));
        ASSERT_TRUE(setuptest::writeFile(AppConfig::CustomFile, farmPackage(custom)));
    }

    QByteArray stored(size_t i, const char *file)
    {
        QFile f(QString::fromStdString(cameraFarm().storeDir(i)) + QLatin1Char('/') + QLatin1String(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A camera's lines up to the end of its plan, upload progress short of
    // 100 % left out (how many show depends on timing).
    QStringList sessionOf(const QString &serial)
    {
        QStringList out;
        for (const QString &l : logOf(serial)) {
            if (l.startsWith(QLatin1String("Uploading ")) && l != QLatin1String("Uploading 100%"))
                continue;
            out << l;
            if (l == QLatin1String("Automated testing ends!"))
                break;
        }
        return out;
    }

    setuptest::PackageSpec config, custom;
};

// What each camera's log shows, in order.
QStringList expectedSession(int camera)
{
    QStringList upload = {"RequestUploadData", "StartUploadData", "Uploading 100%", "UploadSuccess"};
    return QStringList{"Open Video Stream", "Device Type OK", "ImportCustomRequest"} + upload
        + QStringList{"ImportConfigRequest"} + upload
        + QStringList{"Automated testing begins!",
                      "Please Confirm The Loudspeaker Test",
                      "Please Confirm The MIC Test",
                      "Please Confirm The IRCut Night Test",
                      "Please Confirm The IRCut Day Test",
                      "WIFI Signal Testing...",
                      "WIFI Signal Test OK [-45dBm]",
                      "TF Card Formatting...",
                      "TF Card Format Finished",
                      camera == kRefusesClock ? "Sync Time Failed" : "Sync Time Success",
                      "PTZ Left",
                      "Automated testing ends!"};
}

TEST_F(SessionTest, EachCameraImportsRunsThePlanAndIsUnplugged)
{
    setAutoPreview(true);
    check("cbAutoImportConfig", true);
    check("cbAutoImportCustom", true);
    usePlan({AutoTestItem{LouderSpeakerTest, 1}, AutoTestItem{MicTest, 1}, AutoTestItem{IRCutNightTest, 1},
             AutoTestItem{IRCutDayTest, 0}, AutoTestItem{WifiSignalTest, 1}, AutoTestItem{TFCardFormat, 1},
             AutoTestItem{SyncTime, 0}, AutoTestItem{PtzLeft, 1}});
    ASSERT_TRUE(allConnected()) << "every camera logs in";
    ASSERT_TRUE(click("btnExecute"));

    for (int i = 0; i < kCameras; ++i) {
        const QString serial = QString::fromStdString(cameraFarm().camera(size_t(i)).serial);
        ASSERT_TRUE(waitUntil([&] { return current() == serial; }, 60000))
            << "camera " << i << " is current: " << current().toStdString();
        ASSERT_TRUE(waitUntil([&] { return logOf(serial).contains(QStringLiteral("Automated testing ends!")); }, 90000))
            << serial.toStdString() << "\n" << logTexts().join('\n').toStdString();
        EXPECT_EQ(sessionOf(serial), expectedSession(i)) << serial.toStdString();
        EXPECT_EQ(stored(size_t(i), "import_data.bin"), config.payload) << serial.toStdString();
        ASSERT_TRUE(cameraFarm().unplug(size_t(i), SIGTERM)) << serial.toStdString();
    }
    ASSERT_TRUE(click("btnExecute"));
}

// The custom package was damaged after it was chosen: the first camera's
// import refuses it with the warning box, the session stops with the tip,
// and no camera is sent anything of either package.
class DamagedPackageTest : public SessionTest
{
protected:
    void beforeWindow() override
    {
        SessionTest::beforeWindow();
        QByteArray bytes = farmPackage(custom);
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x40);
        ASSERT_TRUE(setuptest::writeFile(AppConfig::CustomFile, bytes));
        // Both imports were on when the operator last closed the program.
        AppConfig::EnableImportConfig = AppConfig::EnableImportCustom = true;
        QUIHelper::setMessageBoxObserver([this](const QString &line) { boxes << line; });
    }
    void TearDown() override
    {
        QUIHelper::setMessageBoxObserver(nullptr);
        SessionTest::TearDown();
    }
    QStringList boxes;
};

TEST_F(DamagedPackageTest, TheSessionStopsWithTheTipAndNothingIsUploaded)
{
    setAutoPreview(true);
    usePlan({AutoTestItem{MicTest, 1}});
    ASSERT_TRUE(allConnected()) << "every camera logs in";
    ASSERT_TRUE(child<QCheckBox>("cbAutoImportConfig")->isChecked());
    ASSERT_TRUE(child<QCheckBox>("cbAutoImportCustom")->isChecked());
    ASSERT_TRUE(click("btnExecute"));
    // The import emits the stop first and the warning after it, each queued
    // to the window on its own: the warning may come a moment after the tip.
    const QString tip = QStringLiteral("tipbox: Tips: Exit this test, Please check the parameter!");
    const QString warning = QStringLiteral("msgbox warning: Alert: CustomFileInvalid");
    ASSERT_TRUE(waitUntil([&] { return boxes.contains(tip) && boxes.contains(warning); }, 60000))
        << boxes.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return !FrmZendrelProbe::isRunning(*window); }, 30000)) << "the session stopped";
    EXPECT_EQ(child<QPushButton>("btnExecute")->text(), QStringLiteral("Execute"));
    const QString first = QString::fromStdString(cameraFarm().camera(0).serial);
    EXPECT_FALSE(logOf(first).contains(QStringLiteral("ImportCustomRequest"))) << logOf(first).join('\n').toStdString();
    EXPECT_FALSE(logOf(first).contains(QStringLiteral("Automated testing begins!")));
    for (size_t i = 0; i < cameraFarm().size(); ++i)
        EXPECT_TRUE(QDir(QString::fromStdString(cameraFarm().storeDir(i))).entryList(QDir::Files).isEmpty())
            << "camera " << i << " stored an upload";
}

} // namespace
