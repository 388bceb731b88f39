#pragma once
#include "Logger.h"

#include <mutex>

// Receives formatted log records. Messages below the details level are dropped.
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
    virtual void append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                        const char *function, const QString &category, const QString &message) = 0;

private:
    std::mutex m_writeMutex;
    Logger::LogLevel m_detailsLevel;
    mutable std::mutex m_detailsLevelMutex;
};
