#pragma once
// Runs the connection and stream commands on a pool of threads of its own,
// many cameras at once; nothing waits for them and failures only reach the
// log. The object lives on the GUI thread, where it dispatches and where the
// delayed release of parked cameras is timed, all of them by one schedule.
//
// Connection attempts at addresses that never answered run on a second
// pool, so that they never hold up a camera that logged in before; attempts
// for cameras not logged in before run one at a time per address, so that a
// host announcing many cameras at its address never holds up a camera heard
// for the first time (IPCConnectLanes says which attempt goes where).
#include <QHash>
#include <mutex>
#include <QSharedPointer>
#include <QThreadPool>
#include <atomic>

#include "IPCCommands.h"
#include "IPCConnectLanes.h"
#include "IPCSchedule.h"
#include "IPCWorkerBase.h"

class KNetDevice;

class IPCDaemonWorker : public IPCWorkerBase
{
    Q_OBJECT
public:
    static IPCDaemonWorker *Instance();

    enum : int {
        MaxThreads = 32,
        MaxProbeThreads = 16, // attempts at addresses that never answered
        ReleaseDelayMs = 6000,
        SettleMs = 200, // between a disconnect or close and the next attempt
        ConnectTimeoutSec = 3,
        OpenStreamTimeoutMs = 5000,
    };

    // While false, commands are dropped unread (set by IPCWorker); commands
    // still queued then are dropped too: the parked cameras among them are
    // let go by releaseParkedNow.
    void setAccepting(bool accepting);
    // Waits at most waitMs (-1: without limit) for every running and queued
    // command; true when none is left.
    bool waitForDone(int waitMs = -1);
    // The program's end, once the pool is done: the pending delayed releases
    // are cancelled and every parked camera is disconnected and let go now.
    void releaseParkedNow();
    // The program's end, once the pool is done: lets the devices go on the
    // pool's threads at once and waits for them. The caller moves its list
    // in, so that no reference of it is left on the calling thread.
    void letGoNow(QList<QSharedPointer<KNetDevice>> devices);
    // Requested and not yet made; on the GUI thread.
    int pendingReleases() const;

public slots:
    void handleCommand(DaemonCommand cmd, QVariant var1, QVariant var2, QVariant var3);

private:
    IPCDaemonWorker();
    template <DaemonCommand C>
    int handleCommandImpl(const QVariant &var1, const QVariant &var2, const QVariant &var3);
    template <DaemonCommand C>
    void addHandler();

    int connectDevice(const QSharedPointer<KNetDevice> &device, const char *errText);
    int openStream(const QSharedPointer<KNetDevice> &device, int channel, int type, const char *errText);
    using Device = QSharedPointer<KNetDevice>;
    // From any thread: the registry's parked device is let go
    // ReleaseDelayMs after the request.
    void releaseLater(const Device &device);
    // On the GUI thread: the requests made since into the schedule.
    void takeReleases();
    // What each part does before it lets its devices go.
    enum class Before { Nothing, Disconnect, Unpark };
    // Splits the devices among up to MaxThreads tasks of the pool, which
    // let them go; nothing of the list is left with the caller.
    void letGo(QList<Device> devices, Before before);

    // The pool and priority of a command; Refused when it is not to run now.
    IPCConnectLanes::Attempt laneOf(DaemonCommand cmd, const QString &serial, QString &address,
                                    IPCConnectLanes::Pass pass);
    // On the GUI thread: the command on its pool, a connect with what lets
    // it pass its address's pace.
    void dispatch(DaemonCommand cmd, const QVariant &var1, const QVariant &var2, const QVariant &var3,
                  IPCConnectLanes::Pass pass);
    // How a connect handler's attempt ended, as the attempt saw it: its
    // device's status right after the login, and the camera the login
    // reached. Not looked up in the registry afterwards, which may have
    // dropped the camera during its handshake.
    struct AttemptEnd
    {
        KChannelStatus status = KCS_UNCONNECTED; // no attempt ran
        QString reached;
    };
    // The calling thread's: filled by connectDevice, read once its handler returns.
    static AttemptEnd &attemptEnd();
    void noteAttempt(const IPCConnectLanes::Attempt &attempt, const QString &serial, const QString &address,
                     const AttemptEnd &end);
    // What the end of an attempt asks: new login values that waited for it,
    // the camera its login reached at its address.
    void tryAfter(const IPCConnectLanes::Outcome &outcome, const QString &serial, const QString &address);
    // A connect for the camera; false when it cannot be tried (gone, or
    // connected or connecting).
    bool connectNow(const QString &serial, IPCConnectLanes::Pass pass);
    // The attempt held back at the address is made inMs from now, or when
    // the address allows it then.
    void wakeHeld(const QString &address, uint64_t inMs);
    void runHeld(const QString &address);

    QThreadPool m_pool;
    QThreadPool m_probePool;
    IPCConnectLanes m_lanes;
    std::atomic<bool> m_accepting{false};

    // The devices waiting for their release hold their last program
    // reference here, not in a queued function, so that the program's end
    // can let them go before the SDK is released.
    struct ReleaseRequest
    {
        Device device;
        uint64_t dueMs; // zd_tick_ms
    };
    mutable std::mutex m_releaseLock; // a std::mutex: ThreadSanitizer sees it
    QList<ReleaseRequest> m_releaseRequests; // under m_releaseLock
    quint64 m_lastReleaseKey = 0;            // on the GUI thread
    IPCSchedule<quint64> m_releases{[this](QList<Device> due) { letGo(std::move(due), Before::Unpark); }};
};
