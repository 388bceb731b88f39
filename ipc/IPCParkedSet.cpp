/*
 * Keeps three indexes of the parked devices in step. A device is added to all three; removal goes
 * from its pointer to its id to its entry, whose serial leads to the last index. takeAll clears
 * them together.
 */
#include "IPCParkedSet.h"

#include <algorithm>

quint64 IPCParkedSet::add(const Device &device)
{
    if (!device)
        return 0;
    const auto known = m_idOf.constFind(device.data());
    if (known != m_idOf.constEnd())
        return known.value();
    const quint64 id = ++m_lastId;
    const QString serial = device->serialNumber();
    m_byId.insert(id, Entry{device, serial});
    m_idOf.insert(device.data(), id);
    m_bySerial[serial].insert(id, device);
    return id;
}

IPCParkedSet::Device IPCParkedSet::bySerial(const QString &serial) const
{
    const auto it = m_bySerial.constFind(serial);
    return it == m_bySerial.constEnd() || it->isEmpty() ? Device() : it->first();
}

IPCParkedSet::Device IPCParkedSet::byId(quint64 parkId) const
{
    return m_byId.value(parkId).device;
}

IPCParkedSet::Device IPCParkedSet::remove(const Device &device)
{
    if (!device)
        return Device();
    // An unknown pointer yields 0, which no device has: the first id is 1.
    const quint64 id = m_idOf.take(device.data());
    if (id == 0)
        return Device();
    const Entry entry = m_byId.take(id);
    const auto serial = m_bySerial.find(entry.serial);
    if (serial != m_bySerial.end()) {
        serial->remove(id);
        // An emptied map goes too, or serials once parked would pile up.
        if (serial->isEmpty())
            m_bySerial.erase(serial);
    }
    return entry.device;
}

QList<IPCParkedSet::Device> IPCParkedSet::takeAll()
{
    QList<quint64> ids = m_byId.keys();
    // Hash keys come in no set order; ascending ids give park order.
    std::sort(ids.begin(), ids.end());
    QList<Device> out;
    out.reserve(ids.size());
    for (quint64 id : qAsConst(ids))
        out << m_byId.value(id).device;
    m_byId.clear();
    m_idOf.clear();
    m_bySerial.clear();
    return out;
}
