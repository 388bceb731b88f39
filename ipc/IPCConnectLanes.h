#pragma once
// Which pool a connection attempt runs on, and whether an attempt at an
// address that never answered may run yet. Search answers come from anyone
// on the LAN: an attempt at an address where nothing answers holds a pool
// thread for the whole login time-out, so such attempts must never hold up
// a camera that logged in before or one heard by the sniffer.
//
// - A camera (serial number) that logged in before: the main pool, first in
//   its queue.
// - An address tried before where nothing answered ("silent"): its next
//   attempt waits a back-off that doubles with every silent attempt, and
//   runs on the probe pool.
// - Any other address that never answered: a sniffer's answer runs on the
//   main pool while fewer than SnifferShare such attempts run there, else on
//   the probe pool, as every other answer does.
// - At an address that never answered, one attempt runs at a time (for a
//   camera not logged in before): a host announcing many cameras at one
//   address gets one login thread, not one per camera, when its back-off ends.
//
// Thread-safe; remembers at most MaxRemembered serial numbers and addresses,
// the oldest forgotten first.
#include <stdint.h>

#include <list>
#include <mutex>

#include <QHash>
#include <QSet>
#include <QString>

#include "KEnums.h"

class IPCConnectLanes
{
public:
    enum Lane { Refused, Main, Probe };
    enum : int {
        MaxRemembered = 4096,
        SnifferShare = 24, // of the main pool's threads: the rest stay for known cameras
        FirstBackoffMs = 5000,
        MaxBackoffMs = 300000,
    };
    // Queue priorities on the main pool.
    enum : int { KnownPriority = 2, CommandPriority = 1, FreshPriority = 0 };

    struct Attempt
    {
        Lane lane = Refused;
        int priority = FreshPriority;
        bool fresh = false;   // at an address that never answered, on the main pool
        bool probing = false; // set by start: the one attempt running at such an address
    };

    Attempt admit(const QString &serial, const QString &address, bool sniffer, uint64_t nowMs);
    // Whether an admitted attempt may run now, as its thread takes it up: not
    // while its address backs off or another attempt probes it. False: it is
    // not made, and is finished as one that did not run.
    bool start(Attempt &attempt, const QString &serial, const QString &address, uint64_t nowMs);
    // The outcome of an admitted attempt: the device's status after it.
    void finished(const Attempt &attempt, const QString &serial, const QString &address, KChannelStatus status,
                  uint64_t nowMs);
    // Forgets everything; no admitted attempt may be running.
    void clear();

private:
    struct Silence
    {
        int attempts = 0;
        uint64_t notBefore = 0;
    };
    // A hash with an age order: a new key beyond MaxRemembered pushes out
    // the one stored longest ago.
    template <class V>
    class Remembered
    {
    public:
        V *find(const QString &key);
        const V *find(const QString &key) const;
        V &store(const QString &key);
        void remove(const QString &key);
        void clear();

    private:
        std::list<QString> order;
        QHash<QString, std::pair<V, std::list<QString>::iterator>> values;
    };

    mutable std::mutex m_lock;
    Remembered<bool> m_loggedIn;       // serial numbers
    Remembered<bool> m_answered;       // addresses where a camera answered a login
    Remembered<Silence> m_silent;      // addresses where nothing answered yet
    QSet<QString> m_probing;           // addresses an attempt runs at that never answered: one per thread
    int m_freshOnMain = 0;
};
