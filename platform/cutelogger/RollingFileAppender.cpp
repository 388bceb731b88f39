#include "RollingFileAppender.h"
#include "LocalTimeLock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdio>

namespace {

// Suffixes this appender writes, for every pattern; other files beside the
// log are never touched by the clean-up.
const QRegularExpression &rolledSuffix()
{
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}(-\\d{2}(_(\\d{2}(-\\d{2})?|AM|PM))?)?$"));
    return re;
}

} // namespace

RollingFileAppender::RollingFileAppender(const QString &fileName) : FileAppender(fileName) {}
RollingFileAppender::~RollingFileAppender() { detachFromLoggers(); }

RollingFileAppender::DatePattern RollingFileAppender::datePattern() const
{
    std::lock_guard<std::mutex> l(m_fileLock);
    return m_pattern;
}

void RollingFileAppender::setDatePattern(DatePattern pattern)
{
    std::lock_guard<std::mutex> l(m_fileLock);
    if (pattern < MinutelyRollover || pattern > MonthlyRollover)
        pattern = DailyRollover;
    m_pattern = pattern;
    m_periodStart = QDateTime();
}

int RollingFileAppender::logFilesLimit() const
{
    std::lock_guard<std::mutex> l(m_fileLock);
    return m_limit;
}

void RollingFileAppender::setLogFilesLimit(int limit)
{
    std::lock_guard<std::mutex> l(m_fileLock);
    m_limit = qMax(0, limit);
}

void RollingFileAppender::setSizeBounds(qint64 perFile, qint64 total)
{
    std::lock_guard<std::mutex> l(m_fileLock);
    m_fileBound = qMax<qint64>(0, perFile);
    m_totalBound = qMax<qint64>(0, total);
    m_full = false;
}

namespace {

// Both with the local time lock held.
QDateTime startOf(RollingFileAppender::DatePattern pattern, const QDateTime &time)
{
    QDateTime r = time;
    const QTime t = time.time();
    const QDate d = time.date();
    switch (pattern) {
    case RollingFileAppender::MinutelyRollover: r.setTime(QTime(t.hour(), t.minute())); break;
    case RollingFileAppender::HourlyRollover: r.setTime(QTime(t.hour(), 0)); break;
    case RollingFileAppender::HalfDailyRollover: r.setTime(QTime(t.hour() < 12 ? 0 : 12, 0)); break;
    case RollingFileAppender::DailyRollover: r.setTime(QTime(0, 0)); break;
    case RollingFileAppender::WeeklyRollover:
        r.setDate(d.addDays(1 - d.dayOfWeek()));
        r.setTime(QTime(0, 0));
        break;
    case RollingFileAppender::MonthlyRollover:
        r.setDate(QDate(d.year(), d.month(), 1));
        r.setTime(QTime(0, 0));
        break;
    }
    return r;
}

QString suffixOf(RollingFileAppender::DatePattern pattern, const QDateTime &time)
{
    const QDateTime s = startOf(pattern, time);
    switch (pattern) {
    case RollingFileAppender::MinutelyRollover: return s.toString(QStringLiteral("yyyy-MM-dd_HH-mm"));
    case RollingFileAppender::HourlyRollover: return s.toString(QStringLiteral("yyyy-MM-dd_HH"));
    case RollingFileAppender::HalfDailyRollover:
        return s.toString(QStringLiteral("yyyy-MM-dd_")) + (s.time().hour() < 12 ? "AM" : "PM");
    case RollingFileAppender::DailyRollover:
    case RollingFileAppender::WeeklyRollover: return s.toString(QStringLiteral("yyyy-MM-dd"));
    case RollingFileAppender::MonthlyRollover: return s.toString(QStringLiteral("yyyy-MM"));
    }
    return QString();
}

} // namespace

QDateTime RollingFileAppender::periodStart(DatePattern pattern, const QDateTime &time)
{
    std::lock_guard<std::mutex> l(cuteLoggerLocalTimeLock());
    return startOf(pattern, time);
}

QString RollingFileAppender::periodSuffix(DatePattern pattern, const QDateTime &time)
{
    std::lock_guard<std::mutex> l(cuteLoggerLocalTimeLock());
    return suffixOf(pattern, time);
}

