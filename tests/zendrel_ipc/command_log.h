#pragma once
// Every connection command emitted, on whichever thread, in order.
#include "IPCEvent.h"

#include <QMutex>
#include <functional>

namespace ipctest {

// Every connection command as the search worker sent it.
class CommandLog
{
public:
    CommandLog()
    {
        m_connection = QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_sendCommand,
                                        [this](DaemonCommand cmd, QVariant v1, QVariant v2, QVariant v3) {
                                            QMutexLocker l(&m_lock);
                                            if (onSent)
                                                onSent(cmd, v1, v2);
                                            m_sent.append({cmd, v1, v2, v3});
                                        });
    }
    ~CommandLog() { QObject::disconnect(m_connection); }

    // Runs on the emitting thread as each command goes out; set before
    // commands flow.
    std::function<void(DaemonCommand, const QVariant &, const QVariant &)> onSent;

    struct Sent
    {
        DaemonCommand cmd;
        QVariant var1, var2, var3;
    };
    QList<Sent> sent()
    {
        QMutexLocker l(&m_lock);
        return m_sent;
    }
    int count(DaemonCommand cmd, const QString &serial = QString())
    {
        int n = 0;
        for (const Sent &s : sent())
            n += s.cmd == cmd && (serial.isEmpty() || s.var1.toString() == serial);
        return n;
    }
    // "CONNECT SN-1 0 1": command, serial and the other values given.
    QStringList lines()
    {
        static const char *const names[] = {"DELETE", "FACTORY", "CONNECT", "RECONNECT", "DISCONNECT", "OPEN",
                                            "CLOSE", "REOPEN"};
        QStringList out;
        for (const Sent &s : sent()) {
            QString line = QLatin1String(s.cmd >= 0 && s.cmd < 8 ? names[s.cmd] : "?") + ' ' + s.var1.toString();
            for (const QVariant &v : {s.var2, s.var3})
                if (v.isValid())
                    line += ' ' + v.toString();
            out << line;
        }
        return out;
    }
    void clear()
    {
        QMutexLocker l(&m_lock);
        m_sent.clear();
    }

private:
    QMutex m_lock;
    QList<Sent> m_sent;
    QMetaObject::Connection m_connection;
};

} // namespace ipctest
