/*
 * Checks how setup.ini is loaded into AppConfig's global values and saved again, and how an older
 * settings file is carried over. A read sets defaults, limits and version-dependent values in
 * memory, and a write then saves them, except for some keys that keep what the file held. Because
 * the values are shared, tests that prove a round trip call resetToStartValues() between writing
 * and reading. Start values are not the same as read defaults: AutoCheckUpgrade starts at 1 and
 * ConfigVersion at 0, yet reading a file without them gives 0 and 1.
 */
#include "config_fixture.h"

namespace {

TEST_F(ConfigTest, MissingFileGivesEveryDefault)
{
    AppConfig::readConfig(path("setup.ini"));
    EXPECT_EQ(AppConfig::Language, 0);
    EXPECT_EQ(AppConfig::EnableFactoryTest, 0);
    EXPECT_EQ(AppConfig::ReconnectInterval, 30);
    EXPECT_EQ(AppConfig::Stream, 0);
    EXPECT_EQ(AppConfig::EnableBCSearch, 0);
    EXPECT_EQ(AppConfig::AutoCheckUpgrade, 0);
    EXPECT_EQ(AppConfig::SyncSystemTime, 0);
    EXPECT_EQ(AppConfig::VideoLostTimeout, 1500);
    EXPECT_EQ(AppConfig::VideoQualityHigh, 0);
    EXPECT_EQ(AppConfig::ConfigVersion, 1);
    EXPECT_TRUE(AppConfig::EnableAutoPreview);
    EXPECT_FALSE(AppConfig::EnableImportConfig);
    EXPECT_EQ(AppConfig::ComparedVersion, QStringLiteral("V1.09.22"));
    EXPECT_EQ(AppConfig::WifiThreshold.Quality, 50);
    EXPECT_EQ(AppConfig::WifiThreshold.Signal, -80);
    EXPECT_EQ(AppConfig::WifiThreshold.Noise, 50);
    EXPECT_EQ(AppConfig::Signal4GThreshold.Signal, -80);
    EXPECT_EQ(AppConfig::Signal4GThreshold.Noise, 50);
    // Reading must not create the file; the defaults stay in memory until writeConfig() is called.
    EXPECT_FALSE(QFile::exists(path("setup.ini")));
}

// One spelling of the language in the file, the number it reads as, and the spelling a save leaves
// behind.
struct LanguageCase
{
    const char *stored;
    int value;
    const char *written;
};

// The comparison is case-sensitive, and whatever does not match falls back to 0. The save then
// normalises the file: EN_US reads as 0, so zh_cn replaces it, and an empty value is filled in the
// same way.
TEST_F(ConfigTest, LanguageIsEnglishOnlyForExactlyEnUs)
{
    const LanguageCase cases[] = {
        {"en_us", 1, "en_us"},
        {"EN_US", 0, "zh_cn"},
        {"zh_cn", 0, "zh_cn"},
        {"", 0, "zh_cn"},
    };
    for (const LanguageCase &c : cases) {
        SCOPED_TRACE(c.stored);
        writeText("setup.ini", QByteArray("[System]\nLanguage=") + c.stored + "\n");
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::Language, c.value);
        ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
        EXPECT_EQ(stored("setup.ini", "System/Language").toString(), QLatin1String(c.written));
    }
}

