#pragma once
// Waiting for events and reading the program's log in the command worker tests.
#include "MemoryAppender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <functional>
#include <ostream>

// Readable values in test failures.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QStringList &l, std::ostream *os)
{
    *os << '{' << l.join(QStringLiteral(", ")).toStdString() << '}';
}

namespace ipctest {

// Runs the GUI thread's events until pred holds or ms have passed.
inline bool waitUntil(const std::function<bool()> &pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

// Lines of the program's log ("main") and the SDK's ("kevrin") while it lives,
// as "<level> <message>".
class LogLines
{
public:
    LogLines()
    {
        cuteLogger->registerCategoryAppender(QStringLiteral("main"), &m_log);
        cuteLogger->registerCategoryAppender(QStringLiteral("kevrin"), &m_log);
    }
    ~LogLines() { cuteLogger->removeAppender(&m_log); }
    QStringList lines() const { return m_log.lines(); }
    int count(const QString &text) const
    {
        int n = 0;
        for (const QString &l : m_log.lines())
            n += l.contains(text) ? 1 : 0;
        return n;
    }
    bool has(const QString &text) const { return count(text) > 0; }
    // The index of the line holding the text the n-th time (from 1), or -1.
    int indexOf(const QString &text, int n = 1) const
    {
        const QStringList all = m_log.lines();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].contains(text) && --n == 0)
                return i;
        return -1;
    }
    QString all() const { return m_log.lines().join(QLatin1Char('\n')); }
    void clear() { m_log.clear(); }

private:
    MemoryAppender m_log;
};

} // namespace ipctest
