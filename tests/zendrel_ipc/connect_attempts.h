#pragma once
// The connection attempts the worker makes, counted by serial number as its
// connect handler runs (the lines of some go by their kind, so the log does
// not count them). The worker's own handler is put back at the end.
#include "IPCDaemonWorker.h"

#include <QHash>
#include <QMutex>
#include <memory>

namespace ipctest {

class ConnectAttempts
{
public:
    ConnectAttempts() : m_made(std::make_shared<Made>()), m_connect(IPCDaemonWorker::Instance()->handlerOf(CMD_CONNECT))
    {
        // Held by the handler: a pool thread may still run it after the test.
        IPCDaemonWorker::Instance()->setHandler(
            CMD_CONNECT, [made = m_made, connect = m_connect](const QVariant &a, const QVariant &b, const QVariant &c) {
                {
                    QMutexLocker l(&made->lock);
                    made->serials << a.toString();
                }
                return connect(a, b, c);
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
        for (const QString &s : qAsConst(m_made->serials))
            n += s.startsWith(prefix);
        return n;
    }

private:
    struct Made
    {
        QMutex lock;
        QStringList serials;
    };
    std::shared_ptr<Made> m_made;
    IPCWorkerBase::Handler m_connect;
};

} // namespace ipctest