void RollingFileAppender::rollOverLocked(const QString &suffix)
{
    const QString name = fileLocked().fileName();
    closeFileLocked();
    const QString target = name + QLatin1Char('.') + suffix;
    bool ok = true;
    if (QFile::exists(name)) {
        if (QFile::exists(target)) {
            // The clock went back and forth: keep one file per period.
            QFile from(name), to(target);
            ok = from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::Append) &&
                 to.write(from.readAll()) >= 0;
            from.close();
            to.close();
            ok = ok && QFile::remove(name);
        } else {
            ok = QFile::rename(name, target);
        }
    }
    if (!ok && !m_reportedRollFailure) {
        std::fprintf(stderr, "cannot roll log file %s over to %s\n", qPrintable(name), qPrintable(target));
        m_reportedRollFailure = true;
    }
    removeOldFilesLocked();
    m_rolledBytes = -1;
    m_full = false;
}

namespace {

// The rolled files of the log file `name`, oldest first.
QStringList rolledFiles(const QString &name)
{
    const QFileInfo info(name);
    const QString prefix = info.fileName() + QLatin1Char('.');
    QStringList rolled;
    const QStringList names = info.absoluteDir().entryList(QDir::Files, QDir::Name);
    for (const QString &n : names)
        if (n.startsWith(prefix) && rolledSuffix().match(n.mid(prefix.size())).hasMatch())
            rolled.append(n);
    // Suffixes begin with the year and are zero-padded: name order is age order.
    return rolled;
}

} // namespace

void RollingFileAppender::removeOldFilesLocked()
{
    if (m_limit <= 0)
        return;
    const QString name = fileLocked().fileName();
    QDir dir = QFileInfo(name).absoluteDir();
    QStringList rolled = rolledFiles(name);
    while (rolled.size() > m_limit - 1)
        dir.remove(rolled.takeFirst());
}

qint64 RollingFileAppender::rolledBytesLocked()
{
    const QString name = fileLocked().fileName();
    const QDir dir = QFileInfo(name).absoluteDir();
    qint64 sum = 0;
    for (const QString &n : rolledFiles(name))
        sum += QFileInfo(dir.filePath(n)).size();
    return sum;
}

bool RollingFileAppender::roomLocked(qint64 size, const QDateTime &time, const char *file, int line,
                                     const char *function, const QString &category)
{
    if (m_fileBound <= 0 && m_totalBound <= 0)
        return true;
    if (m_full)
        return false;
    if (!openFileLocked())
        return true; // writeLocked reports it
    const qint64 current = fileLocked().size();
    if (m_totalBound > 0 && m_rolledBytes < 0)
        m_rolledBytes = rolledBytesLocked();
    const bool fileFull = m_fileBound > 0 && current + size > m_fileBound;
    const bool allFull = m_totalBound > 0 && m_rolledBytes + current + size > m_totalBound;
    if (!fileFull && !allFull)
        return true;
    m_full = true;
    const QString notice =
        fileFull ? QStringLiteral("log file reached its bound of %1 bytes: lines are dropped until the next file")
                       .arg(m_fileBound)
                 : QStringLiteral("log files reached their bound of %1 bytes: lines are dropped until the next file")
                       .arg(m_totalBound);
    writeLocked(formattedString(time, Logger::Warning, file, line, function, category, notice).toUtf8());
    return false;
}

void RollingFileAppender::append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                                 const char *function, const QString &category, const QString &message)
{
    const QByteArray text = formattedString(time, level, file, line, function, category, message).toUtf8();
    std::lock_guard<std::mutex> l(m_fileLock);
    const QString name = fileLocked().fileName();
    if (name.isEmpty())
        return;
    QString rolledSuffix;
    {
        std::lock_guard<std::mutex> t(cuteLoggerLocalTimeLock());
        const QDateTime recordPeriod = startOf(m_pattern, time);
        if (!m_periodStart.isValid() || m_periodFile != name) {
            // First record for this file: a file left from an earlier period
            // is rolled over before anything new goes into it.
            m_periodFile = name;
            m_rolledBytes = -1;
            m_full = false;
            const QFileInfo existing(name);
            m_periodStart = recordPeriod;
            if (existing.exists() && existing.size() > 0) {
                const QDateTime old = startOf(m_pattern, existing.lastModified());
                if (old < recordPeriod)
                    m_periodStart = old;
            }
        }
        // Records from an earlier period (clock set back) stay in the current file.
        if (recordPeriod > m_periodStart) {
            rolledSuffix = suffixOf(m_pattern, m_periodStart);
            m_periodStart = recordPeriod;
        }
    }
    if (!rolledSuffix.isEmpty())
        rollOverLocked(rolledSuffix);
    if (roomLocked(text.size(), time, file, line, function, category))
        writeLocked(text);
}
