#pragma once
// The parked devices of the registry: found by identity (the handle's
// pointer), by park id, and by serial number, the earliest parked first.
// Every operation is constant time on average, whatever the number parked.
// Not locked: the registry's lock guards it.
#include <QHash>
#include <QList>
#include <QMap>
#include <QSharedPointer>
#include <QString>

#include "KNetDevice.h"

class IPCParkedSet
{
public:
    using Device = QSharedPointer<KNetDevice>;

    // The device's park id (never 0); a parked device keeps its id.
    quint64 add(const Device &device);
    Device bySerial(const QString &serial) const;
    Device byId(quint64 parkId) const;
    // The handle that left the set; null when the device was not parked.
    Device remove(const Device &device);
    // Empties the set; the devices in park order.
    QList<Device> takeAll();
    int size() const { return m_byId.size(); }

private:
    struct Entry
    {
        Device device;
        QString serial; // at parking: a parked device gets no new search record
    };
    quint64 m_lastId = 0;
    QHash<quint64, Entry> m_byId;
    QHash<const KNetDevice *, quint64> m_idOf;
    // Ids ascend with time, so each serial's map begins with its earliest.
    QHash<QString, QMap<quint64, Device>> m_bySerial;
};
