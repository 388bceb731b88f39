// The connection and stream commands.
#include "IPCDaemonWorker.h"

#include "AppConfig.h"
#include "IPCHelper.h"
#include "IPCLogText.h"
#include "Logger.h"
#include "zd_log_by_kind.h"

#include <QThread>

LOGGING_CATEGORY("main")

namespace {

const char *const kTag = "(idmwk)";

// A command for a camera that is gone: one per made-up camera in a flood.
// A camera logged in to is named whatever the latch says.
void logNotFound(const QString &serial)
{
    ZD_LOG_BY_KIND_UNLESS_KNOWN(Warning, IPCHelper::isKnownCamera(serial), "(idmwk) not find",
                                QStringLiteral("(idmwk) %1 not find").arg(ipcLogText(serial, kSerialFieldSize)));
}

IPCHelper::Device registered(const QVariant &var1)
{
    const QString serial = var1.toString();
    IPCHelper::Device device = IPCHelper::getDevice(serial);
    if (!device)
        logNotFound(serial);
    return device;
}

void logFailure(const char *text, KRetError code)
{
    LOG_ERROR().noquote() << kTag << QLatin1String(text) + QString::number(int(code));
}

// A serial number in quotes, so that blanks at its ends show.
QString quotedSerial(const QString &serial)
{
    return QLatin1Char('"') + ipcLogText(serial, kSerialFieldSize) + QLatin1Char('"');
}

// A login for one serial number that reached another camera at its address
// (the next on a line): its session was closed before it served anything.
void logOtherCamera(const IPCHelper::Device &device)
{
    const KDevSrchUserData record = device->getUserData();
    const QString named = device->serialAtLogin();
    ZD_LOG_BY_KIND_UNLESS_KNOWN(
        Warning, IPCHelper::isKnownCamera(device), "(idmwk) login reached another camera",
        QStringLiteral("(idmwk) %1 login at %2 reached %3: closed")
            .arg(quotedSerial(kTextString(record.SerialNo)), ipcLogText(record.Address),
                 named.isEmpty() ? QStringLiteral("a camera that did not name itself") : quotedSerial(named)));
}

// The address and command port of the newest search record.
void setAddress(const IPCHelper::Device &device)
{
    const KDevSrchUserData record = device->getUserData();
    device->setParam(kTextString(record.Address), record.Port);
}

} // namespace

int IPCDaemonWorker::connectDevice(const QSharedPointer<KNetDevice> &device, const char *errText)
{
    AttemptEnd &end = attemptEnd();
    if (!device->isConnectParaUsable() || !device->isConnectable()) {
        end.status = device->getConnectStatus();
        return 0;
    }
    device->setSerialCheckedAtLogin(true);
    const KRetError r = device->connect(ConnectTimeoutSec, 20);
    // The attempt's outcome from its own device, read now, never from the
    // registry afterwards: a made-up serial may be dropped for room during its
    // handshake, and a lost handshake or a login that reached another camera
    // still paces the address and names that camera.
    end.status = device->getConnectStatus();
    if (end.status == KCS_INVALID_DEVICE_ID)
        end.reached = device->serialAtLogin();
    if (r == KRET_WRONG_DEVICE) {
        logOtherCamera(device);
        return -1;
    }
    if (r != KRET_OK) {
        const QByteArray kind = QByteArray(kTag) + ' ' + QByteArray(errText).trimmed();
        ZD_LOG_LOGIN(Error, kind.constData(),
                     QStringLiteral("%1 %2%3").arg(QLatin1String(kTag), QLatin1String(errText)).arg(int(r)));
        return -1;
    }
    return 0;
}

int IPCDaemonWorker::openStream(const QSharedPointer<KNetDevice> &device, int channel, int type, const char *errText)
{
    if (!device->isConnectParaUsable() || !device->isStreamOpenable(channel, type))
        return 0;
    const KRetError r = device->openStream(channel, type, OpenStreamTimeoutMs);
    if (r != KRET_OK) {
        logFailure(errText, r);
        return -1;
    }
    return 0;
}

