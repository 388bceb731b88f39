#pragma once
// Watches the kernel's link, address and route changes and tells its owner
// through one plain callback; the owner then reads the connected adapters.
#include "NetAdapter.h"

#include <QString>
#include <QVector>
#include <thread>

class NetworkMonitor {
public:
    using Callback = void (*)(bool immediately);

    // Opens the change notifications of the calling thread's network
    // namespace. When that fails, or callback is null, the monitor stays
    // inert: it never calls anything.
    explicit NetworkMonitor(Callback callback);
    // Must not run on the monitor's own thread (from inside the callback).
    ~NetworkMonitor();

    NetworkMonitor(const NetworkMonitor&) = delete;
    NetworkMonitor& operator=(const NetworkMonitor&) = delete;

    // Calls the callback once with true on the calling thread, then reports
    // every burst of changes with false on the monitor's thread.
    void start();

    // A change was seen; both arguments are ignored.
    void onConnectivityChanged(const QString& connectionId, int connected);

    // The adapters that carry a network connection now; 0, or -1 on failure
    // (out is then empty).
    int getNetworkConnections(QVector<NetAdapter>& out);

    bool isInert() const { return callback == nullptr; }

private:
    void run();
    bool drainEvents();

    Callback callback = nullptr;
    int netlinkFd = -1;
    int stopFd = -1;
    std::thread thread;
};
