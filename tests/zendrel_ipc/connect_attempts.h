#pragma once
// The connection attempts the worker makes, counted by serial number as its
// connect handler runs (the lines of some go by their kind, so the log does
// not count them), each with its begin and end by the station's clock. The
// worker's own handler is put back at the end.
#include "IPCDaemonWorker.h"
#include "zd_tick.h"

#include <QList>
#include <QMutex>
#include <memory>

namespace ipctest {

class ConnectAttempts
{
public:
    // One attempt's handler run, by the station's clock.
    struct Span
    {
        QString serial;
        uint64_t beganMs = 0;
        uint64_t endedMs = 0; // 0: under way
    };

    ConnectAttempts() : m_made(std::make_shared<Made>()), m_connect(IPCDaemonWorker::Instance()->handlerOf(CMD_CONNECT))
    {
        // Held by the handler: a pool thread may still run it after the test.
        IPCDaemonWorker::Instance()->setHandler(
            CMD_CONNECT, [made = m_made, connect = m_connect](const QVariant &a, const QVariant &b, const QVariant &c) {
                int index;
                {
                    QMutexLocker l(&made->lock);
                    index = made->spans.size();
                    made->spans.append({a.toString(), zd_tick_ms(), 0});
                }
                const int r = connect(a, b, c);
                QMutexLocker l(&made->lock);
                made->spans[index].endedMs = zd_tick_ms();
                return r;
            });
    }
    ~ConnectAttempts() { IPCDaemonWorker::Instance()->setHandler(CMD_CONNECT, m_connect); }
    ConnectAttempts(const ConnectAttempts &) = delete;
    ConnectAttempts &operator=(const ConnectAttempts &) = delete;

    // Attempts made for serial numbers that begin so.
    int made(const QString &prefix) const
    {
        QMutexLocker l(&m_made->lock);
        int n = 0;
        for (const Span &s : qAsConst(m_made->spans))
            n += s.serial.startsWith(prefix);
        return n;
    }
    // The attempts for this serial number, in the order they began.
    QList<Span> of(const QString &serial) const
    {
        QMutexLocker l(&m_made->lock);
        QList<Span> out;
        for (const Span &s : qAsConst(m_made->spans))
            if (s.serial == serial)
                out << s;
        return out;
    }

private:
    struct Made
    {
        QMutex lock;
        QList<Span> spans;
    };
    std::shared_ptr<Made> m_made;
    IPCWorkerBase::Handler m_connect;
};

} // namespace ipctest
