#pragma once
// Collects what reaches the log without a category, with its level.
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

#include "AbstractAppender.h"
#include "Logger.h"

class PlainLogCapture : public AbstractAppender
{
public:
    PlainLogCapture()
    {
        setDetailsLevel(Logger::Trace);
        cuteLogger->registerAppender(this);
    }
    ~PlainLogCapture() override { cuteLogger->removeAppender(this); }

    QStringList take()
    {
        QMutexLocker g(&m);
        QStringList l;
        l.swap(lines);
        return l;
    }

protected:
    void append(const QDateTime &, Logger::LogLevel level, const char *, int, const char *, const QString &category,
                const QString &message) override
    {
        QMutexLocker g(&m);
        lines << Logger::levelToString(level) + (category.isEmpty() ? "" : "[" + category + "]") + ": " + message;
    }

private:
    QMutex m;
    QStringList lines;
};
