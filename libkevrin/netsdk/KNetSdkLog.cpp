// The log bridge: lines of libvukc and of the raw-Ethernet search library
// enter the station's log.
#include "KNetSdkImpl.h"

#include <QByteArray>
#include <QList>

#include <condition_variable>
#include <mutex>

#include "Logger.h"
#include "zd_log_latch.h"

namespace {

// Threads of the libraries outlive a release (the stream transport is kept
// for the next init) and may report a close after it: their lines stop at
// the release, so none writes into a log the program's end is taking down.
// A gate of its own, not the receivers': a stream of lines never holds up
// the release's wait for the receivers.
struct LogGate {
    std::mutex m;
    std::condition_variable idle;
    bool open = true;
    int writing = 0;
};

LogGate &logGate()
{
    static LogGate *gate = new LogGate; // still there for threads at the end
    return *gate;
}

class LineWrite
{
public:
    LineWrite()
    {
        std::lock_guard<std::mutex> g(logGate().m);
        passed = logGate().open;
        if (passed)
            ++logGate().writing;
    }
    ~LineWrite()
    {
        if (!passed)
            return;
        std::lock_guard<std::mutex> g(logGate().m);
        if (--logGate().writing == 0)
            logGate().idle.notify_all();
    }
    LineWrite(const LineWrite &) = delete;
    LineWrite &operator=(const LineWrite &) = delete;
    bool passed;
};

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
        return; // before the gate: dropped levels take no lock
    const LineWrite write;
    if (!write.passed)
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

void KNetSdkImpl::openLibraryLogs()
{
    std::lock_guard<std::mutex> g(logGate().m);
    logGate().open = true;
}

// Returns once no line is being written. The libraries' lines left out by
// their latches are counted first: after this their count lines reach no log.
void KNetSdkImpl::closeLibraryLogs()
{
    zd_log_latch_count_now();
    std::unique_lock<std::mutex> g(logGate().m);
    logGate().open = false;
    logGate().idle.wait(g, [] { return logGate().writing == 0; });
}
