/*
 * Brings up the device SDK and then the media library on a thread of their own, and releases them
 * in reverse order as it ends. start() and stop() only steer that thread; startService() and
 * stopService() run on it through its started and finished signals. Both copy the table of library
 * calls under a lock and let go of it before calling, so setCalls() never waits for a library.
 */
#include "NetSDKWorker.h"

#include "AppConfig.h"
#include "AppEvent.h"
#include "IPCReconnect.h"
#include "IPCSingleton.h"
#include "IPCThread.h"
#include "Logger.h"

#include <QMutex>
#include <QTimer>

LOGGING_CATEGORY("main")

namespace {

QMutex g_callsLock;

NetSDKWorker::Calls &calls()
{
    static NetSDKWorker::Calls c = NetSDKWorker::systemCalls();
    return c;
}

NetSDKWorker::Calls currentCalls()
{
    QMutexLocker l(&g_callsLock);
    return calls();
}

} // namespace

IPC_DEFINE_INSTANCE(NetSDKWorker)

void NetSDKWorker::setCalls(const Calls &c)
{
    QMutexLocker l(&g_callsLock);
    calls() = c;
}

NetSDKWorker::NetSDKWorker()
{
    m_thread.setObjectName(QStringLiteral("sdk"));
}

void NetSDKWorker::start()
{
    ipcStartThread(this, m_thread, &NetSDKWorker::startService, &NetSDKWorker::stopService);
}

bool NetSDKWorker::stop(int waitMs)
{
    if (!m_thread.isRunning())
        return true;
    return ipcEndThread(m_thread, waitMs);
}

void NetSDKWorker::startService()
{
    const Calls c = currentCalls();
    // A failed check only raises a notice; the SDK is started all the same.
    if (!c.checkNpcap()) {
        // No context object: it fires on this thread, after the start went on.
        QTimer::singleShot(NpcapNoticeDelayMs, [] { emit AppEvent::Instance()->sig_npcapStartupException(); });
    }
    // With broadcast search on, the mask is 1 | 4 = 5, otherwise 4.
    const int mask = AppConfig::EnableBCSearch != 0 ? (SearchBroadcast | SearchRawEthernet) : SearchRawEthernet;
    const KRetError ret = c.init(nullptr, MaxConnections, 1, reconnectIntervalSeconds(), DedupWindowMs,
                                 AppConfig::SyncSystemTime, HeartbeatInterval, HeartbeatTimeout, mask);
    if (ret != KRET_OK) {
        LOG_ERROR().noquote() << "(ntsdkwk)" << "net sdk init err " + QString::number(int(ret));
        return;
    }
    if (!c.melvaneInit())
        LOG_ERROR().noquote() << "(ntsdkwk)" << "av proc init err";
}

void NetSDKWorker::stopService()
{
    const Calls c = currentCalls();
    c.melvaneRelease();
    c.release();
}
