/*
 * Sets up the one appender of the process on the first call and hands it to the logger; later
 * calls reuse it and only give it another file.
 */
#include "StationLog.h"

#include <QDir>
#include <mutex>

QString cuteLoggerStationLogFormat()
{
    return QStringLiteral(
        "[%{time}{yyyy-MM-dd HH:mm:ss.zzz}] [%{type:-5}][%{category:-6}] (%{line:-4}) %{message}\n");
}

QStringList cuteLoggerStationLogCategories()
{
    return {QStringLiteral("main"), QStringLiteral("kevrin"), QStringLiteral("melv"), QStringLiteral("ota")};
}

RollingFileAppender *cuteLoggerSetupStationLog(const QString &folder)
{
    // Never deleted: other libraries may log until the very end of the process.
    static RollingFileAppender *appender = nullptr;
    static std::mutex lock;
    // Covers the test and the creation together, so that two threads making their first call at
    // once cannot register two appenders.
    std::lock_guard<std::mutex> l(lock);

    QDir().mkpath(folder);
    const QString fileName = QDir(folder).absoluteFilePath(QStringLiteral("testlog"));
    // Bounds, format and registrations stay as the first call made them.
    if (appender) {
        appender->setFileName(fileName);
        return appender;
    }
    appender = new RollingFileAppender(fileName);
    appender->setDatePattern(RollingFileAppender::DailyRollover);
    appender->setLogFilesLimit(7);
    appender->setSizeBounds(kStationLogFileBound, kStationLogTotalBound);
    appender->setDetailsLevel(Logger::Info);
    appender->setFormat(cuteLoggerStationLogFormat());
    Logger *logger = cuteLoggerInstance();
    logger->registerAppender(appender);
    for (const QString &c : cuteLoggerStationLogCategories())
        logger->registerCategoryAppender(c, appender);
    return appender;
}
