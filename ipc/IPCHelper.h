#pragma once
// The registry of the cameras the station knows: one shared handle per
// serial number, the dropped cameras parked until their connections are
// closed, and the per-camera state of a test session. One lock guards all
// three; it is taken before a device's own lock and never the other way.
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include "KNetDevice.h"

class IPCLoginMemory;

class IPCHelper
{
public:
    using Device = QSharedPointer<KNetDevice>;

    // Test states of a session.
    enum TestState { NotHandedOut = 0, HandedOutUnconnected = 1, HandedOutConnected = 2 };

    static Device getDevice(const QString &serial);
    static QHash<QString, Device> getDevices();
    // Registers the camera as the one that answered last.
    static void addDevice(const QString &serial, const Device &device);
    static void removeDevice(const QString &serial);
    // A registered camera answered again: it is the one that answered last.
    static void deviceAnswered(const QString &serial);
    // With `most` or more cameras registered: the one to drop so that a new
    // one fits, the camera silent longest among those neither logged in
    // nor logging in nor logged in to in this run; then one that counts as
    // made up with its session, unless it is the camera logged in last at
    // its address (a camera that logs in is never dropped for room
    // otherwise, whatever its announcements say); one logged in to in this
    // run only when no other can go (isKnownCamera: the caller names it).
    // Null while there is room, or when none of these is left.
    static Device deviceToDropForRoom(int most);
    // The cameras logged in to in this run.
    static IPCLoginMemory &logins();
    // The station logged in to the camera of this serial number at this
    // address; false when it counts as made up and is not remembered (its
    // login is kept at the address all the same).
    static bool loggedIn(const QString &serial, const QString &address);
    // A camera the station logged in to in this run: its log lines are
    // written whole, never latched by kind.
    static bool isKnownCamera(const QString &serial);
    // The same, or one logged in to at its address in this run and not gone
    // since (made up or not), or a camera the station is logging in to now
    // (its login under way or its session open) unless it counts as made up
    // (a serial number not logged in before, at an address where a few
    // others are present at once: IPCLoginMemory). Other
    // made-up cameras are logged in to as well, but no more at once than the
    // login threads: a flood gets a few whole lines more, never one per
    // camera.
    static bool isKnownCamera(const Device &device);
    // Longest-running first.
    static QList<Device> getDevicesByRunTime();
    // The next camera of the test session; null when there is none.
    static Device nextDeviceToTest();
    static void clearTestStates();
    static void removeTestState(const QString &serial);

    // Parks a device; the answer is its park id (never 0), by which exactly
    // this object is found and released again. Parking a parked object
    // answers its id.
    static quint64 addDeletedDevice(const Device &device);
    // The first parked device of that serial, the earliest parked first.
    static Device getDeletedDevice(const QString &serial);
    static Device getDeletedDevice(quint64 parkId);
    static void removeDeletedDevice(const Device &device);
    // Empties the parked set; the devices go to the caller.
    static QList<Device> takeDeletedDevices();
    // Empties the registry and the test states and forgets the cameras
    // logged in to (the program's end); the devices go to the caller.
    static QList<Device> clear();

    // The connection state the station shows; takes no registry lock.
    static KChannelStatus getDeviceConnectStatus(const Device &device);

    IPCHelper() = delete;
};
