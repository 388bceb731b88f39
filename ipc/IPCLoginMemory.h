#pragma once
// The cameras the station logged in to since it started: their lines are
// written whole, their room is kept and their loss is named.
//
// Many serial numbers at one address at once are not many cameras: an
// address holds one camera at a time, and a line may replace it without
// end. A serial number counts as present at an address while it answers the
// search there (its last answer less than PresentMs old: the search asks
// every 5 s) or logs in there; a camera that is gone (silent, lost,
// dropped) gives up its place at once. While PerAddress other serial numbers
// are present at an address, a serial number not logged in before there
// counts as made up: its login is not remembered, so a host that answers
// for many serial numbers never fills the memory; the next camera of a line
// is a camera like any other. Beyond MaxSerials in all, the one logged in
// longest ago is forgotten; of MaxAddresses addresses the few serial
// numbers seen last are kept.
//
// Every login that passed the serial check, made up or not, is also kept at
// its address until the camera is gone from there (HerePerAddress at most,
// the newest first): the newest is the camera at the address, which keeps
// its room while its session lasts, and each is named when it is lost. An
// address holds one camera at a time, so this is one session per address.
//
// Thread-safe; takes no other lock while it holds its own.
#include <stdint.h>

#include <functional>
#include <mutex>

#include <QString>
#include <QVector>

#include "IPCRemembered.h"

class IPCLoginMemory
{
public:
    enum : int {
        PerAddress = 4,
        MaxSerials = 65536,
        MaxAddresses = 4096,
        PresentMs = 8000,
        HerePerAddress = 8, // more logins than a pace lets through at an address while a camera is lost
    };
    using Clock = std::function<uint64_t()>; // zd_tick_ms, the clock of the search answers

    IPCLoginMemory();
    explicit IPCLoginMemory(Clock clock);

    // The camera of `serial` answered the search at `address`, at `tickMs`.
    void answered(const QString &serial, const QString &address, uint64_t tickMs);
    // It is gone from the address (lost or dropped): it gives up its place.
    void gone(const QString &serial, const QString &address);
    // The camera of `serial` logged in at `address`. False when it is not
    // remembered: it counts as made up.
    bool loggedIn(const QString &serial, const QString &address);
    bool known(const QString &serial) const;
    // Logged in at `address` in this run and not gone from there since,
    // remembered or made up.
    bool loggedInHere(const QString &serial, const QString &address) const;
    // The camera logged in last at `address`, not gone since: the one there.
    bool holds(const QString &serial, const QString &address) const;
    // PerAddress serial numbers present there at once.
    bool crowded(const QString &address) const;
    // Not logged in before, at an address where PerAddress others are present.
    bool madeUp(const QString &serial, const QString &address) const;
    void clear();

private:
    struct Seen
    {
        QString serial;
        uint64_t tickMs;
    };
    using Presence = QVector<Seen>; // newest first, PerAddress + 1 at most
    int presentLocked(const QString &address, const QString &besides) const;
    void seenLocked(const QString &serial, const QString &address, uint64_t tickMs);

    const Clock m_clock;
    mutable std::mutex m_lock;
    IPCRemembered<bool, MaxSerials> m_known;              // serials logged in to
    IPCRemembered<Presence, MaxAddresses> m_present;      // address -> its serials seen last
    IPCRemembered<QVector<QString>, MaxAddresses> m_here; // address -> its logins, newest first
};
