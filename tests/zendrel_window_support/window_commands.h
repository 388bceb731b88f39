#pragma once
// Every set-up command the window emits, in order, with the time it left and
// a short readable name ("PTZ 3", "MIC", "LOG Automated testing begins!");
// camera objects for the window's current device.
#include "IPCEvent.h"
#include "KNetDevice.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QSharedPointer>
#include <QStringList>

namespace wintest {

struct SentCommand
{
    qint64 ms; // since the recorder began
    SetupCommand cmd;
    QString serial;
    QVariant var2;
};

QString commandName(const SentCommand &s);

class SentCommands
{
public:
    SentCommands();
    ~SentCommands();
    QList<SentCommand> all() const;
    QStringList names() const;
    void clear();

private:
    mutable QMutex m_lock;
    QList<SentCommand> m_sent;
    QElapsedTimer m_clock;
    QMetaObject::Connection m_connection;
};

// A camera object with only a serial number, registered nowhere.
QSharedPointer<KNetDevice> unregisteredDevice(const QString &serial);

} // namespace wintest
