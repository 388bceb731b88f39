#pragma once
// Keeps the device registry in step with the cameras on the LAN: repeats
// searches, registers new cameras with their login, recreates a camera whose
// protocol set changed, drops the ones that stopped answering and keeps the
// cameras connected by sending connection commands. Never talks to a camera
// itself. Everything runs on the search thread.
//
// Search answers are taken as they come: no camera can prove who it is
// before the login, which is an accepted risk of the factory's own LAN.
#include <stdint.h>

#include <QHash>
#include <atomic>
#include <mutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QThread>

#include "KDevSrchUserData.h"

class IPCConnectSchedule;
class KNetDevice;
class QTimer;

class IPCSearchWorker : public QObject
{
    Q_OBJECT
public:
    static IPCSearchWorker *Instance();

    enum : int {
        SearchIntervalMs = 5000,
        SinglePassCheckMs = 3000,
        LostAfterMs = 20000, // without an answer while the search timer runs
    };

    void start();
    // Waits at most waitMs (-1: without limit); true once the thread has ended.
    bool stop(int waitMs = -1);
    QThread *searchThread() { return &m_thread; }

public slots:
    // Called by name from the window, queued.
    void doStartSrchTimer();
    void doStopSrchTimer();
    void doLanSearchOnce();
    void onStartService();
    void onStopService();
    void onDeviceSrched(const KDevSrchUserData &record);
    void onSearchConnectIpcTimeout();

private:
    using Device = QSharedPointer<KNetDevice>;

    IPCSearchWorker();
    void handleVukcConnect(const Device &device);
    void handleDorcConnect(const Device &device);
    void handleDorcReconnect(const Device &device);
    void tryConnect(const Device &device);
    void removeDevice(const Device &device);
    void initNewDeviceLoginUserPassword(const Device &device);
    void removeLostDevices(bool once);
    // From the SDK's threads, as an answer is queued to this thread.
    void noteQueued(uint64_t searchTick);
    // The tick up to which the answers are taken: now, unless answers
    // stamped later than the last one taken still wait in this thread's
    // queue (a flood keeps it behind), then that answer's stamp.
    uint64_t heardUntil(uint64_t now) const;
    // Before a new camera is registered: room for it.
    void makeRoom();
    // True once stop() was called: the thread is to end soon.
    bool stopping() const;
    void clearSearched();
    bool wasSearched(const QString &serial);

    QThread m_thread;
    std::atomic<bool> m_stopping{false}; // a thread's interruption flag outlives its restart
    QSharedPointer<QTimer> m_searchTimer;
    // The cameras of a command protocol other than 0; lives on the thread.
    QSharedPointer<IPCConnectSchedule> m_connects;
    // Cameras whose missing login values the log has named.
    QSet<QString> m_loginValuesReported;
    std::mutex m_searchedLock; // a std::mutex: ThreadSanitizer sees it
    // Cameras that answered since the current search pass began.
    QSet<QString> m_searched;
    // The newest stamp of an answer queued to this thread, and of one it took.
    std::atomic<uint64_t> m_queuedTick{0};
    uint64_t m_takenTick = 0; // on the thread
    QMetaObject::Connection m_queuedNote;
    // Cameras were dropped for room, the last at this tick: the flood's
    // Warning was written. A flood ends once none had to go for LostAfterMs.
    bool m_droppedForRoom = false;
    uint64_t m_lastDropForRoomMs = 0;
};
