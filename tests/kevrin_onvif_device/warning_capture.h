#pragma once
// Collects the Warning lines of the "kevrin" log category during a test.
#include "AbstractAppender.h"
#include "Logger.h"

#include <QStringList>

#include <mutex>

class WarningCapture : public AbstractAppender
{
public:
    WarningCapture()
    {
        setDetailsLevel(Logger::Warning);
        cuteLogger->registerCategoryAppender(QStringLiteral("kevrin"), this);
    }
    ~WarningCapture() override { cuteLogger->removeAppender(this); }

    QStringList warnings()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.clear();
    }

protected:
    void append(const QDateTime&, Logger::LogLevel level, const char*, int, const char*, const QString&,
                const QString& message) override
    {
        if (level != Logger::Warning)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        lines << message;
    }

private:
    std::mutex mutex;
    QStringList lines;
};
