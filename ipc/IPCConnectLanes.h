#pragma once
// Which pool a connection attempt runs on, and whether it is made now.
// Search answers come from anyone on the LAN: an attempt at an address where
// nothing answers holds a pool thread for the whole login time-out, and a
// host may announce any number of cameras at its own address, so such
// attempts must never hold up a camera that logged in before or one heard
// for the first time.
//
// - A camera (serial number) that logged in before: the main pool, first in
//   its queue, never held back.
// - Any other: one attempt at a time at its address, from its admission to
//   its end; another is not made (its camera's connect timer asks again), so
//   the queues hold at most one such attempt per address.
// - An address tried before where nothing answered ("silent"): its next
//   attempt waits a back-off that doubles with every silent attempt, and
//   runs on the probe pool.
// - An address where a camera answered: the main pool, in the queue's order
//   of cameras not logged in before. There, after such an attempt that timed
//   out, or that logged in to a serial number counting as made up
//   (IPCLoginMemory), the next waits PaceMs: a host that answers for many
//   made-up cameras gets a few logins a minute.
// - Any other address that never answered: a sniffer's answer runs on the
//   main pool while fewer than SnifferShare such attempts run there, else on
//   the probe pool, as every other answer does.
//
// Thread-safe; remembers at most MaxRemembered addresses of each kind, the
// oldest forgotten first. The cameras logged in to are the memory's it is
// given, which it fills.
#include <stdint.h>

#include <mutex>

#include <QSet>
#include <QString>

#include "IPCRemembered.h"
#include "KEnums.h"

class IPCLoginMemory;

class IPCConnectLanes
{
public:
    enum Lane { Refused, Main, Probe };
    enum : int {
        MaxRemembered = 4096,
        SnifferShare = 24, // of the main pool's threads: the rest stay for known cameras
        FirstBackoffMs = 5000,
        MaxBackoffMs = 300000,
        PaceMs = 10000,
    };
    // Queue priorities on the main pool.
    enum : int { KnownPriority = 2, CommandPriority = 1, FreshPriority = 0 };

    struct Attempt
    {
        Lane lane = Refused;
        int priority = FreshPriority;
        bool fresh = false;    // at an address that never answered, on the main pool
        bool reserved = false; // the one attempt at its address for a serial not logged in before
        bool answered = false; // its address answered before it was admitted
    };

    explicit IPCConnectLanes(IPCLoginMemory &logins);

    Attempt admit(const QString &serial, const QString &address, bool sniffer, uint64_t nowMs);
    // Whether an admitted attempt may run now, as its thread takes it up: not
    // while its address backs off. False: it is not made, and is finished as
    // one that did not run.
    bool start(const Attempt &attempt, const QString &serial, const QString &address, uint64_t nowMs);
    // The outcome of an admitted attempt: the device's status after it.
    void finished(const Attempt &attempt, const QString &serial, const QString &address, KChannelStatus status,
                  uint64_t nowMs);
    // Forgets everything, the cameras logged in to included; no admitted
    // attempt may be running.
    void clear();

private:
    struct Silence
    {
        int attempts = 0;
        uint64_t notBefore = 0;
    };
    bool backsOffLocked(const QString &address, uint64_t nowMs) const;
    void silentLocked(const QString &address, uint64_t nowMs);

    IPCLoginMemory &m_logins;
    mutable std::mutex m_lock;
    IPCRemembered<bool, MaxRemembered> m_answered;     // addresses where a camera answered a login
    IPCRemembered<Silence, MaxRemembered> m_silent;    // addresses where nothing answered yet
    IPCRemembered<uint64_t, MaxRemembered> m_paced;    // answering addresses: the next new serial's tick
    QSet<QString> m_reserved; // addresses with an attempt admitted for a serial not logged in before
    int m_freshOnMain = 0;
};
