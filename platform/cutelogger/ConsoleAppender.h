#pragma once
#include "AbstractStringAppender.h"

// Writes formatted lines to the standard error stream.
class CUTELOGGER_EXPORT ConsoleAppender : public AbstractStringAppender
{
public:
    ConsoleAppender();
    ~ConsoleAppender() override;

protected:
    void append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                const char *function, const QString &category, const QString &message) override;
};