TEST_F(ConfigTest, VideoLostTimeoutIsClampedButNotRewritten)
{
    // The limits are 100 and 10000, both inclusive: 50 is raised to 100, 20000 is lowered to
    // 10000, and the limits themselves pass unchanged.
    const struct { int stored, value; } cases[] = {{50, 100}, {20000, 10000}, {100, 100}, {10000, 10000}, {1500, 1500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        writeText("setup.ini", QStringLiteral("[System]\nConfigVersion=1\nVideoLostTimeout=%1\nVideoQualityHigh=7\n"
                                              "EnableFactoryTest=1\n[AutoExec]\nEnableAutoPreview=0\n")
                                   .arg(c.stored).toUtf8());
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::VideoLostTimeout, c.value);
        // These three are set to differ from the file, so a writer that saved them would be caught
        // below; VideoQualityHigh, for example, is 0 in memory but must stay 7 on disk.
        AppConfig::EnableFactoryTest = 0;
        AppConfig::VideoQualityHigh = 0;
        AppConfig::EnableAutoPreview = true;
        ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
        // Hand-edited keys keep what the file held.
        EXPECT_EQ(stored("setup.ini", "System/VideoLostTimeout").toInt(), c.stored);
        EXPECT_EQ(stored("setup.ini", "System/VideoQualityHigh").toInt(), 7);
        EXPECT_EQ(stored("setup.ini", "System/EnableFactoryTest").toInt(), 1);
        EXPECT_EQ(stored("setup.ini", "AutoExec/EnableAutoPreview").toInt(), 0);
    }
}

struct VersionCase
{
    const char *file;
    int autoCheck;     // in memory after the read
    int configVersion; // in memory after the read
};

// A ConfigVersion that is absent or below 1 forces AutoCheckUpgrade to 0 and raises the version to
// 1; from 1 upwards both values are kept, so version 2 stays 2. It happens once because the save
// stores the raised version, and the next read then respects an AutoCheckUpgrade of 1 that was
// chosen later.
TEST_F(ConfigTest, ConfigVersionRuleTurnsUpdateChecksOffOnce)
{
    const VersionCase cases[] = {
        {"[System]\nAutoCheckUpgrade=1\n", 0, 1},
        {"[System]\nAutoCheckUpgrade=1\nConfigVersion=0\n", 0, 1},
        {"[System]\nAutoCheckUpgrade=1\nConfigVersion=-3\n", 0, 1},
        {"[System]\nAutoCheckUpgrade=1\nConfigVersion=1\n", 1, 1},
        {"[System]\nAutoCheckUpgrade=0\nConfigVersion=1\n", 0, 1},
        {"[System]\nAutoCheckUpgrade=1\nConfigVersion=2\n", 1, 2},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.file);
        writeText("setup.ini", c.file);
        AppConfig::readConfig(path("setup.ini"));
        EXPECT_EQ(AppConfig::AutoCheckUpgrade, c.autoCheck);
        EXPECT_EQ(AppConfig::ConfigVersion, c.configVersion);
        ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
        EXPECT_EQ(stored("setup.ini", "System/AutoCheckUpgrade").toInt(), c.autoCheck);
        EXPECT_EQ(stored("setup.ini", "System/ConfigVersion").toInt(), c.configVersion);
    }
}

