#pragma once
// The station's log files in a folder of the test's own, read back after the
// station wrote them.
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "Logger.h"
#include "StationLog.h"

namespace ipctest {

// Every line of the log files in the folder.
inline QStringList logFileLines(const QString &folder)
{
    QStringList lines;
    for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("testlog*")}, QDir::Files)) {
        QFile file(f.absoluteFilePath());
        if (file.open(QIODevice::ReadOnly))
            lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    return lines;
}

// The station's log in a folder of its own, its bounds scaled down `scale`
// times, holding one line of the day before the test's flood. The file log
// stays set up until the process ends: one per test program.
class DayLog
{
public:
    static constexpr const char *kEarlierLine = "(logtest) a line of the day before the flood";

    explicit DayLog(int scale)
    {
        m_file = m_dir.isValid() ? cuteLoggerSetupStationLog(m_dir.path()) : nullptr;
        if (!m_file)
            return;
        m_file->setSizeBounds(kStationLogFileBound / scale, kStationLogTotalBound / scale);
        LOG_INFO(kEarlierLine);
    }
    bool ok() const { return m_file != nullptr; }
    QStringList lines() const { return logFileLines(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    RollingFileAppender *m_file = nullptr;
};

} // namespace ipctest
