// The log file and the build information written at start.
#include "AppInit.h"

#include "AppConfig.h"
#include "Logger.h"
#include "QUIHelper.h"
#include "RollingFileAppender.h"
#include "StationLog.h"

#include <QLocale>

LOGGING_CATEGORY("main")

void AppInit::initLog()
{
    const QString folder = QUIHelper::appPath() + QStringLiteral("/log");
    QUIHelper::checkPath(folder);
    // Lives until the process ends: other libraries log to the very end.
    auto *appender = new RollingFileAppender(folder + QStringLiteral("/testlog"));
    appender->setDatePattern(RollingFileAppender::DailyRollover);
    appender->setLogFilesLimit(7);
    appender->setSizeBounds(kStationLogFileBound, kStationLogTotalBound);
    appender->setDetailsLevel(Logger::Info);
    appender->setFormat(QStringLiteral("%{message}\n"));
    // Lines of the four categories below carry time, level, category and source line; the plain
    // format above gives the message alone.
    const QString categoryFormat = QStringLiteral(
        "[%{time}{yyyy-MM-dd HH:mm:ss.zzz}] [%{type:-5}][%{category:-6}] (%{line:-4}) %{message}\n");
    for (const char *category : {"kevrin", "melv", "ota", "main"}) {
        appender->setCategoryFormat(QLatin1String(category), categoryFormat);
        cuteLogger->registerCategoryAppender(QLatin1String(category), appender);
    }
    // Also registered without a category, so that other lines reach the same file.
    cuteLogger->registerAppender(appender);
}

QString AppInit::buildTimeText(const char *date, const char *time)
{
    // The compiler pads a one-digit day with a space: "Jun  4 2025".
    QString text = QLatin1String(date) + QLatin1String(time);
    // "Jun  4 2025" and "10:33:11" join to "Jun  4 202510:33:11" and become "Jun 04 202510:33:11",
    // which fits the pattern below. A two-digit day has no double space and stays as it is.
    text.replace(QLatin1String("  "), QLatin1String(" 0"));
    // The compiler writes English month names, so the system's locale could fail to parse them.
    // Text that does not parse gives an empty string.
    const QDateTime t = QLocale(QLocale::English).toDateTime(text, QStringLiteral("MMM dd yyyyhh:mm:ss"));
    return t.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

void AppInit::printProgramInfo()
{
    // Both macros expand when this source is compiled, so an incremental build that leaves it
    // alone keeps the older time.
    LOG_INFO().noquote() << "(apiit)" << "build version" << buildTimeText(__DATE__, __TIME__);
    LOG_INFO() << "(apiit)" << "factory test mode" << AppConfig::EnableFactoryTest;
    LOG_INFO() << "(apiit)" << "hardware accelerate" << AppConfig::HardwareAccelerate;
    LOG_INFO() << "(apiit)" << "auto check for update" << AppConfig::AutoCheckUpgrade;
    LOG_INFO() << "(apiit)" << "enable bc search" << AppConfig::EnableBCSearch;
}
