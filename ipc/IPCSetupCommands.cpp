// The set-up commands: PTZ, the camera's clock, factory reset, new login
// data, high video quality and the queued test-log line.
#include "IPCSetupWorker.h"

#include "AppConfig.h"
#include "IPCEvent.h"
#include "IPCSetupSupport.h"

#include <QCoreApplication>

using namespace ipcsetup;

namespace {

// The test-log texts of the PTZ commands; the others show nothing.
struct PtzText
{
    // The lookup key of ptzText(), compared with the cmd of the DevPtzPara sent by the caller.
    int cmd;
    // Untranslated source text; a "%1" in it is replaced by the preset number when the line is
    // shown.
    const char *success;
    const char *failure;
};

// QT_TRANSLATE_NOOP only marks the texts for the translation catalogue. The table keeps the source
// strings, and the translation happens at each use, so it follows the translator installed at that
// moment.
const PtzText kPtzTexts[] = {
    {KPTZ_UP, QT_TRANSLATE_NOOP("QObject", "PTZ Up"), QT_TRANSLATE_NOOP("QObject", "PTZ Up Failed")},
    {KPTZ_DOWN, QT_TRANSLATE_NOOP("QObject", "PTZ Down"), QT_TRANSLATE_NOOP("QObject", "PTZ Down Failed")},
    {KPTZ_LEFT, QT_TRANSLATE_NOOP("QObject", "PTZ Left"), QT_TRANSLATE_NOOP("QObject", "PTZ Left Failed")},
    {KPTZ_RIGHT, QT_TRANSLATE_NOOP("QObject", "PTZ Right"), QT_TRANSLATE_NOOP("QObject", "PTZ Right Failed")},
    {KPTZ_FOCUS_NEAR, QT_TRANSLATE_NOOP("QObject", "PTZ Focus-"), QT_TRANSLATE_NOOP("QObject", "PTZ Focus- Failed")},
    {KPTZ_FOCUS_FAR, QT_TRANSLATE_NOOP("QObject", "PTZ Focus+"), QT_TRANSLATE_NOOP("QObject", "PTZ Focus+ Failed")},
    {KPTZ_ZOOM_TELE, QT_TRANSLATE_NOOP("QObject", "PTZ Zoom+"), QT_TRANSLATE_NOOP("QObject", "PTZ Zoom+ Failed")},
    {KPTZ_ZOOM_WIDE, QT_TRANSLATE_NOOP("QObject", "PTZ Zoom-"), QT_TRANSLATE_NOOP("QObject", "PTZ Zoom- Failed")},
    {KPTZ_FOCUS_LOCK, QT_TRANSLATE_NOOP("QObject", "Focus Lock"), QT_TRANSLATE_NOOP("QObject", "Focus Lock Failed")},
    {KPTZ_RESET, QT_TRANSLATE_NOOP("QObject", "PTZ Reset"), QT_TRANSLATE_NOOP("QObject", "PTZ Reset Failed")},
    {KPTZ_PRESET_ADD, QT_TRANSLATE_NOOP("QObject", "PTZ Add Preset Position %1"),
     QT_TRANSLATE_NOOP("QObject", "PTZ Add Preset Position %1 Failed")},
    {KPTZ_PRESET_DEL, QT_TRANSLATE_NOOP("QObject", "PTZ Delete Preset Position %1"),
     QT_TRANSLATE_NOOP("QObject", "PTZ Delete Preset Position %1 Failed")},
    {KPTZ_PRESET_CALL, QT_TRANSLATE_NOOP("QObject", "PTZ Call Preset Position %1"),
     QT_TRANSLATE_NOOP("QObject", "PTZ Call Preset Position %1 Failed")},
};

// Null for a command without a row; the PTZ handler then writes no test-log line but still returns
// the outcome of the call.
const PtzText *ptzText(int cmd)
{
    for (const PtzText &t : kPtzTexts)
        if (t.cmd == cmd)
            return &t;
    return nullptr;
}

// A device call whose outcome is one of two test-log lines.
int reportCall(const QVariant &var1, KRetError r, const char *errText, const char *success, const char *failure)
{
    // The code goes to the error log only, while the operator sees the plain failure text. errText
    // must end with a space because logError() appends the number directly: "sync dev time err "
    // and 5 give "sync dev time err 5".
    if (r != KRET_OK) {
        logError(errText, r);
        result(var1, Error, failure);
        return -1;
    }
    result(var1, Info, success);
    return 0;
}

} // namespace

