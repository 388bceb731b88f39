#pragma once
// Collects the library's log lines so tests can check what was reported.
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include "AbstractAppender.h"
#include "Logger.h"

class LogCapture : public AbstractAppender
{
public:
    // withLibraries: also the lines without a category, those of the
    // camera protocol client and its stream transport.
    explicit LogCapture(bool withLibraries = false)
    {
        setDetailsLevel(Logger::Trace);
        cuteLogger->registerCategoryAppender("kevrin", this);
        if (withLibraries)
            cuteLogger->registerAppender(this);
    }
    ~LogCapture() override { cuteLogger->removeAppender(this); }

    QStringList lines() const
    {
        QMutexLocker g(&m_mutex);
        return m_lines;
    }
    bool contains(const QString &text) const
    {
        for (const QString &l : lines())
            if (l.contains(text))
                return true;
        return false;
    }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &l : lines())
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    // The messages of the Warning lines alone, without their level.
    QStringList warnings() const
    {
        const QString tag = Logger::levelToString(Logger::Warning) + QStringLiteral(": ");
        QStringList out;
        for (const QString &l : lines())
            if (l.startsWith(tag))
                out << l.mid(tag.size());
        return out;
    }
    void clear()
    {
        QMutexLocker g(&m_mutex);
        m_lines.clear();
    }

protected:
    void append(const QDateTime &, Logger::LogLevel level, const char *, int, const char *, const QString &,
                const QString &message) override
    {
        QMutexLocker g(&m_mutex);
        m_lines << Logger::levelToString(level) + ": " + message;
    }

private:
    mutable QMutex m_mutex;
    QStringList m_lines;
};
