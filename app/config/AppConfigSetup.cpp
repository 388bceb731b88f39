// setup.ini and the legacy factoryTest.ini.
#include "AppConfig.h"

#include "AppConfigFile.h"

namespace {

// The match is exact and case-sensitive: "en_us" gives 1, and anything else, "EN_US" or an empty
// text included, gives 0. writeConfig turns 0 into "zh_cn", so an unknown language in the file is
// replaced at the next write.
int languageFromText(const QString &text)
{
    return text == QLatin1String("en_us") ? 1 : 0;
}

// What every load does after reading the keys.
void afterLoad()
{
    // Neither reader takes this from the file, so each load puts it back to 0. ActiveStream copies
    // Stream, which is why this has to run after readSystem.
    AppConfig::HardwareAccelerate = 0;
    AppConfig::ActiveStream = AppConfig::Stream;
}

// The [System] keys that both files hold; the group is open.
void readSystem(IniRead &file)
{
    QSettings &ini = file.ini();
    AppConfig::Language = languageFromText(textValue(file, QStringLiteral("Language"), QStringLiteral("zh_cn")));
    AppConfig::EnableFactoryTest = ini.value(QStringLiteral("EnableFactoryTest"), 0).toInt();
    // The default stands in for a missing key only: toInt() gives 0 for text that is not a number,
    // so "ReconnectInterval=abc" reads as 0, not 30.
    AppConfig::ReconnectInterval = ini.value(QStringLiteral("ReconnectInterval"), 30).toInt();
    AppConfig::Stream = ini.value(QStringLiteral("Stream"), 0).toInt();
}

// [AutoExec] of setup.ini, [AutoTest] of the legacy file, which names the
// compared version "Version".
void readAutoExec(IniRead &file, const QString &group, const QString &versionKey)
{
    // The group is opened and closed here, so the caller must have closed its own first: QSettings
    // nests groups, and with [System] still open the keys would be looked up under
    // System/AutoExec.
    QSettings &ini = file.ini();
    ini.beginGroup(group);
    AppConfig::EnableAutoPreview = ini.value(QStringLiteral("EnableAutoPreview"), true).toBool();
    AppConfig::EnableImportConfig = ini.value(QStringLiteral("EnableImportConfig"), false).toBool();
    AppConfig::ConfigFile = textValue(file, QStringLiteral("ConfigFile"));
    AppConfig::EnableImportCustom = ini.value(QStringLiteral("EnableImportCustom"), false).toBool();
    AppConfig::CustomFile = textValue(file, QStringLiteral("CustomFile"));
    AppConfig::EnableVersionCheck = ini.value(QStringLiteral("EnableVersionCheck"), false).toBool();
    AppConfig::ComparedVersion = textValue(file, versionKey, QStringLiteral("V1.09.22"));
    ini.endGroup();
}

// Both files use the same keys and fallbacks and differ only in the group's name. As in
// readAutoExec, no other group may be open.
void readTestParam(QSettings &ini, const QString &group)
{
    ini.beginGroup(group);
    AppConfig::WifiThreshold.Signal = ini.value(QStringLiteral("WifiSignal"), -80).toInt();
    AppConfig::WifiThreshold.Noise = ini.value(QStringLiteral("WifiNoise"), 50).toInt();
    AppConfig::WifiThreshold.Quality = ini.value(QStringLiteral("WifiQuality"), 50).toInt();
    AppConfig::Signal4GThreshold.Signal = ini.value(QStringLiteral("4GSignal"), -80).toInt();
    AppConfig::Signal4GThreshold.Noise = ini.value(QStringLiteral("4GNoise"), 50).toInt();
    ini.endGroup();
}

} // namespace

