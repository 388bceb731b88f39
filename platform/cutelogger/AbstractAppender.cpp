/*
 * Filters records by level and passes the rest to the subclass's append one at a time. The level
 * has its own mutex, so reading or changing it never waits for a slow append.
 */
#include "AbstractAppender.h"

#include <mutex>

AbstractAppender::AbstractAppender() : m_detailsLevel(Logger::Debug) {}
// An appender that goes away must not stay registered with any logger (tests
// and short-lived appenders often forget to remove theirs).
AbstractAppender::~AbstractAppender()
{
    detachFromLoggers();
}

void AbstractAppender::detachFromLoggers()
{
    Logger::removeFromAllLoggers(this);
}

Logger::LogLevel AbstractAppender::detailsLevel() const
{
    std::lock_guard<std::mutex> l(m_detailsLevelMutex);
    return m_detailsLevel;
}

void AbstractAppender::setDetailsLevel(Logger::LogLevel level)
{
    std::lock_guard<std::mutex> l(m_detailsLevelMutex);
    m_detailsLevel = level;
}

void AbstractAppender::setDetailsLevel(const QString &level)
{
    // Unknown names become Info, as levelFromString falls back to it.
    setDetailsLevel(Logger::levelFromString(level));
}

void AbstractAppender::write(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                             const char *function, const QString &category, const QString &message)
{
    // Tested before m_writeMutex is taken, so dropped records do not queue behind one being
    // written.
    if (level < detailsLevel())
        return;
    std::lock_guard<std::mutex> l(m_writeMutex);
    append(time, level, file, line, function, category, message);
}
