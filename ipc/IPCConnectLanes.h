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
//   its end, so the queues hold at most one such attempt per address.
// - An address tried before where nothing answered ("silent"): its next
//   attempt waits a back-off that doubles with every silent attempt, and
//   runs on the probe pool; its camera's connect timer asks again.
// - An address where a camera answered: the main pool, in the queue's order
//   of cameras not logged in before.
// - Any such attempt that ran and did not end logged in to a camera that is
//   remembered (IPCLoginMemory: it was refused, it timed out where a camera
//   answered before, or its serial number counts as made up) paces its
//   address: the next such attempt there waits PaceMs, so a host that
//   answers for many made-up cameras gets a few attempts a minute. A login
//   with the operator's new login values passes the pace, which still holds
//   the others.
// - An attempt held back by the address's one attempt or by its pace is
//   held (the last one at each address): it is made as soon as that attempt
//   ends or the pace allows (takeHeld), not at its camera's next connect.
//   One with new login values is held apart (the last such one) and keeps
//   its right: it is made first, as soon as that attempt ends.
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
        bool held = false;     // refused for now, made later (takeHeld)
        bool firstHeld = false; // none was held at its address before
        uint64_t wakeInMs = 0;  // held by the pace: the time until it allows
    };

    // An attempt held back at an address, made once it allows.
    struct Held
    {
        QString serial;        // empty: none may be made now
        bool newLogin = false; // with the operator's new login values
    };

    explicit IPCConnectLanes(IPCLoginMemory &logins);

    // newLogin: the operator gave new login values; the pace does not hold it.
    Attempt admit(const QString &serial, const QString &address, bool sniffer, uint64_t nowMs,
                  bool newLogin = false);
    // Whether an admitted attempt may run now, as its thread takes it up: not
    // while its address backs off. False: it is not made, and is finished as
    // one that did not run.
    bool start(const Attempt &attempt, const QString &serial, const QString &address, uint64_t nowMs);
    // The outcome of an admitted attempt: the device's status after it.
    void finished(const Attempt &attempt, const QString &serial, const QString &address, KChannelStatus status,
                  uint64_t nowMs);
    // The attempt held at the address once it may be made (it is no longer
    // held), one with new login values first, else none, with `waitMs` the
    // time until the pace allows (0: none waits, or the address's attempt
    // still runs and its end tells).
    Held takeHeld(const QString &address, uint64_t nowMs, uint64_t *waitMs);
    // A serial number is held at the address.
    bool holding(const QString &address) const;
    // An attempt for a camera not logged in to, at an address where no login
    // was answered: one a host can cause for each camera it makes up, whose
    // lines are latched by their kind.
    bool linesByKind(const QString &serial, const QString &address) const;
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
    void holdLocked(const QString &serial, const QString &address, bool newLogin, Attempt &attempt);

    IPCLoginMemory &m_logins;
    mutable std::mutex m_lock;
    IPCRemembered<bool, MaxRemembered> m_answered;     // addresses where a camera answered a login
    IPCRemembered<Silence, MaxRemembered> m_silent;    // addresses where nothing answered yet
    IPCRemembered<uint64_t, MaxRemembered> m_paced;    // answering addresses: the next new serial's tick
    struct HeldAt
    {
        QString last;     // the serial held back there last
        QString newLogin; // the one with new login values held back there last
    };
    IPCRemembered<HeldAt, MaxRemembered> m_held;
    QSet<QString> m_reserved; // addresses with an attempt admitted for a serial not logged in before
    int m_freshOnMain = 0;
};
