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
//   remembered (IPCLoginMemory: it was refused, it timed out or lost its
//   handshake where a camera answered before, or its serial number counts
//   as made up) paces its address: the next such attempt there waits
//   PaceMs, so a host that answers for many made-up cameras gets a few
//   attempts a minute. A login with the operator's new login values passes
//   the pace, which still holds the others.
// - A login that reached another camera (the next on a line) names the
//   camera at its address: that serial number's next attempt there passes
//   the pace and goes ahead of the others held there. Only an attempt that
//   was not itself made so names one, so a host that names made-up serial
//   numbers gets at most one such attempt for each paced one.
// - New login values given while that camera's own attempt is under way
//   wait for its end (finished says so), and are tried then.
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

#include <QHash>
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

    // What lets an attempt pass its address's pace.
    enum class Pass {
        None,
        NewLogin, // the operator gave new login values
        Named,    // a login at its address reached this camera
    };

    struct Attempt
    {
        Lane lane = Refused;
        Pass pass = Pass::None;
        int priority = FreshPriority;
        bool fresh = false;    // at an address that never answered, on the main pool
        bool reserved = false; // the one attempt at its address for a serial not logged in before
        bool answered = false; // its address answered before it was admitted
        bool held = false;     // refused for now, made later (takeHeld)
        bool firstHeld = false; // none was held at its address before
        uint64_t wakeInMs = 0;  // held by the pace: the time until it allows
        bool counted = false;   // under way from its admission to finished
        bool waits = false;     // new login values that wait for the end of the camera's attempt
    };

    // An attempt held back at an address, made once it allows.
    struct Held
    {
        QString serial; // empty: none may be made now
        Pass pass = Pass::None;
    };

    // What the end of an attempt asks of its caller.
    struct Outcome
    {
        bool newLogin = false; // new login values wait for this camera: try it now, so marked
        QString named;         // the camera its login reached there: try it now, if it is present
    };

    explicit IPCConnectLanes(IPCLoginMemory &logins);

    // pass: what lets it pass the pace. New login values for a camera whose
    // attempt is under way are refused and wait for its end (Attempt::waits).
    Attempt admit(const QString &serial, const QString &address, bool sniffer, uint64_t nowMs,
                  Pass pass = Pass::None);
    // Whether an admitted attempt may run now, as its thread takes it up: not
    // while its address backs off. False: it is not made, and is finished as
    // one that did not run.
    bool start(const Attempt &attempt, const QString &serial, const QString &address, uint64_t nowMs);
    // The outcome of an admitted attempt, as the attempt itself ended: its
    // device's status right after it (whatever the registry dropped
    // meanwhile), and the serial number of the other camera its login
    // reached, if any.
    Outcome finished(const Attempt &attempt, const QString &serial, const QString &address, KChannelStatus status,
                     uint64_t nowMs, const QString &reached = QString());
    // The attempt held at the address once it may be made (it is no longer
    // held), one with new login values first, then one named by a login
    // there, else none, with `waitMs` the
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
    void holdLocked(const QString &serial, const QString &address, Pass pass, Attempt &attempt);
    void admittedLocked(const QString &serial, Attempt &attempt);

    IPCLoginMemory &m_logins;
    mutable std::mutex m_lock;
    IPCRemembered<bool, MaxRemembered> m_answered;     // addresses where a camera answered a login
    IPCRemembered<Silence, MaxRemembered> m_silent;    // addresses where nothing answered yet
    IPCRemembered<uint64_t, MaxRemembered> m_paced;    // answering addresses: the next new serial's tick
    struct HeldAt
    {
        QString last;     // the serial held back there last
        QString newLogin; // the one with new login values held back there last
        QString named;    // the one a login there reached
    };
    IPCRemembered<HeldAt, MaxRemembered> m_held;
    IPCRemembered<QString, MaxRemembered> m_named; // address -> the camera a login there reached, not yet tried
    QHash<QString, int> m_underWay;  // serial -> its attempts admitted and not finished
    QSet<QString> m_newLoginAfter;   // serials whose new login values wait for their attempt's end
    QSet<QString> m_reserved; // addresses with an attempt admitted for a serial not logged in before
    int m_freshOnMain = 0;
};