// Fills the settings from setup.ini, with a default for each missing key. It returns nothing, so a
// caller learns of a failed read from readLegacyConfig's result but not from this one.
void AppConfig::readConfig(const QString &path)
{
    const auto file = openIni(path);
    QSettings *ini = &file->ini();
    ini->beginGroup(QStringLiteral("System"));
    readSystem(*file);
    EnableBCSearch = ini->value(QStringLiteral("EnableBCSearch"), 0).toInt();
    AutoCheckUpgrade = ini->value(QStringLiteral("AutoCheckUpgrade"), 0).toInt();
    SyncSystemTime = ini->value(QStringLiteral("SyncSystemTime"), 0).toInt();
    VideoLostTimeout = ini->value(QStringLiteral("VideoLostTimeout"), 1500).toInt();
    VideoQualityHigh = ini->value(QStringLiteral("VideoQualityHigh"), 0).toInt();
    ConfigVersion = ini->value(QStringLiteral("ConfigVersion"), 0).toInt();
    ini->endGroup();

    readAutoExec(*file, QStringLiteral("AutoExec"), QStringLiteral("ComparedVersion"));

    readTestParam(*ini, QStringLiteral("TestParam"));

    // A stored 20 becomes 100 and 60000 becomes 10000; text that is not a number reads as 0 and so
    // becomes 100 too. Only the value in memory is bounded, since writeConfig leaves this key
    // alone.
    VideoLostTimeout = qBound(100, VideoLostTimeout, 10000);
    // A file from before ConfigVersion existed starts with update checks off;
    // from the next write on the operator's choice is kept.
    if (ConfigVersion < 1) {
        // A missing key reads as 0 and so lands here. Nothing is saved at this point: until
        // writeConfig stores version 1, each load of the old file turns the checks off again.
        ConfigVersion = 1;
        AutoCheckUpgrade = 0;
    }
    afterLoad();
}

// The settings that only readConfig reads, such as VideoLostTimeout and ConfigVersion, keep the
// values they had before the call.
bool AppConfig::readLegacyConfig(const QString &path)
{
    const auto file = openIni(path);
    QSettings *ini = &file->ini();
    ini->beginGroup(QStringLiteral("System"));
    readSystem(*file);
    ini->endGroup();
    readAutoExec(*file, QStringLiteral("AutoTest"), QStringLiteral("Version"));

    readTestParam(*ini, QStringLiteral("ManualTest"));
    afterLoad();
    // The error is looked at after the fields are assigned, so on false they have already been
    // overwritten with whatever was read or with the defaults.
    return file->error().isEmpty();
}

// The keys and groups must stay the same as those readConfig reads, or a saved setting would come
// back as its default. The result is that of commit().
bool AppConfig::writeConfig(const QString &path)
{
    IniWrite file(path);
    QSettings *ini = &file.ini();
    // EnableFactoryTest, VideoLostTimeout, VideoQualityHigh and
    // EnableAutoPreview are edited by hand and left as the file holds them.
    ini->beginGroup(QStringLiteral("System"));
    ini->setValue(QStringLiteral("Language"), Language == 1 ? QStringLiteral("en_us") : QStringLiteral("zh_cn"));
    ini->setValue(QStringLiteral("ReconnectInterval"), ReconnectInterval);
    ini->setValue(QStringLiteral("Stream"), Stream);
    ini->setValue(QStringLiteral("EnableBCSearch"), EnableBCSearch);
    ini->setValue(QStringLiteral("AutoCheckUpgrade"), AutoCheckUpgrade);
    ini->setValue(QStringLiteral("SyncSystemTime"), SyncSystemTime);
    ini->setValue(QStringLiteral("ConfigVersion"), ConfigVersion);
    ini->endGroup();

    ini->beginGroup(QStringLiteral("AutoExec"));
    // The cast stores a bool as 0 or 1 instead of "true" or "false"; toBool() in readAutoExec
    // reads either form.
    ini->setValue(QStringLiteral("EnableImportConfig"), int(EnableImportConfig));
    ini->setValue(QStringLiteral("ConfigFile"), ConfigFile);
    ini->setValue(QStringLiteral("EnableImportCustom"), int(EnableImportCustom));
    ini->setValue(QStringLiteral("CustomFile"), CustomFile);
    ini->setValue(QStringLiteral("EnableVersionCheck"), int(EnableVersionCheck));
    ini->setValue(QStringLiteral("ComparedVersion"), ComparedVersion);
    ini->endGroup();

    ini->beginGroup(QStringLiteral("TestParam"));
    ini->setValue(QStringLiteral("WifiSignal"), WifiThreshold.Signal);
    ini->setValue(QStringLiteral("WifiNoise"), WifiThreshold.Noise);
    ini->setValue(QStringLiteral("WifiQuality"), WifiThreshold.Quality);
    ini->setValue(QStringLiteral("4GSignal"), Signal4GThreshold.Signal);
    ini->setValue(QStringLiteral("4GNoise"), Signal4GThreshold.Noise);
    ini->endGroup();
    return file.commit();
}
