/*
 * Formats each record and writes it to stderr in the local 8-bit encoding, flushing every time.
 */
#include "ConsoleAppender.h"

#include <cstdio>

ConsoleAppender::ConsoleAppender() = default;
ConsoleAppender::~ConsoleAppender() { detachFromLoggers(); }

void ConsoleAppender::append(const QDateTime &time, Logger::LogLevel level, const char *file, int line,
                             const char *function, const QString &category, const QString &message)
{
    // Takes no lock of its own: AbstractAppender::write calls append under its mutex.
    const QByteArray text = formattedString(time, level, file, line, function, category, message).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
}
