#include "Logger.h"
#include "AbstractAppender.h"
#include "LocalTimeLock.h"

#include <QHash>
#include <QMultiMap>
#include <QSet>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace {

// Appenders this thread is writing a record to right now: a removal from
// inside append must not wait for its own record.
thread_local std::vector<const AbstractAppender *> t_writing;

int writingOnThisThread(const AbstractAppender *a)
{
    return int(std::count(t_writing.begin(), t_writing.end(), a));
}

// Every live logger, so that a destroyed appender leaves all of them.
std::mutex &loggersLock()
{
    static std::mutex *m = new std::mutex;
    return *m;
}
QSet<Logger *> &liveLoggers()
{
    static QSet<Logger *> *s = new QSet<Logger *>;
    return *s;
}

} // namespace

struct Logger::Private
{
    std::mutex lock;
    // Signalled whenever a record has been handed to its appenders.
    std::condition_variable written;
    QList<AbstractAppender *> appenders;
    QMultiMap<QString, AbstractAppender *> categoryAppenders;
    // Records being written, per appender, outside the lock.
    QHash<const AbstractAppender *, int> inFlight;
    bool categoryToDefaultToo = false;
};

Logger::Logger() : d(new Private)
{
    std::lock_guard<std::mutex> l(loggersLock());
    liveLoggers().insert(this);
}

Logger::~Logger()
{
    {
        std::lock_guard<std::mutex> l(loggersLock());
        liveLoggers().remove(this);
    }
    delete d;
}

void Logger::removeFromAllLoggers(AbstractAppender *appender)
{
    // Held throughout, so that no logger goes away while it is asked.
    std::lock_guard<std::mutex> l(loggersLock());
    for (Logger *logger : qAsConst(liveLoggers()))
        logger->removeAppender(appender);
}

Logger *Logger::globalInstance()
{
    // Kept until exit: appenders may log from static destructors.
    static Logger *instance = new Logger;
    return instance;
}

Logger *cuteLoggerInstance()
{
    return Logger::globalInstance();
}

QString Logger::levelToString(LogLevel level)
{
    switch (level) {
    case Trace: return QStringLiteral("Trace");
    case Debug: return QStringLiteral("Debug");
    case Info: return QStringLiteral("Info");
    case Warning: return QStringLiteral("Warning");
    case Error: return QStringLiteral("Error");
    case Fatal: return QStringLiteral("Fatal");
    }
    return QString();
}

Logger::LogLevel Logger::levelFromString(const QString &s)
{
    const QString t = s.trimmed().toLower();
    if (t == QLatin1String("trace")) return Trace;
    if (t == QLatin1String("debug")) return Debug;
    if (t == QLatin1String("warning")) return Warning;
    if (t == QLatin1String("error")) return Error;
    if (t == QLatin1String("fatal")) return Fatal;
    return Info;
}

void Logger::registerAppender(AbstractAppender *appender)
{
    std::lock_guard<std::mutex> l(d->lock);
    if (!d->appenders.contains(appender))
        d->appenders.append(appender);
}

void Logger::registerCategoryAppender(const QString &category, AbstractAppender *appender)
{
    std::lock_guard<std::mutex> l(d->lock);
    if (!d->categoryAppenders.contains(category, appender))
        d->categoryAppenders.insert(category, appender);
}

void Logger::removeAppender(AbstractAppender *appender)
{
    std::unique_lock<std::mutex> l(d->lock);
    d->appenders.removeAll(appender);
    for (auto it = d->categoryAppenders.begin(); it != d->categoryAppenders.end();)
        it = (it.value() == appender) ? d->categoryAppenders.erase(it) : it + 1;
    // Records already handed to it finish before the caller may destroy it.
    const int own = writingOnThisThread(appender);
    d->written.wait(l, [&] { return d->inFlight.value(appender) <= own; });
}

void Logger::setDefaultCategoryAppendersToo(bool on)
{
    std::lock_guard<std::mutex> l(d->lock);
    d->categoryToDefaultToo = on;
}

void Logger::write(const QDateTime &time, LogLevel level, const char *file, int line,
                   const char *function, const char *category, const QString &message)
{
    QList<AbstractAppender *> targets;
    const QString cat = category ? QString::fromLatin1(category) : QString();
    {
        std::lock_guard<std::mutex> l(d->lock);
        if (cat.isEmpty()) {
            targets = d->appenders;
        } else {
            targets = d->categoryAppenders.values(cat);
            if (targets.isEmpty() || d->categoryToDefaultToo) {
                // An appender registered both ways writes the record once.
                for (AbstractAppender *a : qAsConst(d->appenders))
                    if (!targets.contains(a))
                        targets.append(a);
            }
        }
        for (AbstractAppender *a : qAsConst(targets))
            ++d->inFlight[a];
    }
    if (targets.isEmpty()) {
        // Nothing registered yet: keep warnings and errors visible.
        if (level >= Warning)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    for (AbstractAppender *a : qAsConst(targets)) {
        // Counted out even if the appender throws, so removals never hang.
        struct Done
        {
            Private *d;
            const AbstractAppender *a;
            ~Done()
            {
                t_writing.pop_back();
                std::lock_guard<std::mutex> l(d->lock);
                if (--d->inFlight[a] == 0)
                    d->inFlight.remove(a);
                d->written.notify_all();
            }
        } done{d, a};
        t_writing.push_back(a);
        a->write(time, level, file, line, function, cat, message);
    }
}

void Logger::write(LogLevel level, const char *file, int line, const char *function,
                   const char *category, const QString &message)
{
    QDateTime now;
    {
        std::lock_guard<std::mutex> l(cuteLoggerLocalTimeLock());
        now = QDateTime::currentDateTime();
    }
    write(now, level, file, line, function, category, message);
}

CuteMessageLogger::~CuteMessageLogger()
{
    if (!m_written)
        return;
    // The stream puts a space after every item; the last one is noise.
    if (m_streamed && m_message.endsWith(QLatin1Char(' ')))
        m_message.chop(1);
    m_l->write(m_level, m_file, m_line, m_function, m_category, m_message);
}

void CuteMessageLogger::writeV(const char *msg, va_list va)
{
    m_message = QString::vasprintf(msg, va);
    m_written = true;
}

void CuteMessageLogger::write(const char *msg, ...)
{
    va_list va;
    va_start(va, msg);
    writeV(msg, va);
    va_end(va);
}

void CuteMessageLogger::operator()(const char *msg, ...)
{
    va_list va;
    va_start(va, msg);
    writeV(msg, va);
    va_end(va);
}

void CuteMessageLogger::write(const QString &msg)
{
    m_message = msg;
    m_written = true;
}

QDebug CuteMessageLogger::write()
{
    m_written = true;
    m_streamed = true;
    QDebug dbg(&m_message);
    // Texts are logged as they are, not as quoted literals.
    return dbg.noquote();
}