TEST_F(ConfigTest, EveryWrittenKeyReadsBack)
{
    // This read must come before the assignments: it raises ConfigVersion from its start value 0
    // to 1. If 0 were saved, the second read would apply the version rule and turn the
    // AutoCheckUpgrade set below back to 0.
    AppConfig::readConfig(path("setup.ini"));
    AppConfig::Language = 1;
    AppConfig::ReconnectInterval = 45;
    AppConfig::Stream = 1;
    AppConfig::EnableBCSearch = 1;
    AppConfig::AutoCheckUpgrade = 1;
    AppConfig::SyncSystemTime = 1;
    AppConfig::EnableImportConfig = true;
    AppConfig::ConfigFile = QStringLiteral("/data/配置 1.config");
    AppConfig::EnableImportCustom = true;
    AppConfig::CustomFile = QStringLiteral("/data/a.custom");
    AppConfig::EnableVersionCheck = true;
    AppConfig::ComparedVersion = QStringLiteral("V2.00.01");
    // The members are given in the order Quality, Signal, Noise, as the checks at the end confirm.
    AppConfig::WifiThreshold = {60, -70, 40};
    AppConfig::Signal4GThreshold = {0, -90, 30};
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
    // Compared as text, because a conversion to bool would accept true as well and hide a change
    // of the written form.
    EXPECT_EQ(stored("setup.ini", "AutoExec/EnableImportConfig").toString(), QStringLiteral("1"));

    AppConfig::resetToStartValues();
    AppConfig::readConfig(path("setup.ini"));
    EXPECT_EQ(AppConfig::Language, 1);
    EXPECT_EQ(AppConfig::ReconnectInterval, 45);
    EXPECT_EQ(AppConfig::Stream, 1);
    EXPECT_EQ(AppConfig::ActiveStream, 1);
    EXPECT_EQ(AppConfig::EnableBCSearch, 1);
    EXPECT_EQ(AppConfig::AutoCheckUpgrade, 1);
    EXPECT_EQ(AppConfig::SyncSystemTime, 1);
    EXPECT_TRUE(AppConfig::EnableImportConfig);
    EXPECT_EQ(AppConfig::ConfigFile, QStringLiteral("/data/配置 1.config"));
    EXPECT_TRUE(AppConfig::EnableImportCustom);
    EXPECT_EQ(AppConfig::CustomFile, QStringLiteral("/data/a.custom"));
    EXPECT_TRUE(AppConfig::EnableVersionCheck);
    EXPECT_EQ(AppConfig::ComparedVersion, QStringLiteral("V2.00.01"));
    EXPECT_EQ(AppConfig::WifiThreshold.Quality, 60);
    EXPECT_EQ(AppConfig::WifiThreshold.Signal, -70);
    EXPECT_EQ(AppConfig::WifiThreshold.Noise, 40);
    EXPECT_EQ(AppConfig::Signal4GThreshold.Signal, -90);
    EXPECT_EQ(AppConfig::Signal4GThreshold.Noise, 30);
}

TEST_F(ConfigTest, LoadResetsHardwareAccelerationAndFixesTheStreamForTheRun)
{
    writeText("setup.ini", "[System]\nStream=1\nConfigVersion=1\n");
    // The file has no key for this, so finding 0 afterwards shows that the read itself clears it.
    AppConfig::HardwareAccelerate = 1;
    AppConfig::readConfig(path("setup.ini"));
    EXPECT_EQ(AppConfig::HardwareAccelerate, 0);
    EXPECT_EQ(AppConfig::ActiveStream, 1);
    // ActiveStream takes its value from Stream during a read, so a later assignment to Stream
    // leaves the stream in use alone.
    AppConfig::Stream = 0; // chosen for the next start only
    EXPECT_EQ(AppConfig::ActiveStream, 1);
}

// A key that is present but malformed gives 0, not its default: ReconnectInterval becomes 0 rather
// than 30, and WifiSignal 0 rather than -80. Defaults apply only when the key is missing.
TEST_F(ConfigTest, ValuesThatDoNotConvertReadAsZero)
{
    writeText("setup.ini", "[System]\nReconnectInterval=abc\nConfigVersion=1\n[TestParam]\nWifiSignal=x\n");
    AppConfig::readConfig(path("setup.ini"));
    EXPECT_EQ(AppConfig::ReconnectInterval, 0);
    EXPECT_EQ(AppConfig::WifiThreshold.Signal, 0);
}

