#pragma once
// The results the command workers report to the window, on whichever thread.
#include "IPCEvent.h"

#include <QMutex>
#include <QStringList>

namespace ipctest {

// Each result as "<serial> <text>".
class ResultSerials
{
public:
    ResultSerials()
    {
        m_c = QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_cmdResult,
                               [this](QString sn, int, QString text) {
                                   QMutexLocker l(&m_lock);
                                   m_lines << sn + QLatin1Char(' ') + text;
                               });
    }
    ~ResultSerials() { QObject::disconnect(m_c); }
    bool has(const QString &text)
    {
        QMutexLocker l(&m_lock);
        return !m_lines.filter(text).isEmpty();
    }

private:
    QMetaObject::Connection m_c;
    QMutex m_lock;
    QStringList m_lines;
};

} // namespace ipctest
