#pragma once
// Starts the device SDK and the media library on a thread of its own and
// releases both when that thread ends.
#include <QObject>
#include <QThread>

#include "KEnums.h"

class NetSDKWorker : public QObject
{
    Q_OBJECT
public:
    // What the worker calls of the device SDK and the media library, in the
    // order it calls them. Tests replace it to script results.
    struct Calls
    {
        bool (*checkNpcap)() = nullptr;
        KRetError (*init)(const char *dorcArg1, int maxConnections, int dorcArg3, int reconnectInterval,
                          int dedupWindowMs, int syncTime, unsigned heartbeatInterval, unsigned heartbeatTimeout,
                          int searchMask) = nullptr;
        bool (*melvaneInit)() = nullptr;
        void (*melvaneRelease)() = nullptr;
        void (*release)() = nullptr;
    };
    static Calls systemCalls();
    // Takes effect for the next start or stop of the service.
    static void setCalls(const Calls &calls);

    static NetSDKWorker *Instance();

    // Fixed start values of the SDK.
    enum : int { MaxConnections = 128, DedupWindowMs = 10000, NpcapNoticeDelayMs = 1000 };
    enum : unsigned { HeartbeatInterval = 1, HeartbeatTimeout = 3 };
    enum : int { SearchBroadcast = 1, SearchRawEthernet = 4 };

    void start();
    // Ends the SDK thread, which releases the media library and then the SDK.
    // Waits at most waitMs (-1: without limit); true once the thread has ended.
    bool stop(int waitMs = -1);

    QThread *sdkThread() { return &m_thread; }

public slots:
    void startService();
    void stopService();

private:
    NetSDKWorker();

    QThread m_thread;
};
