#pragma once
// The parsers' refusal lines stay off the console in fuzz runs: one per input
// would drown the run.
#include "AbstractAppender.h"
#include "Logger.h"

class DiscardAppender : public AbstractAppender
{
public:
    // Registers one appender for the process, as the general one.
    static void install()
    {
        static DiscardAppender discard;
        static const bool once = (cuteLogger->registerAppender(&discard), true);
        (void)once;
    }

protected:
    void append(const QDateTime &, Logger::LogLevel, const char *, int, const char *, const QString &,
                const QString &) override
    {
    }
};
