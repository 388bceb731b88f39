#include "IPCHelper.h"

#include "AppConfig.h"
#include "IPCAnswerOrder.h"
#include "IPCLoginMemory.h"
#include "IPCParkedSet.h"
#include "KText.h"
#include "Logger.h"

#include <QMultiMap>
#include <mutex>

LOGGING_CATEGORY("main")

namespace {

// std::mutex rather than QMutex: ThreadSanitizer sees this one.
struct Registry
{
    std::mutex lock;
    QHash<QString, IPCHelper::Device> devices;
    IPCAnswerOrder answers; // of the devices' serial numbers
    IPCParkedSet parked;
    QHash<QString, int> testStates;
};

Registry &reg()
{
    static Registry r;
    return r;
}

// Read by the worker threads until they end; not taken down before them.
IPCLoginMemory &loginMemory()
{
    static IPCLoginMemory *m = new IPCLoginMemory;
    return *m;
}

// Not logged in before, at an address where the few others are present at
// once: a host's made-up camera, however it answers a login.
bool madeUp(const QString &serial, const IPCHelper::Device &device)
{
    return loginMemory().madeUp(serial, kTextString(device->getUserData().Address));
}

// The rule of getDeviceConnectStatus, for a non-null device.
KChannelStatus connectStatusOf(const IPCHelper::Device &device)
{
    const KChannelStatus s = device->getConnectStatus();
    if (s != KCS_CONNECTED || device->getStreamProtocol() != KTRANS_PER_STREAM)
        return s;
    const int channels = device->getChannelCount();
    for (int ch = 0; ch < channels; ++ch) {
        const KChannelStatus stream = device->getStreamStatus(ch, AppConfig::ActiveStream);
        if (stream != KCS_CONNECTED)
            return stream;
    }
    return s;
}

} // namespace

IPCHelper::Device IPCHelper::getDevice(const QString &serial)
{
    std::lock_guard<std::mutex> l(reg().lock);
    return reg().devices.value(serial);
}

QHash<QString, IPCHelper::Device> IPCHelper::getDevices()
{
    std::lock_guard<std::mutex> l(reg().lock);
    return reg().devices;
}

// A replaced or removed handle may be the camera's last reference: it goes
// after the lock is released, so that no camera is closed under it.
void IPCHelper::addDevice(const QString &serial, const Device &device)
{
    Device old;
    std::lock_guard<std::mutex> l(reg().lock);
    Device &slot = reg().devices[serial];
    old.swap(slot);
    slot = device;
    reg().answers.answered(serial);
}

void IPCHelper::removeDevice(const QString &serial)
{
    Device old;
    std::lock_guard<std::mutex> l(reg().lock);
    old = reg().devices.take(serial);
    reg().answers.remove(serial);
}

void IPCHelper::deviceAnswered(const QString &serial)
{
    std::lock_guard<std::mutex> l(reg().lock);
    if (reg().devices.contains(serial))
        reg().answers.answered(serial);
}

IPCHelper::Device IPCHelper::deviceToDropForRoom(int most)
{
    std::lock_guard<std::mutex> l(reg().lock);
    if (reg().devices.size() < most)
        return Device();
    // Each camera looked at once at most; one passed goes last, so that the
    // next look does not pass it again.
    Device session, known;
    for (int n = reg().answers.size(); n > 0; --n) {
        const QString serial = reg().answers.first();
        const Device device = reg().devices.value(serial);
        if (device) {
            const QString address = kTextString(device->getUserData().Address);
            // By the session, not the shown status: a logged-in camera that
            // announces an upgrade shows "upgrading" and still has its session.
            if (!device->hasSession()) {
                // A camera logged in to in this run, its session ended, is
                // the one that went: it is left to be named as lost while a
                // made-up camera can go in its place.
                if (!loginMemory().known(serial) && !loginMemory().loggedInHere(serial, address))
                    return device;
                if (!known)
                    known = device;
            } else if (!session && madeUp(serial, device) && !loginMemory().holds(serial, address)) {
                // A made-up one goes with its session after those without
                // one: a host that takes any login would keep the registry
                // full of them. The camera logged in last at its address is
                // the one there and keeps its room, made up or not, as
                // long as its session lasts (one per address).
                session = device;
            }
        }
        reg().answers.answered(serial);
    }
    return session ? session : known;
}

