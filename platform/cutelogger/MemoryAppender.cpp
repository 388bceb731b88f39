/*
 * Formats each record and adds it to a list that can be read back.
 */
#include "MemoryAppender.h"

MemoryAppender::MemoryAppender()
{
    // No line break at the end: each record is its own list entry.
    setFormat(QStringLiteral("%{type} %{message}"));
    setDetailsLevel(Logger::Trace);
}

MemoryAppender::~MemoryAppender() { detachFromLoggers(); }

QStringList MemoryAppender::lines() const
{
    std::lock_guard<std::mutex> l(m_linesLock);
    return m_lines;
}

void MemoryAppender::clear()
{
    std::lock_guard<std::mutex> l(m_linesLock);
    m_lines.clear();
}

void MemoryAppender::append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                            const char *function, const QString &category, const QString &message)
{
    const QString text = formattedString(time, level, file, line, function, category, message);
    // Guards against lines() and clear() from other threads; append calls are already serialised.
    std::lock_guard<std::mutex> l(m_linesLock);
    m_lines.append(text);
}
