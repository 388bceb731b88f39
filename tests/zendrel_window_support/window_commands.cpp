/*
 * Records the set-up commands that pass through the shared IPCEvent object and turns them into
 * short texts for tests to compare. The constructor starts a clock and connects a lambda that
 * appends each command under a mutex; all() and names() read the list back, and the destructor
 * ends the connection. A separate helper builds a device object that holds just a serial number.
 */
#include "window_commands.h"

#include "KText.h"

namespace wintest {

SentCommands::SentCommands()
{
    m_clock.start();
    // With no context object the lambda runs directly in the emitting thread, hence the lock
    // inside it.
    m_connection = QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_sendCommand2,
                                    [this](SetupCommand cmd, QVariant v1, QVariant v2, QVariant) {
                                        QMutexLocker l(&m_lock);
                                        m_sent.append({m_clock.elapsed(), cmd, v1.toString(), v2});
                                    });
}

SentCommands::~SentCommands()
{
    // The connection isn't tied to this object's lifetime; left in place, the next command would
    // call the lambda with a dangling this.
    QObject::disconnect(m_connection);
}

QList<SentCommand> SentCommands::all() const
{
    QMutexLocker l(&m_lock);
    return m_sent;
}

QStringList SentCommands::names() const
{
    QStringList out;
    // all() takes the lock and returns a copy. Locking here as well would deadlock, because m_lock
    // is not recursive.
    for (const SentCommand &s : all())
        out << commandName(s);
    return out;
}

void SentCommands::clear()
{
    // The clock keeps running, so later times still count from construction.
    QMutexLocker l(&m_lock);
    m_sent.clear();
}

QString commandName(const SentCommand &s)
{
    switch (s.cmd) {
    case CMD_PTZ_CONTROL:
        return QStringLiteral("PTZ %1").arg(s.var2.value<DevPtzPara>().cmd);
    case CMD_SYNC_TIME:
        return QStringLiteral("SYNC");
    case CMD_FULL_RECOVERY:
        return QStringLiteral("RESET");
    case CMD_FORMAT_TFCARD:
        return QStringLiteral("FORMAT");
    case CMD_GET_SD_CARD_INFO:
        return QStringLiteral("SDINFO");
    case CMD_TEST_LOUDSPEAKER:
        return QStringLiteral("SPEAKER");
    case CMD_TEST_WHITELIGHT:
        return QStringLiteral("WHITE");
    case CMD_TEST_INFRARED_LIGHT:
        return QStringLiteral("INFRARED");
    case CMD_TEST_WIFI_SIGNAL:
        return QStringLiteral("WIFI %1").arg(s.var2.value<KWifiData>().Signal);
    case CMD_TEST_MIC:
        return QStringLiteral("MIC");
    case CMD_TEST_IRCUT_NIGHT:
        return QStringLiteral("NIGHT");
    case CMD_TEST_IRCUT_DAY:
        return QStringLiteral("DAY");
    case CMD_TEST_4G_SIGNAL:
        return QStringLiteral("4G %1").arg(s.var2.value<K4GSignal>().Signal);
    case CMD_TEST_SWITCH_SENSOR:
        return QStringLiteral("SENSOR");
    case CMD_PRINT_TEST_LOG:
        return QStringLiteral("LOG ") + s.var2.toString();
    default:
        return QStringLiteral("CMD %1").arg(int(s.cmd));
    }
}

QSharedPointer<KNetDevice> unregisteredDevice(const QString &serial)
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, serial);
    QSharedPointer<KNetDevice> d(new KNetDevice(KPROTO_VUKC, 1, 2));
    d->setUserData(r);
    return d;
}

} // namespace wintest
