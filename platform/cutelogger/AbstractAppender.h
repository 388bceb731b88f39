#pragma once
#include "Logger.h"

#include <mutex>

// Receives formatted log records. Messages below the details level are dropped.
//
// Another thread may be writing a record to an appender while it is being
// destroyed; so the destructor of every concrete appender calls
// detachFromLoggers() first, before any of its own members go away. That
// waits for records in flight and stops new ones.
class CUTELOGGER_EXPORT AbstractAppender
{
public:
    AbstractAppender();
    virtual ~AbstractAppender();

    Logger::LogLevel detailsLevel() const;
    void setDetailsLevel(Logger::LogLevel level);
    void setDetailsLevel(const QString &level);

    // Called by the logger; filters by level and serialises calls.
    void write(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
               const char *function, const QString &category, const QString &message);

protected:
    // Leaves every logger, waiting for records being written to this appender.
    void detachFromLoggers();

    virtual void append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                        const char *function, const QString &category, const QString &message) = 0;

private:
    std::mutex m_writeMutex;
    Logger::LogLevel m_detailsLevel;
    mutable std::mutex m_detailsLevelMutex;
};
