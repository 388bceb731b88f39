/*
 * Writes records to one live file and renames it aside when a new period begins or a size bound
 * nears. For each record, append works out the period, rolls a finished one over under its suffix,
 * lets makeRoomLocked roll or delete pieces for the bounds, and then writes. Within a period the
 * live file and one older piece, ending in .1, share the bound half and half. The state is guarded
 * by m_fileLock; where both are needed, the local time lock is taken second.
 */
#include "RollingFileAppender.h"
#include "LocalTimeLock.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Suffixes this appender writes, for every pattern, with the older piece's
// ".1"; other files beside the log are never touched by the clean-up.
const QRegularExpression &rolledSuffix()
{
    // Must match every form suffixOf can give, plus the .1 of kPiece: a file it does not match is
    // neither counted against the total bound nor deleted.
    static const QRegularExpression re(
        QStringLiteral("^\\d{4}-\\d{2}(-\\d{2}(_(\\d{2}(-\\d{2})?|AM|PM))?)?(\\.1)?$"));
    return re;
}

const QLatin1String kPiece(".1");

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
    // Relies on the enum running from MinutelyRollover to MonthlyRollover; a value outside becomes
    // daily.
    if (pattern < MinutelyRollover || pattern > MonthlyRollover)
        pattern = DailyRollover;
    m_pattern = pattern;
    // An invalid start makes the next record work out its period afresh, from the existing file's
    // time if that is older.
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
    // Zero turns the limit off. A new limit takes effect at the next period roll, since
    // removeOldFilesLocked runs from rollOverLocked.
    m_limit = qMax(0, limit);
}

void RollingFileAppender::setSizeBounds(qint64 perFile, qint64 total)
{
    std::lock_guard<std::mutex> l(m_fileLock);
    m_fileBound = qMax<qint64>(0, perFile);
    m_totalBound = qMax<qint64>(0, total);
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
        // Goes back to Monday: Qt numbers it 1, so a Wednesday, day 3, adds 1 - 3 = -2 days.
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

// Names a period by its start, so every record of it gives the same suffix. At 14:37 on 2030-05-15
// the hourly suffix is 2030-05-15_14 and the half-daily one 2030-05-15_PM; weekly uses Monday's
// date, 2030-05-13.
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

// For callers that do not hold the local time lock; append holds it and calls startOf directly.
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

// Moves the finished period's file to its suffix. append has already set m_periodSuffix to the new
// period, so the clean-up below counts the one just closed among the old ones.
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
    // Minus one means unknown: the rolled files changed, so their total is counted again when next
    // needed.
    m_rolledBytes = -1;
}

namespace {

// The period suffix of a rolled file's suffix.
QString periodOf(const QString &suffix)
{
    return suffix.endsWith(kPiece) ? suffix.left(suffix.size() - kPiece.size()) : suffix;
}

// The suffixes of the rolled files of the log file `name`, oldest first.
QStringList rolledSuffixes(const QString &name)
{
    const QFileInfo info(name);
    const QString prefix = info.fileName() + QLatin1Char('.');
    QStringList rolled;
    const QStringList names = info.absoluteDir().entryList(QDir::Files, QDir::Name);
    // The dot in the prefix leaves the live file itself out.
    for (const QString &n : names)
        if (n.startsWith(prefix) && rolledSuffix().match(n.mid(prefix.size())).hasMatch())
            rolled.append(n.mid(prefix.size()));
    // Suffixes begin with the year and are zero-padded: their order is the
    // periods' order; a period's older piece comes before its file.
    std::sort(rolled.begin(), rolled.end(), [](const QString &a, const QString &b) {
        const QString pa = periodOf(a), pb = periodOf(b);
        if (pa != pb)
            return pa < pb;
        // Plain string order would put 2030-05-14.1 after 2030-05-14, though it holds the earlier
        // lines.
        return a.endsWith(kPiece) && !b.endsWith(kPiece);
    });
    return rolled;
}

} // namespace

void RollingFileAppender::removeOldFilesLocked()
{
    if (m_limit <= 0)
        return;
    const QString name = fileLocked().fileName();
    // The current period's older piece belongs to the current period.
    QStringList periods;
    for (const QString &suffix : rolledSuffixes(name)) {
        const QString period = periodOf(suffix);
        if (period != m_periodSuffix && !periods.contains(period))
            periods.append(period);
    }
    // The current period takes one place of the limit: with a limit of 3 and four earlier periods
    // on disk, the two oldest go and the two newest stay.
    while (periods.size() > m_limit - 1) {
        const QString gone = periods.takeFirst();
        QFile::remove(name + QLatin1Char('.') + gone + kPiece);
        QFile::remove(name + QLatin1Char('.') + gone);
    }
}

qint64 RollingFileAppender::rolledBytesLocked()
{
    const QString name = fileLocked().fileName();
    qint64 sum = 0;
    for (const QString &suffix : rolledSuffixes(name))
        sum += QFileInfo(name + QLatin1Char('.') + suffix).size();
    return sum;
}

// Moves the live file to the current period's .1 piece, replacing the piece before it. Returns
// true only when such an older piece was deleted, which is when makeRoomLocked prepares its notice
// about removed lines.
bool RollingFileAppender::rollPieceLocked()
{
    const QString name = fileLocked().fileName();
    closeFileLocked();
    const QString piece = name + QLatin1Char('.') + m_periodSuffix + kPiece;
    const bool removed = QFile::exists(piece) && QFile::remove(piece);
    if (!QFile::rename(name, piece)) {
        if (!m_reportedRollFailure)
            std::fprintf(stderr, "cannot roll log file %s over to %s\n", qPrintable(name), qPrintable(piece));
        m_reportedRollFailure = true;
        // Lines are not kept past the bound: the file starts again.
        QFile::remove(name);
    }
    m_rolledBytes = -1;
    return removed;
}