TEST_F(ConfigTest, LegacyFileMigratesAndTheNextStartAppliesTheVersionRule)
{
    // The older layout uses other names: [AutoTest] holds what setup.ini keeps in [AutoExec],
    // [ManualTest] corresponds to [TestParam], and Version is read into ComparedVersion.
    writeText("factoryTest.ini",
              "[System]\nLanguage=en_us\nEnableFactoryTest=1\nReconnectInterval=12\nStream=1\n"
              "[AutoTest]\nEnableAutoPreview=0\nEnableImportConfig=1\nConfigFile=/p/a.config\n"
              "EnableImportCustom=1\nCustomFile=/p/b.custom\nEnableVersionCheck=1\nVersion=V3.01.02\n"
              "[ManualTest]\nWifiSignal=-60\nWifiNoise=40\nWifiQuality=70\n4GSignal=-75\n4GNoise=45\n");
    // Unlike readConfig(), this reader does not apply the version rule, so AutoCheckUpgrade and
    // ConfigVersion come through as 1 and 0.
    AppConfig::readLegacyConfig(path("factoryTest.ini"));
    EXPECT_EQ(AppConfig::Language, 1);
    EXPECT_EQ(AppConfig::EnableFactoryTest, 1);
    EXPECT_EQ(AppConfig::ReconnectInterval, 12);
    EXPECT_EQ(AppConfig::ActiveStream, 1);
    EXPECT_FALSE(AppConfig::EnableAutoPreview);
    EXPECT_EQ(AppConfig::ConfigFile, QStringLiteral("/p/a.config"));
    EXPECT_EQ(AppConfig::CustomFile, QStringLiteral("/p/b.custom"));
    EXPECT_EQ(AppConfig::ComparedVersion, QStringLiteral("V3.01.02"));
    EXPECT_EQ(AppConfig::WifiThreshold.Quality, 70);
    EXPECT_EQ(AppConfig::Signal4GThreshold.Signal, -75);
    // What the legacy file does not hold keeps the start values.
    EXPECT_EQ(AppConfig::AutoCheckUpgrade, 1);
    EXPECT_EQ(AppConfig::ConfigVersion, 0);
    EXPECT_EQ(AppConfig::VideoLostTimeout, 1500);

    // Saving version 0 as it stands is what lets the rule take effect later; writing 1 here would
    // leave the update check switched on at the next start.
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
    EXPECT_EQ(stored("setup.ini", "System/AutoCheckUpgrade").toInt(), 1);
    EXPECT_EQ(stored("setup.ini", "System/ConfigVersion").toInt(), 0);

    // Stands in for a restart: the migrated values must now come from setup.ini alone, and the
    // rule turns the saved pair 1 and 0 into 0 and 1.
    AppConfig::resetToStartValues();
    AppConfig::readConfig(path("setup.ini"));
    EXPECT_EQ(AppConfig::Language, 1);
    EXPECT_EQ(AppConfig::ComparedVersion, QStringLiteral("V3.01.02"));
    EXPECT_EQ(AppConfig::AutoCheckUpgrade, 0);
    EXPECT_EQ(AppConfig::ConfigVersion, 1);
}

TEST_F(ConfigTest, UnknownKeysAndGroupsSurviveAWrite)
{
    // Covers both an unknown key inside a group the station writes and a whole group it does not
    // know.
    writeText("setup.ini", "[System]\nLanguage=zh_cn\nOperatorNote=keep me\n[Extra]\nA=1\nB=two words\n");
    AppConfig::readConfig(path("setup.ini"));
    ASSERT_TRUE(AppConfig::writeConfig(path("setup.ini")));
    EXPECT_EQ(stored("setup.ini", "System/OperatorNote").toString(), QStringLiteral("keep me"));
    EXPECT_EQ(stored("setup.ini", "Extra/A").toInt(), 1);
    EXPECT_EQ(stored("setup.ini", "Extra/B").toString(), QStringLiteral("two words"));
}

TEST_F(ConfigTest, FailedWriteLogsAWarningNamingTheFile)
{
    // A regular file in the place of a folder makes every path below it impossible to create or
    // open, even for a privileged user, which removing write permission would not guarantee.
    writeText("blocker", "a file where a folder should be");
    const QString target = path("blocker/config/setup.ini");
    EXPECT_FALSE(AppConfig::writeConfig(target));
    EXPECT_FALSE(AppConfig::writeTestConfig(path("blocker/testSetup.ini")));
    EXPECT_FALSE(AppConfig::writePrinterConfig(path("blocker/printer.ini")));
    const QStringList w = warnings();
    // Each failed write must log exactly one warning. The assertion also stops the test before
    // w[0] is read from an empty list.
    ASSERT_EQ(w.size(), 3) << w.join('\n').toStdString();
    EXPECT_TRUE(w[0].contains(target)) << w[0].toStdString();
}

} // namespace
