/*
 * Attaches itself to cuteLogger when constructed and detaches when destroyed; in between, each
 * message handed to append joins a list that lines copies out and clear empties. One mutex guards
 * the list, so a thread that logs cannot collide with the test reading it.
 */
#pragma once
// Collects the messages of the "kevrin" log category during a test.
#include "AbstractAppender.h"

#include <QStringList>
#include <mutex>

class LogCapture : public AbstractAppender
{
public:
    LogCapture()
    {
        setDetailsLevel(Logger::Trace);
        cuteLogger->registerCategoryAppender(QStringLiteral("kevrin"), this);
    }
    ~LogCapture() override { cuteLogger->removeAppender(this); }

    QStringList lines()
    {
        std::lock_guard<std::mutex> lk(m_m);
        return m_lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lk(m_m);
        m_lines.clear();
    }

protected:
    void append(const QDateTime &, Logger::LogLevel, const char *, int, const char *, const QString &,
                const QString &message) override
    {
        std::lock_guard<std::mutex> lk(m_m);
        m_lines << message;
    }

private:
    std::mutex m_m;
    QStringList m_lines;
};
