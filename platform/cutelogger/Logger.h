#pragma once
// The station's logging library: levels, categories, appenders.
//
// Use:
//   LOG_INFO("(tag) opened %d", n);            printf style
//   LOG_INFO() << "(tag) opened" << n;         stream style (QDebug)
//   LOG_CWARNING("kevrin") << "(tag) ...";     explicit category (also
//   LOG_CWARNING("kevrin")("(tag) %d", n) and LOG_CWARNING("kevrin")() << ...)
//   LOGGING_CATEGORY("kevrin")                  at file scope: the category of
//                                               every plain LOG_x in that file
// Every message carries the source file, line and function.
#include <QDateTime>
#include <QDebug>
#include <QList>
#include <QMutex>
#include <QString>
#include <cstdarg>

#define CUTELOGGER_EXPORT __attribute__((visibility("default")))

class AbstractAppender;

class CUTELOGGER_EXPORT Logger
{
public:
    enum LogLevel { Trace, Debug, Info, Warning, Error, Fatal };

    Logger();
    ~Logger();

    static Logger *globalInstance();
    static QString levelToString(LogLevel level);
    static LogLevel levelFromString(const QString &s);

    // Appenders without a category get messages without one; appenders
    // registered for a category get only that category's messages.
    void registerAppender(AbstractAppender *appender);
    void registerCategoryAppender(const QString &category, AbstractAppender *appender);
    // Once this returns, no record reaches the appender any more: records
    // already handed to it have been written (except one that the calling
    // thread is writing to it), so it may be destroyed.
    void removeAppender(AbstractAppender *appender);
    // The same for every logger of the process.
    static void removeFromAllLoggers(AbstractAppender *appender);
    // Messages of a category also go to the plain appenders when this is set.
    void setDefaultCategoryAppendersToo(bool on);

    void write(const QDateTime &time, LogLevel level, const char *file, int line,
               const char *function, const char *category, const QString &message);
    void write(LogLevel level, const char *file, int line, const char *function,
               const char *category, const QString &message);

private:
    Q_DISABLE_COPY(Logger)
    struct Private;
    Private *d;
};

CUTELOGGER_EXPORT Logger *cuteLoggerInstance();
#define cuteLogger cuteLoggerInstance()

// Collects one message and hands it to the logger when it goes out of scope.
// A Fatal message is written like any other; it never ends the process.
class CUTELOGGER_EXPORT CuteMessageLogger
{
public:
    CuteMessageLogger(Logger *l, Logger::LogLevel level, const char *file, int line,
                      const char *function, const char *category = nullptr)
        : m_l(l), m_level(level), m_file(file), m_line(line), m_function(function), m_category(category)
    {
    }
    ~CuteMessageLogger();

    void write(const char *msg, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void write(const QString &msg);
    QDebug write();

    // The same three forms as a call, so that the category macros read
    // LOG_CINFO("ota")("text %d", n), LOG_CINFO("ota")() << x and LOG_CINFO("ota") << x.
    void operator()(const char *msg, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    void operator()(const QString &msg) { write(msg); }
    QDebug operator()() { return write(); }
    template <typename T>
    QDebug operator<<(const T &value)
    {
        return write() << value;
    }

private:
    void writeV(const char *msg, va_list va);

    Q_DISABLE_COPY(CuteMessageLogger)
    Logger *m_l;
    Logger::LogLevel m_level;
    const char *m_file;
    int m_line;
    const char *m_function;
    const char *m_category;
    QString m_message;
    bool m_written = false;
    bool m_streamed = false;
};

// The category of plain LOG_x calls: none, unless the file says
// LOGGING_CATEGORY("name"), whose exact-match overload then wins.
inline const char *cuteLoggerCategory_(...) { return nullptr; }
#define LOGGING_CATEGORY(CATEGORY) \
    static inline const char *cuteLoggerCategory_(int) { return CATEGORY; }

#define CUTE_LOG_(LEVEL, CAT) \
    CuteMessageLogger(cuteLoggerInstance(), Logger::LEVEL, __FILE__, __LINE__, Q_FUNC_INFO, CAT).write
#define CUTE_CLOG_(LEVEL, CAT) \
    CuteMessageLogger(cuteLoggerInstance(), Logger::LEVEL, __FILE__, __LINE__, Q_FUNC_INFO, CAT)

#define LOG_TRACE   CUTE_LOG_(Trace, cuteLoggerCategory_(0))
#define LOG_DEBUG   CUTE_LOG_(Debug, cuteLoggerCategory_(0))
#define LOG_INFO    CUTE_LOG_(Info, cuteLoggerCategory_(0))
#define LOG_WARNING CUTE_LOG_(Warning, cuteLoggerCategory_(0))
#define LOG_ERROR   CUTE_LOG_(Error, cuteLoggerCategory_(0))
#define LOG_FATAL   CUTE_LOG_(Fatal, cuteLoggerCategory_(0))

#define LOG_CTRACE(C)   CUTE_CLOG_(Trace, C)
#define LOG_CDEBUG(C)   CUTE_CLOG_(Debug, C)
#define LOG_CINFO(C)    CUTE_CLOG_(Info, C)
#define LOG_CWARNING(C) CUTE_CLOG_(Warning, C)
#define LOG_CERROR(C)   CUTE_CLOG_(Error, C)
#define LOG_CFATAL(C)   CUTE_CLOG_(Fatal, C)
