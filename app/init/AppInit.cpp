/*
 * Brings the process from bare start to configured state, and at the end saves that state. init()
 * only reads the settings, because the instance lock is not yet held; takeOverSettings() then does
 * the writing, moving and deleting, and m_legacyRead tells it whether the values came from the old
 * file. deinit() writes the three settings files, or leaves them, and closes curl. The settings
 * themselves live in AppConfig, which the methods here share.
 */
#include "AppInit.h"

#include "AppConfig.h"
#include "AppConfigFile.h"
#include "AppCrash.h"
#include "AppSettingsNotice.h"
#include "AppValues.h"
#include "Logger.h"
#include "QUIHelper.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QTimer>
#include <curl/curl.h>
#include <memory>

LOGGING_CATEGORY("main")

// Outside any namespace, as the resource functions are.
static void initAppResources()
{
    Q_INIT_RESOURCE(zendrel);
    Q_INIT_RESOURCE(zendrel_language);
}

namespace {
const QString kLegacyIni = QStringLiteral("./factoryTest.ini");
const QString kOldPrinterIni = QStringLiteral("./printer.ini");
} // namespace

AppInit *AppInit::Instance()
{
    static QMutex lock;
    static std::unique_ptr<AppInit> self;
    if (!self) {
        QMutexLocker l(&lock);
        if (!self)
            self.reset(new AppInit);
    }
    return self.get();
}

AppInit::AppInit() : m_clock([] { return QDateTime::currentDateTime(); })
{
    // Idle time counts from construction. An invalid time would give secsTo() a result of 0, and
    // the cursor would not hide before the first mouse move.
    m_lastActivity = now();
}

void AppInit::setParts(const AppParts &parts)
{
    m_parts = parts;
}

// The leading :: picks the free function; without it the name would find this member, which takes
// no argument.
void AppInit::reportMissingValues()
{
    ::reportMissingValues(m_missingValues);
    reportUnreadSettings();
}

void AppInit::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
}

QDateTime AppInit::now() const
{
    return m_clock();
}

void AppInit::initResources()
{
    initAppResources();
}

void AppInit::init()
{
    initResources();
    // Done before start() launches the workers, since curl's global set-up should not run beside
    // other threads using it.
    curl_global_init(CURL_GLOBAL_ALL);
    qApp->installEventFilter(this);
    QUIHelper::setCode(true);
    QUIHelper::setFont(QString(), QStringLiteral("Microsoft Yahei"), AppConfig::FontSize);
    // The order matters: the log comes first so that reading the settings can report to it, and
    // initLanguage() needs the language that loadSettings() reads.
    initLog();
    loadSettings();
    m_missingValues = checkLoginValues() + checkDeployKeys();
    loadStyleSheet(QStringLiteral(":/zendrel.css"));
    initLanguage();

    m_cursorHidden = false;
    auto *cursorTimer = new QTimer(this);
    connect(cursorTimer, SIGNAL(timeout()), this, SLOT(checkCursor()));
    // One tick a second against a limit of more than 3 means the cursor hides on the first tick
    // that counts at least 4 seconds of rest.
    cursorTimer->start(1000);

    AppConfig::LicensePath = QUIHelper::appPath() + QStringLiteral("/Open Source Software Licenses");
    installCrashHandler(QUIHelper::appPath() + QStringLiteral("/crashdir"));
    printProgramInfo();
}

// Reads only: until the guard holds, another instance may own the folder.
void AppInit::loadSettings()
{
    // An old file that cannot be read stays for a later start; setup.ini is read meanwhile.
    m_legacyRead = AppConfig::fileExists(AppConfig::resolvePath(kLegacyIni)) && AppConfig::readLegacyConfig(kLegacyIni);
    // With the old file read, setup.ini is not read at all, and the values stay in memory only
    // until takeOverSettings() writes them.
    if (m_legacyRead) {
        // Its values reach setup.ini as read; the missing packages go after.
    } else {
        AppConfig::readConfig(AppConfig::SetupFile);
        forgetMissingPackages();
    }
    AppConfig::readTestConfig(AppConfig::TestSetupFile);
    AppConfig::readPrinterConfig(AppConfig::PrinterFile);
}

void AppInit::takeOverSettings()
{
    const QString configFolder = QFileInfo(AppConfig::resolvePath(AppConfig::SetupFile)).absolutePath();
    if (!QDir().mkpath(configFolder))
        LOG_WARNING() << "(apiit) cannot make the settings folder" << configFolder;
    for (const QString &file : {AppConfig::SetupFile, AppConfig::TestSetupFile, AppConfig::PrinterFile})
        ::removeLeftoverWrites(file);
    removeOldReadCopies();

    const QString legacy = AppConfig::resolvePath(kLegacyIni);
    // Three outcomes: the old file has vanished since it was read, and only a warning is logged;
    // setup.ini is written and the old file removed; or the write fails and the old file stays to
    // be read at the next start.
    if (m_legacyRead) {
        // The old file goes only once setup.ini holds its values.
        if (!AppConfig::fileExists(legacy))
            LOG_WARNING() << "(apiit)" << legacy << "went before this start took it over";
        else if (AppConfig::writeConfig(AppConfig::SetupFile))
            AppConfig::removeFile(legacy);
        else
            LOG_WARNING() << "(apiit) kept" << legacy << "because setup.ini could not be written";
        // Runs whether or not the write succeeded, because loadSettings() skipped this step for
        // the old file.
        forgetMissingPackages();
    }
    if (AppConfig::fileExists(AppConfig::resolvePath(kOldPrinterIni))) {
        AppConfig::moveFile(kOldPrinterIni, AppConfig::PrinterFile);
        // loadSettings() read the printer settings before this move, so they are read again to
        // take in the moved file's values.
        AppConfig::readPrinterConfig(AppConfig::PrinterFile);
    }
}

void AppInit::forgetMissingPackages()
{
    if (!AppConfig::fileExists(AppConfig::ConfigFile))
        AppConfig::ConfigFile.clear();
    if (!AppConfig::fileExists(AppConfig::CustomFile))
        AppConfig::CustomFile.clear();
}

void AppInit::deinit(SettingsAtEnd settings)
{
    if (settings == SettingsAtEnd::Write) {
        // Every file not saved is named, with its reason, in one box once all three are written.
        holdSaveRefusals();
        AppConfig::writeConfig(AppConfig::SetupFile);
        AppConfig::writeTestConfig(AppConfig::TestSetupFile);
        AppConfig::writePrinterConfig(AppConfig::PrinterFile);
        showSaveRefusals();
    }
    // Pairs with curl_global_init() in init(), so it runs for a refused instance as well.
    curl_global_cleanup();
}

void AppInit::initVideoQualityHigh()
{
    AppConfig::VideoQualityHighPara.Stream = AppConfig::ActiveStream;
    AppConfig::VideoQualityHighPara.NoSave = 1;
    AppConfig::VideoQualityHighPara.Framerate = 25;
    AppConfig::VideoQualityHighPara.Bitrate = 3072;
}