// var2 names the parked object when it carries a park id; else the first
// parked device of the serial.
template <>
int IPCDaemonWorker::handleCommandImpl<CMD_DELETE_IPC>(const QVariant &var1, const QVariant &var2, const QVariant &)
{
    const QString serial = var1.toString();
    bool byId = false;
    const quint64 parkId = var2.toULongLong(&byId);
    const IPCHelper::Device device =
        byId && parkId != 0 ? IPCHelper::getDeletedDevice(parkId) : IPCHelper::getDeletedDevice(serial);
    if (!device) {
        logNotFound(serial);
        return -1;
    }
    device->disconnect();
    if (device->getStreamProtocol() == KTRANS_PER_STREAM) {
        const int channels = device->getChannelCount();
        for (int ch = 0; ch < channels; ++ch)
            device->closeStream(ch, AppConfig::ActiveStream);
    }
    releaseLater(device);
    return 0;
}

template <>
int IPCDaemonWorker::handleCommandImpl<CMD_LAN_SET_FACTORY_TEST>(const QVariant &var1, const QVariant &var2,
                                                                  const QVariant &)
{
    const IPCHelper::Device device = registered(var1);
    if (!device)
        return -1;
    const KRetError r = device->lanSetFactoryTestMode(var2.toInt());
    if (r != KRET_OK) {
        logFailure("lan set factory test mode err ", r);
        return -1;
    }
    return 0;
}

template <>
int IPCDaemonWorker::handleCommandImpl<CMD_CONNECT>(const QVariant &var1, const QVariant &, const QVariant &)
{
    const IPCHelper::Device device = registered(var1);
    if (!device)
        return -1;
    setAddress(device);
    return connectDevice(device, "connect err ");
}

template <>
int IPCDaemonWorker::handleCommandImpl<CMD_RECONNECT>(const QVariant &var1, const QVariant &, const QVariant &)
{
    const IPCHelper::Device device = registered(var1);
    if (!device)
        return -1;
    if (!device->isConnectable()) {
        device->disconnect();
        QThread::msleep(SettleMs);
    }
    setAddress(device);
    return connectDevice(device, "reconnect err ");
}

template <>
int IPCDaemonWorker::handleCommandImpl<CMD_DISCONNECT>(const QVariant &var1, const QVariant &, const QVariant &)
{
    const IPCHelper::Device device = registered(var1);
    if (!device)
        return -1;
    device->disconnect();
    return 0;
}

template <>
int IPCDaemonWorker::handleCommandImpl<CMD_OPEN_STREAM>(const QVariant &var1, const QVariant &var2,
                                                         const QVariant &var3)
{
    const IPCHelper::Device device = registered(var1);
    if (!device)
        return -1;
    setAddress(device);
    return openStream(device, var2.toInt(), var3.toInt(), "open stream err ");
}

template <>
int IPCDaemonWorker::handleCommandImpl<CMD_CLOSE_STREAM>(const QVariant &var1, const QVariant &var2,
                                                          const QVariant &var3)
{
    const IPCHelper::Device device = registered(var1);
    if (!device)
        return -1;
    device->closeStream(var2.toInt(), var3.toInt());
    return 0;
}

template <>
int IPCDaemonWorker::handleCommandImpl<CMD_REOPEN_STREAM>(const QVariant &var1, const QVariant &var2,
                                                           const QVariant &var3)
{
    const IPCHelper::Device device = registered(var1);
    if (!device)
        return -1;
    const int channel = var2.toInt();
    const int type = var3.toInt();
    if (!device->isStreamOpenable(channel, type)) {
        device->closeStream(channel, type);
        QThread::msleep(SettleMs);
    }
    setAddress(device);
    return openStream(device, channel, type, "reopen stream err ");
}

// After the handlers: each is declared before its first use.
template <DaemonCommand C>
void IPCDaemonWorker::addHandler()
{
    setHandler(C, [this](const QVariant &var1, const QVariant &var2, const QVariant &var3) {
        return handleCommandImpl<C>(var1, var2, var3);
    });
}

IPCDaemonWorker::IPCDaemonWorker() : m_lanes(IPCHelper::logins())
{
    addHandler<CMD_DELETE_IPC>();
    addHandler<CMD_LAN_SET_FACTORY_TEST>();
    addHandler<CMD_CONNECT>();
    addHandler<CMD_RECONNECT>();
    addHandler<CMD_DISCONNECT>();
    addHandler<CMD_OPEN_STREAM>();
    addHandler<CMD_CLOSE_STREAM>();
    addHandler<CMD_REOPEN_STREAM>();
    m_pool.setMaxThreadCount(MaxThreads);
    m_probePool.setMaxThreadCount(MaxProbeThreads);
}
