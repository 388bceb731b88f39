#pragma once
#include "AbstractStringAppender.h"

#include <QStringList>

// Keeps formatted lines in memory (format "%{type} %{message}" unless set,
// every level). Meant for tests that check what was logged.
class CUTELOGGER_EXPORT MemoryAppender : public AbstractStringAppender
{
public:
    MemoryAppender();
    ~MemoryAppender() override;

    QStringList lines() const;
    void clear();

protected:
    void append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                const char *function, const QString &category, const QString &message) override;

private:
    mutable std::mutex m_linesLock;
    QStringList m_lines;
};
