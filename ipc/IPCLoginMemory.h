#pragma once
// The cameras the station logged in to since it started: their lines are
// written whole, their room is kept and their loss is named.
//
// Many serial numbers at one address are not many cameras: an address holds
// the first few serial numbers logged in there (the camera and those that
// replaced it on the same address) and no more. A further serial number that
// logs in there is not remembered, and while it is not, it counts as made
// up; so a host that takes any login never fills the memory, and a camera
// that logged in there first keeps its place. Beyond MaxSerials in all, the
// one logged in longest ago is forgotten.
//
// Thread-safe; takes no other lock while it holds its own.
#include <mutex>

#include <QHash>
#include <QString>

#include "IPCRemembered.h"

class IPCLoginMemory
{
public:
    enum : int { PerAddress = 4, MaxSerials = 65536 };

    // The camera of `serial` logged in at `address`. False when it is not
    // remembered: a serial number not logged in before, at an address that
    // holds its few.
    bool loggedIn(const QString &serial, const QString &address);
    bool known(const QString &serial) const;
    // Another serial number at the address counts as made up.
    bool crowded(const QString &address) const;
    // Not logged in before, at an address that holds its few.
    bool madeUp(const QString &serial, const QString &address) const;
    void clear();

private:
    bool crowdedLocked(const QString &address) const;

    using Serials = IPCRemembered<QString, MaxSerials>;
    mutable std::mutex m_lock;
    Serials m_addressOf;             // serial -> the address it logged in at first
    QHash<QString, int> m_serialsAt; // address -> its serials remembered
};
