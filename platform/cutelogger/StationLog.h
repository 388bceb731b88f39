#pragma once
#include "RollingFileAppender.h"

#include <QStringList>

// The station's log: one rolling file "testlog" in the given folder, a new
// file each day, 7 files kept, Info and above, for records without a
// category and for each of the station's categories. A day's lines take at
// most 64 MiB and all files together 512 MiB, so that no peer can fill the
// disk; past a bound the oldest lines go, so the newest are always there.
constexpr qint64 kStationLogFileBound = qint64(64) << 20;
constexpr qint64 kStationLogTotalBound = qint64(512) << 20;
CUTELOGGER_EXPORT QString cuteLoggerStationLogFormat();
CUTELOGGER_EXPORT QStringList cuteLoggerStationLogCategories();

// Creates the folder when missing. Calling it again moves the same appender
// to the new folder. The appender lives until the process ends.
CUTELOGGER_EXPORT RollingFileAppender *cuteLoggerSetupStationLog(const QString &folder);
