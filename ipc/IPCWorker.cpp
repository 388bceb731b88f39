#include "IPCWorker.h"

#include "IPCDaemonWorker.h"
#include "IPCEvent.h"
#include "IPCSetupWorker.h"
#include "IPCSingleton.h"
#include "IPCThread.h"


IPC_DEFINE_INSTANCE(IPCWorker)

IPCWorker::IPCWorker()
{
    m_setupThread.setObjectName(QStringLiteral("setup"));
}

void IPCWorker::start()
{
    IPCEvent *hub = IPCEvent::Instance();
    // The daemon worker stays on the GUI thread and hands each command to its pool.
    IPCDaemonWorker *daemon = IPCDaemonWorker::Instance();
    daemon->setAccepting(true);
    m_daemonConnection =
        connect(hub, &IPCEvent::sig_sendCommand, daemon, &IPCDaemonWorker::handleCommand, Qt::QueuedConnection);
    IPCSetupWorker *setup = IPCSetupWorker::Instance();
    setup->moveToThread(&m_setupThread);
    m_setupConnection =
        connect(hub, &IPCEvent::sig_sendCommand2, setup, &IPCSetupWorker::handleCommand, Qt::QueuedConnection);
    m_setupThread.start(QThread::InheritPriority);
}

bool IPCWorker::stop(int waitMs)
{
    disconnect(m_daemonConnection);
    disconnect(m_setupConnection);
    // Commands already queued to the GUI thread reach no pool either.
    IPCDaemonWorker::Instance()->setAccepting(false);
    return ipcEndThread(m_setupThread, waitMs);
}
