// The log bridge: lines of libvukc and of the raw-Ethernet search library
// enter the station's log.
#include "KNetSdkImpl.h"

#include <QByteArray>
#include <QList>

#include "Logger.h"

namespace {

bool levelOf(uint8_t level, Logger::LogLevel &out)
{
    switch (level) {
    case VUK_LOG_LEVEL_ASSERT:
        out = Logger::Fatal;
        return true;
    case VUK_LOG_LEVEL_ERROR:
        out = Logger::Error;
        return true;
    case VUK_LOG_LEVEL_WARN:
        out = Logger::Warning;
        return true;
    default:
        return false;
    }
}

bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

} // namespace

// Levels above warning are dropped. Trailing line ends go; a text of several
// lines becomes one record per line, so that each carries its time and level.
// Written without category or tag, as the library wrote it.
void KNetSdkImpl::vuk_log_callback(uint8_t level, const char *text)
{
    Logger::LogLevel target;
    if (!levelOf(level, target))
        return;
    QByteArray all(text ? text : "");
    while (!all.isEmpty() && isLineEnd(all.back()))
        all.chop(1);
    const QList<QByteArray> lines = all.split('\n');
    for (QByteArray line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty() && lines.size() > 1)
            continue;
        CuteMessageLogger(cuteLoggerInstance(), target, __FILE__, __LINE__, Q_FUNC_INFO, nullptr)
            .write(QString::fromUtf8(line));
    }
}
