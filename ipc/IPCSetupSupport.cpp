/*
 * Gives the set-up handlers their camera lookup and two separate outputs: tagged lines for the
 * program's log, and signals that carry a serial, a level and a text for the camera's test log.
 */
#include "IPCSetupSupport.h"

#include "IPCEvent.h"
#include "IPCLogText.h"
#include "Logger.h"

#include <QObject>

LOGGING_CATEGORY("main")

namespace ipcsetup {

namespace {
const char *const kTag = "(istupwk)";
}

IPCHelper::Device registeredDevice(const QVariant &var1)
{
    const QString serial = var1.toString();
    IPCHelper::Device device = IPCHelper::getDevice(serial);
    if (!device)
        LOG_WARNING().noquote() << kTag << QStringLiteral("%1 not find").arg(ipcLogText(serial, kSerialFieldSize));
    return device;
}

void logError(const char *text, int code)
{
    logErrorText(QLatin1String(text) + QString::number(code));
}

void logErrorText(const QString &text)
{
    LOG_ERROR().noquote() << kTag << text;
}

void result(const QVariant &var1, int level, const QString &text)
{
    emit IPCEvent::Instance()->sig_cmdResult(var1.toString(), level, text);
}

void result(const QVariant &var1, int level, const char *sourceText)
{
    // tr() returns a QString, so this picks the other overload and does not call itself.
    result(var1, level, QObject::tr(sourceText));
}

} // namespace ipcsetup
