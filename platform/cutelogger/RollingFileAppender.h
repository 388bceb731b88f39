#pragma once
#include "FileAppender.h"

// A file appender that starts a new file for every period (minute, hour,
// half day, day, week or month). The current period is always written to the
// file name given; when a record of a later period arrives, that file is
// renamed to "<name>.<suffix of its period>" (for days "<name>.yyyy-MM-dd")
// and a new one is begun. The period is taken from each record's own time.
//
// With a files limit n > 0 the files of at most n periods are kept: the
// current one and the n - 1 newest rolled ones; older rolled files are
// deleted.
//
// With size bounds the newest lines are always kept and the oldest go. A
// period's file is kept to half the smaller bound: a line that would pass
// that turns the file into the period's older piece "<name>.<suffix>.1",
// removing the older piece there was, and the new file begins with one line
// saying that older lines were removed. When all files together would pass
// their bound, the oldest rolled files are removed, with such a line too. A
// line longer than half a bound is dropped, with a line saying so.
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
    // Turns the current file into the period's older piece; true when an
    // older piece was removed for it.
    bool rollPieceLocked();
    // Removes the oldest rolled file; its size, or -1 when there is none.
    qint64 removeOldestRolledLocked();
    // Makes room for a line of `size` bytes within the bounds, writing the
    // notice of what was removed; false when the line cannot fit at all.
    bool makeRoomLocked(qint64 size, const QDateTime &time, const char *file, int line, const char *function,
                        const QString &category);

    DatePattern m_pattern = DailyRollover;
    int m_limit = 0;
    QString m_periodFile;      // the file m_periodStart belongs to
    QDateTime m_periodStart;   // period of the records in the current file
    QString m_periodSuffix;    // of m_periodStart
    bool m_reportedRollFailure = false;
    qint64 m_fileBound = 0;
    qint64 m_totalBound = 0;
    qint64 m_rolledBytes = -1; // of the rolled files kept; -1: not yet counted
};