IPCLoginMemory &IPCHelper::logins()
{
    return loginMemory();
}

bool IPCHelper::loggedIn(const QString &serial, const QString &address)
{
    return loginMemory().loggedIn(serial, address);
}

bool IPCHelper::isKnownCamera(const QString &serial)
{
    return loginMemory().known(serial);
}

bool IPCHelper::isKnownCamera(const Device &device)
{
    if (!device)
        return false;
    const QString serial = device->serialNumber();
    // Logged in at its address in this run, made up or not: named as any
    // camera logged in to, whatever is announced at its address.
    return loginMemory().known(serial) ||
           loginMemory().loggedInHere(serial, kTextString(device->getUserData().Address)) ||
           (device->hasSession() && !madeUp(serial, device));
}

QList<IPCHelper::Device> IPCHelper::getDevicesByRunTime()
{
    QMultiMap<quint64, Device> byRunTime;
    {
        std::lock_guard<std::mutex> l(reg().lock);
        for (auto it = reg().devices.cbegin(); it != reg().devices.cend(); ++it)
            if (it.value())
                byRunTime.insert(it.value()->getUserData().DeviceRunTime, it.value());
    }
    // insert() puts a new equal key in front; reversed, equal run times
    // follow the map's order.
    QList<Device> out;
    out.reserve(byRunTime.size());
    for (auto it = byRunTime.cend(); it != byRunTime.cbegin();) {
        --it;
        out << it.value();
    }
    return out;
}

IPCHelper::Device IPCHelper::nextDeviceToTest()
{
    const QList<Device> list = getDevicesByRunTime();
    for (const Device &device : list) {
        if (!device)
            continue;
        std::lock_guard<std::mutex> l(reg().lock);
        const QString serial = kTextString(device->getUserData().SerialNo);
        const bool connected = connectStatusOf(device) == KCS_CONNECTED;
        const int state = reg().testStates.value(serial, NotHandedOut);
        if (state == NotHandedOut || (state == HandedOutUnconnected && connected)) {
            reg().testStates.insert(serial, connected ? HandedOutConnected : HandedOutUnconnected);
            return device;
        }
    }
    return Device();
}

void IPCHelper::clearTestStates()
{
    std::lock_guard<std::mutex> l(reg().lock);
    reg().testStates.clear();
}

void IPCHelper::removeTestState(const QString &serial)
{
    std::lock_guard<std::mutex> l(reg().lock);
    reg().testStates.remove(serial);
}

quint64 IPCHelper::addDeletedDevice(const Device &device)
{
    std::lock_guard<std::mutex> l(reg().lock);
    return reg().parked.add(device);
}

IPCHelper::Device IPCHelper::getDeletedDevice(const QString &serial)
{
    std::lock_guard<std::mutex> l(reg().lock);
    return reg().parked.bySerial(serial);
}

IPCHelper::Device IPCHelper::getDeletedDevice(quint64 parkId)
{
    std::lock_guard<std::mutex> l(reg().lock);
    return reg().parked.byId(parkId);
}

void IPCHelper::removeDeletedDevice(const Device &device)
{
    // Goes after the lock is released: it may be the camera's last reference.
    Device removed;
    std::lock_guard<std::mutex> l(reg().lock);
    removed = reg().parked.remove(device);
}

QList<IPCHelper::Device> IPCHelper::takeDeletedDevices()
{
    std::lock_guard<std::mutex> l(reg().lock);
    return reg().parked.takeAll();
}

QList<IPCHelper::Device> IPCHelper::clear()
{
    QHash<QString, Device> devices;
    {
        std::lock_guard<std::mutex> l(reg().lock);
        devices.swap(reg().devices);
        reg().answers.clear();
        reg().testStates.clear();
    }
    loginMemory().clear();
    // The last references may go with the caller's list; not under the registry lock.
    return devices.values();
}

KChannelStatus IPCHelper::getDeviceConnectStatus(const Device &device)
{
    if (!device) {
        LOG_ERROR().noquote() << "(ihpe)" << "dev is null";
        return KCS_FAILED;
    }
    return connectStatusOf(device);
}