// Sends one PTZ command and returns 0 or -1 from the device's code, whether or not the command has
// a test-log text.
template <>
int IPCSetupWorker::handleCommandImpl<CMD_PTZ_CONTROL>(const QVariant &var1, const QVariant &var2, const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    // A variant that holds no convertible value yields a default DevPtzPara, and the call is still
    // made with it.
    const DevPtzPara p = var2.canConvert<DevPtzPara>() ? var2.value<DevPtzPara>() : DevPtzPara{};
    const KRetError r = device->ptzControl(KPtzCommand(p.cmd), p.speed, p.value, 0);
    if (r != KRET_OK)
        logErrorText(QStringLiteral("ptz ctrl err %1").arg(int(r)));
    if (const PtzText *text = ptzText(p.cmd)) {
        const char *source = r == KRET_OK ? text->success : text->failure;
        // Translate first, fill in the number afterwards: the catalogue knows "PTZ Call Preset
        // Position %1", not the finished "PTZ Call Preset Position 3".
        QString line = QObject::tr(source);
        // Only the preset texts have a place for the number; QString::arg() on a text such as "PTZ
        // Up" would print a Qt warning about the missing argument.
        if (line.contains(QLatin1String("%1")))
            line = line.arg(p.value);
        result(var1, r == KRET_OK ? Info : Error, line);
    }
    return r == KRET_OK ? 0 : -1;
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_SYNC_TIME>(const QVariant &var1, const QVariant &, const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    // The device call runs while the arguments are evaluated, so reportCall() only sees its
    // finished result.
    return reportCall(var1, device->syncDeviceTime(), "sync dev time err ",
                      QT_TRANSLATE_NOOP("QObject", "Sync Time Success"),
                      QT_TRANSLATE_NOOP("QObject", "Sync Time Failed"));
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_FULL_RECOVERY>(const QVariant &var1, const QVariant &, const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    // Success covers the return code of the call alone, which is why the text asks the operator to
    // confirm the reset later.
    return reportCall(var1, device->resetDevice(1, 0), "reset device err ",
                      QT_TRANSLATE_NOOP("QObject", "Factory Reset Success, Please Confirm Later."),
                      QT_TRANSLATE_NOOP("QObject", "Factory Reset Failed"));
}

// The new login data go to the camera object only: never into a log line or
// the camera's test log.
template <>
int IPCSetupWorker::handleCommandImpl<CMD_RESET_CONN_PARAM>(const QVariant &var1, const QVariant &var2,
                                                             const QVariant &var3)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    // Stored before the protocol is looked at, so the connect command sent below, and the
    // parameter reset of the other protocols, come after the change.
    device->setUserName(var2.toString());
    device->setPassword(var3.toString());
    const KTransportProtocol proto = device->getStreamProtocol();
    if (proto == KTRANS_VUKP) {
        // A connected camera keeps its connection; the data count at its next
        // connect, made at once (marked: no pace of its address holds it),
        // or, while its own attempt is under way, as soon as that ends.
        const bool underWay = device->getConnectStatus() == KCS_CONNECTING;
        // The command goes through the signal instead of connecting here. Unusable login data send
        // nothing, and neither does a camera that is not connectable and has no attempt under way.
        if (device->isConnectParaUsable() && (device->isConnectable() || underWay))
            emit IPCEvent::Instance()->sig_sendCommand(CMD_CONNECT, var1.toString(), true, QVariant());
        // Returned with or without a connect command sent; the outcome of that connect is not part
        // of this result.
        return 0;
    }
    // The other protocols reset the connection in place. If that fails, the streams are left
    // alone.
    const KRetError r = device->resetConnectParam();
    if (r != KRET_OK) {
        logError("reset connect param err ", r);
        return -1;
    }
    // With this protocol the streams are reset one by one as well, after the connection itself.
    if (proto == KTRANS_PER_STREAM) {
        const int channels = device->getChannelCount();
        // A failing channel is logged and the loop goes on: with 4 channels and an error on
        // channel 1, channels 2 and 3 are still reset and the handler returns 0.
        for (int ch = 0; ch < channels; ++ch) {
            const KRetError s = device->resetStreamParam(ch, AppConfig::ActiveStream);
            if (s != KRET_OK)
                logError("reset stream param err ", s);
        }
    }
    return 0;
}

// Reports to the error log and the return value only; the test log gets no line from this handler.
template <>
int IPCSetupWorker::handleCommandImpl<CMD_SET_VIDEO_QUALITY_HIGH>(const QVariant &var1, const QVariant &,
                                                                   const QVariant &)
{
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    const KRetError r = device->setVideoQualityHigh(AppConfig::VideoQualityHighPara);
    if (r != KRET_OK) {
        logError("set video quality err ", r);
        return -1;
    }
    return 0;
}

// Through the set-up thread's queue, so the line lands behind the results of
// every command sent before it.
template <>
int IPCSetupWorker::handleCommandImpl<CMD_PRINT_TEST_LOG>(const QVariant &var1, const QVariant &var2,
                                                           const QVariant &)
{
    // No camera is looked up, so the line is sent even for a serial that is not registered. The
    // text is a QString and therefore goes out as given, without a translation.
    result(var1, Info, var2.toString());
    return 0;
}
