/*
 * Holds the process-wide settings, gives them their start values, and maps settings paths to
 * places on disk. A static object calls resetToStartValues() before main() runs, and a fresh load
 * can call it again; the test matrix gets its values from matrixDefault(). moveFile() resolves
 * both its paths through resolvePath(), while fileExists() and removeFile() take a path exactly as
 * given.
 */
#include "AppConfig.h"

#include "Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

LOGGING_CATEGORY("main")

// The start values are set in one place, resetToStartValues(), at load.
int AppConfig::Language;
int AppConfig::EnableFactoryTest;
int AppConfig::ReconnectInterval;
int AppConfig::HardwareAccelerate;
int AppConfig::Stream;
int AppConfig::ActiveStream;
int AppConfig::EnableBCSearch;
int AppConfig::AutoCheckUpgrade;
int AppConfig::SyncSystemTime;
int AppConfig::VideoLostTimeout;
int AppConfig::VideoQualityHigh;
int AppConfig::ConfigVersion;
bool AppConfig::EnableAutoPreview;
bool AppConfig::EnableImportConfig;
QString AppConfig::ConfigFile;
bool AppConfig::EnableImportCustom;
QString AppConfig::CustomFile;
bool AppConfig::EnableVersionCheck;
QString AppConfig::ComparedVersion;
KWifiData AppConfig::WifiThreshold;
K4GSignal AppConfig::Signal4GThreshold;
bool AppConfig::TestItemMatrix[MatrixRows][MatrixColumns];
bool AppConfig::AutoTestPlanEnable;
QString AppConfig::CurrentPlan;
QHash<QString, QVector<AutoTestItem>> AppConfig::AutoTestPlans;
PrinterPara AppConfig::Printer;
QString AppConfig::DevUserName;
QString AppConfig::DevPassword;
QString AppConfig::StreamProto1UserName;
QString AppConfig::StreamProto1Password;
QString AppConfig::AppVersion;
QString AppConfig::LicensePath;
bool AppConfig::PreviewFullScreen;
bool AppConfig::AutoCheckStopped;
const int AppConfig::FontSize = 12;
const QString AppConfig::SetupFile = QStringLiteral("./config/setup.ini");
const QString AppConfig::TestSetupFile = QStringLiteral("./config/testSetup.ini");
const QString AppConfig::PrinterFile = QStringLiteral("./config/printer.ini");
KVideoQualityHigh AppConfig::VideoQualityHighPara;

namespace {
// Defined after the values, so it runs after their construction.
struct StartValues
{
    // Statics of other source files may not be constructed yet at this point, so the reset must
    // not depend on them.
    StartValues() { AppConfig::resetToStartValues(); }
} startValues;
} // namespace

// Columns: 6 WifiSignalTest, 7 4GSignalTest, 8 SwitchSensorTest.
// Rows: 0 LAN, 1 WLAN, 2 LAN_WLAN, 3 LAN_4G.
bool AppConfig::matrixDefault(int row, int column)
{
    if (column == 8)
        return false;
    // Rows 1 and 2 get column 6 and row 3 gets column 7: matrixDefault(3, 6) is false and
    // matrixDefault(3, 7) is true, while row 0 gets neither.
    if (column == 6)
        return row != 0 && row != 3;
    if (column == 7)
        return row == 3;
    return true;
}

void AppConfig::resetToStartValues()
{
    Language = 0;
    EnableFactoryTest = 0;
    ReconnectInterval = 30;
    HardwareAccelerate = 0;
    Stream = 0;
    ActiveStream = 0;
    EnableBCSearch = 0;
    // 1 before any file is read: a migrated legacy file keeps it.
    AutoCheckUpgrade = 1;
    SyncSystemTime = 0;
    VideoLostTimeout = 1500;
    VideoQualityHigh = 0;
    ConfigVersion = 0;
    EnableAutoPreview = true;
    EnableImportConfig = false;
    ConfigFile.clear();
    EnableImportCustom = false;
    CustomFile.clear();
    EnableVersionCheck = false;
    ComparedVersion = QStringLiteral("V1.09.22");
    WifiThreshold = {50, -80, 50};
    Signal4GThreshold = {0, -80, 50};
    for (int r = 0; r < MatrixRows; ++r)
        for (int c = 0; c < MatrixColumns; ++c)
            TestItemMatrix[r][c] = matrixDefault(r, c);
    AutoTestPlanEnable = false;
    CurrentPlan.clear();
    AutoTestPlans.clear();
    // A new PrinterPara brings the defaults written in the struct, such as a 30 by 15 label, so
    // they are kept in one place.
    Printer = PrinterPara();
    AppVersion.clear();
    LicensePath.clear();
    PreviewFullScreen = false;
    AutoCheckStopped = false;
    VideoQualityHighPara = KVideoQualityHigh();
}

QString AppConfig::resolvePath(const QString &path)
{
    // Without a slash the index is -1, so mid(0) keeps the whole text as the name and the folder
    // becomes ".".
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    QString folder = slash < 0 ? QStringLiteral(".") : path.left(slash);
    const QString name = path.mid(slash + 1);
    // "./config/setup.ini" has the folder "./config", which becomes the program's folder plus
    // "/config"; for "./x" the folder is just ".", which fails this test and stays the working
    // directory.
    if (folder.startsWith(QLatin1String("./")))
        folder = QCoreApplication::applicationDirPath() + folder.mid(1);
    return folder + QLatin1Char('/') + name;
}

bool AppConfig::fileExists(const QString &path)
{
    return QFile::exists(path);
}

bool AppConfig::removeFile(const QString &path)
{
    return QFile::remove(path);
}

bool AppConfig::moveFile(const QString &from, const QString &to)
{
    const QString source = resolvePath(from);
    if (!QFile::exists(source))
        return false;
    const QString target = resolvePath(to);
    // QFile::copy() does not make folders. A failure here is not tested, as the copy then fails
    // and is reported.
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QFile::exists(target) && !QFile::copy(source, target)) {
        // Removing the source now would lose it.
        LOG_WARNING() << "(apcfg) cannot copy" << source << "to" << target << "; it stays where it is";
        return false;
    }
    // A source that stays behind still counts as moved, because the target exists; a later call
    // skips the copy and tries the removal again.
    if (!QFile::remove(source))
        LOG_WARNING() << "(apcfg) cannot remove" << source;
    return true;
}