// Skips files that cannot be deleted and tries the next oldest; -1 means nothing could be freed
// and ends the caller's loop.
qint64 RollingFileAppender::removeOldestRolledLocked()
{
    const QString name = fileLocked().fileName();
    for (const QString &suffix : rolledSuffixes(name)) {
        const QString path = name + QLatin1Char('.') + suffix;
        const qint64 size = QFileInfo(path).size();
        if (QFile::remove(path))
            return size;
    }
    return -1;
}

bool RollingFileAppender::makeRoomLocked(qint64 size, const QDateTime &time, const char *file, int line,
                                         const char *function, const QString &category)
{
    if (!openFileLocked())
        return true; // writeLocked reports it
    // Half of the smaller active bound, since the live file and its .1 piece share it: 1000000 per
    // file gives 500000 for each.
    qint64 half = std::numeric_limits<qint64>::max();
    if (m_fileBound > 0)
        half = m_fileBound / 2;
    if (m_totalBound > 0)
        half = qMin(half, m_totalBound / 2);
    if (m_totalBound > 0 && m_rolledBytes < 0)
        m_rolledBytes = rolledBytesLocked();
    // Most lines are far from a bound: nothing to format for them.
    constexpr qint64 kNoticeRoom = 4096;
    const qint64 current = fileLocked().size();
    // With half at 500000, a file of 495000 and a 200-byte line give 499296, so the line goes
    // straight in; at 496000 the sum is 500296 and the exact check below decides.
    if (current + size + kNoticeRoom <= half &&
        (m_totalBound <= 0 || m_rolledBytes + current + size + kNoticeRoom <= m_totalBound))
        return true;

    auto formatted = [&](const QString &text) {
        return formattedString(time, Logger::Warning, file, line, function, category, text).toUtf8();
    };
    // The bound named in the notice is the one that set half: per file 10000000 and total 4000000
    // name 4000000.
    const qint64 periodBound = m_fileBound > 0 && (m_totalBound <= 0 || m_fileBound <= m_totalBound) ? m_fileBound
                                                                                                   : m_totalBound;
    const QByteArray fileNotice = formatted(
        QStringLiteral("log file reached its bound of %1 bytes: its older lines were removed").arg(periodBound));
    const QByteArray totalNotice = formatted(
        QStringLiteral("log files reached their bound of %1 bytes: the oldest were removed").arg(m_totalBound));
    const QByteArray tooLong =
        formatted(QStringLiteral("log line of %1 bytes dropped: longer than half the log's bound").arg(size));
    // Room for one notice is kept beside every line.
    const qint64 reserve = qMax(tooLong.size(), qMax(fileNotice.size(), totalNotice.size()));

    QByteArray notice;
    const bool fits = size + reserve <= half;
    const qint64 needed = fits ? size : 0;
    qint64 inFile = current;
    if (inFile > 0 && inFile + needed + reserve > half) {
        if (rollPieceLocked())
            notice = fileNotice;
        inFile = 0;
        if (!openFileLocked())
            return true;
    }
    if (m_totalBound > 0) {
        // rollPieceLocked reset the count, so a recount here includes the new piece. The loop
        // below may delete the current period's piece too, as that is also a rolled file.
        if (m_rolledBytes < 0)
            m_rolledBytes = rolledBytesLocked();
        while (m_rolledBytes + inFile + needed + reserve > m_totalBound) {
            const qint64 freed = removeOldestRolledLocked();
            if (freed < 0)
                break;
            m_rolledBytes -= freed;
            notice = totalNotice;
        }
    }
    // At most one notice is written and the last one set wins, so the reserve covers it.
    if (!fits)
        notice = tooLong;
    if (!notice.isEmpty())
        writeLocked(notice);
    return fits;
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
        // This block must end before makeRoomLocked runs, because formattedString takes the same
        // lock.
        std::lock_guard<std::mutex> t(cuteLoggerLocalTimeLock());
        const QDateTime recordPeriod = startOf(m_pattern, time);
        if (!m_periodStart.isValid() || m_periodFile != name) {
            // First record for this file: a file left from an earlier period
            // is rolled over before anything new goes into it.
            m_periodFile = name;
            m_rolledBytes = -1;
            m_periodSuffix.clear();
            const QFileInfo existing(name);
            m_periodStart = recordPeriod;
            if (existing.exists() && existing.size() > 0) {
                // A file last written on the 3rd and a record on the 5th, rolling daily: the start
                // becomes the 3rd, and the check below then rolls the file over as the 3rd.
                const QDateTime old = startOf(m_pattern, existing.lastModified());
                if (old < recordPeriod)
                    m_periodStart = old;
            }
        }
        // Records from an earlier period (clock set back) stay in the current file.
        if (recordPeriod > m_periodStart) {
            // Named after the period that ends, so taken before m_periodStart moves on.
            rolledSuffix = suffixOf(m_pattern, m_periodStart);
            m_periodStart = recordPeriod;
            m_periodSuffix.clear();
        }
        if (m_periodSuffix.isEmpty())
            m_periodSuffix = suffixOf(m_pattern, m_periodStart);
    }
    if (!rolledSuffix.isEmpty())
        rollOverLocked(rolledSuffix);
    if ((m_fileBound <= 0 && m_totalBound <= 0) || makeRoomLocked(text.size(), time, file, line, function, category))
        writeLocked(text);
}
