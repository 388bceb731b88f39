#include "Logger.h"
#include "AbstractAppender.h"
#include "LocalTimeLock.h"

#include <QMultiMap>
#include <mutex>
#include <cstdarg>
#include <cstdio>

struct Logger::Private
{
    std::mutex lock;
    QList<AbstractAppender *> appenders;
    QMultiMap<QString, AbstractAppender *> categoryAppenders;
    bool categoryToDefaultToo = false;
};

Logger::Logger() : d(new Private) {}
Logger::~Logger()
{
    delete d;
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
    std::lock_guard<std::mutex> l(d->lock);
    d->appenders.removeAll(appender);
    for (auto it = d->categoryAppenders.begin(); it != d->categoryAppenders.end();)
        it = (it.value() == appender) ? d->categoryAppenders.erase(it) : it + 1;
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
    }
    if (targets.isEmpty()) {
        // Nothing registered yet: keep warnings and errors visible.
        if (level >= Warning)
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        return;
    }
    for (AbstractAppender *a : targets)
        a->write(time, level, file, line, function, cat, message);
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
