#pragma once
#include "FileAppender.h"

// A file appender that starts a new file for every period (minute, hour,
// half day, day, week or month). The current period is always written to the
// file name given; when a record of a later period arrives, that file is
// renamed to "<name>.<suffix of its period>" (for days "<name>.yyyy-MM-dd")
// and a new one is begun. The period is taken from each record's own time.
//
// With a files limit n > 0 at most n files are kept: the current one and the
// n - 1 newest rolled ones; older rolled files are deleted.
//
// With size bounds, a file that would grow past its bound, or the files
// together past theirs, gets one line saying so; further lines are dropped
// until the next file begins.
class CUTELOGGER_EXPORT RollingFileAppender : public FileAppender
{
public:
    enum DatePattern {
        MinutelyRollover = 0,
        HourlyRollover = 1,
        HalfDailyRollover = 2,
        DailyRollover = 3,
        WeeklyRollover = 4,
        MonthlyRollover = 5
    };

    explicit RollingFileAppender(const QString &fileName = QString());
    ~RollingFileAppender() override;

    DatePattern datePattern() const;
    void setDatePattern(DatePattern pattern);

    int logFilesLimit() const;
    void setLogFilesLimit(int limit); // 0: keep every file

    // Bytes one file and all files (the current one and the rolled ones kept)
    // may take; 0: no bound.
    void setSizeBounds(qint64 perFile, qint64 total);

    // Start of the period that contains `time`, in the same time spec.
    static QDateTime periodStart(DatePattern pattern, const QDateTime &time);
    // Suffix of rolled files of the period that contains `time`.
    static QString periodSuffix(DatePattern pattern, const QDateTime &time);

protected:
    void append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                const char *function, const QString &category, const QString &message) override;

private:
    void rollOverLocked(const QString &suffix);
    void removeOldFilesLocked();
    qint64 rolledBytesLocked();
    // False when `size` more bytes would pass a bound (the notice is then
    // written once for the file).
    bool roomLocked(qint64 size, const QDateTime &time, const char *file, int line, const char *function,
                    const QString &category);

    DatePattern m_pattern = DailyRollover;
    int m_limit = 0;
    QString m_periodFile;      // the file m_periodStart belongs to
    QDateTime m_periodStart;   // period of the records in the current file
    bool m_reportedRollFailure = false;
    qint64 m_fileBound = 0;
    qint64 m_totalBound = 0;
    qint64 m_rolledBytes = -1; // of the rolled files kept; -1: not yet counted
    bool m_full = false;       // the current file has its notice; lines are dropped
};
