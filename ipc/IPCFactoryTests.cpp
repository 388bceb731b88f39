// The factory tests: actions the operator confirms by eye or ear, and the
// Wi-Fi and 4G signal measurements the station judges against thresholds.
#include "IPCSetupWorker.h"

#include "IPCEvent.h"
#include "IPCSetupSupport.h"

#include <QCoreApplication>
#include <functional>

using namespace ipcsetup;

namespace {

// What sets one operator-confirmed test apart from the next: the device call, the log prefix and
// the two texts for the operator. The pointers are not owned, so they must point to text that
// outlives the test, as the string literals below do.
struct ConfirmationTest
{
    std::function<KRetError(KNetDevice &)> call;
    const char *errText;
    const char *success;
    const char *failure;
};

// Shared body of the operator-confirmed tests. It returns 0 once the camera has accepted the call
// and -1 when there is no device or the call failed; 0 does not mean that the lamp, speaker or
// sensor works, which only the operator can tell.
int runConfirmationTest(const QVariant &var1, const ConfirmationTest &t)
{
    // The shared handle is held until the return, so the device cannot be destroyed during the
    // call even if it leaves the registry meanwhile.
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    const KRetError r = t.call(*device);
    if (r != KRET_OK) {
        // The error code goes only to the log; the operator gets the fixed failure text.
        logError(t.errText, r);
        result(var1, Error, t.failure);
        return -1;
    }
    // The camera now performs the action; the operator confirms it.
    result(var1, Info, t.success);
    return 0;
}

// "<text> [<signal>dBm]" of a measurement.
QString signalLine(const char *source, int signal)
{
    // The text is looked up at run time in the QObject context, so callers must mark it with
    // QT_TRANSLATE_NOOP for that same context. The %1 takes the signal: -55 turns "WIFI Signal
    // Test OK [%1dBm]" into "WIFI Signal Test OK [-55dBm]".
    return QObject::tr(source).arg(signal);
}

// A signal value of a 4G measurement that means no signal at all.
constexpr int kNo4gSignal = -10000;

} // namespace

template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_LOUDSPEAKER>(const QVariant &var1, const QVariant &,
                                                             const QVariant &)
{
    // The braces fill ConfirmationTest by position: call, log prefix, success text, failure text.
    // The last three have the same type, so swapping them would still compile and show the
    // operator the wrong line.
    return runConfirmationTest(var1, {[](KNetDevice &d) { return d.factoryTestSpeaker(); },
                                      "factory test speaker err ",
                                      QT_TRANSLATE_NOOP("QObject", "Please Confirm The Loudspeaker Test"),
                                      QT_TRANSLATE_NOOP("QObject", "Loudspeaker Test Abnormal")});
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_WHITELIGHT>(const QVariant &var1, const QVariant &, const QVariant &)
{
    return runConfirmationTest(var1, {[](KNetDevice &d) { return d.factoryTestLamp(KLAMP_WHITE); },
                                      "factory test lamp err ",
                                      QT_TRANSLATE_NOOP("QObject", "Please Confirm The White Light Test"),
                                      QT_TRANSLATE_NOOP("QObject", "White Light Test Abnormal")});
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_INFRARED_LIGHT>(const QVariant &var1, const QVariant &,
                                                                const QVariant &)
{
    return runConfirmationTest(var1, {[](KNetDevice &d) { return d.factoryTestLamp(KLAMP_INFRARED); },
                                      "factory test lamp err ",
                                      QT_TRANSLATE_NOOP("QObject", "Please Confirm The Infrared Light Test"),
                                      QT_TRANSLATE_NOOP("QObject", "Infrared Light Test Abnormal")});
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_MIC>(const QVariant &var1, const QVariant &, const QVariant &)
{
    return runConfirmationTest(var1, {[](KNetDevice &d) { return d.factoryTestMic(); }, "factory test mic err ",
                                      QT_TRANSLATE_NOOP("QObject", "Please Confirm The MIC Test"),
                                      QT_TRANSLATE_NOOP("QObject", "MIC Test Abnormal")});
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_IRCUT_NIGHT>(const QVariant &var1, const QVariant &,
                                                             const QVariant &)
{
    // Night passes 1 and day passes 0 to the same device call; the texts must stay paired with the
    // argument.
    return runConfirmationTest(var1, {[](KNetDevice &d) { return d.factoryTestIRCut(1); }, "factory test ircut err ",
                                      QT_TRANSLATE_NOOP("QObject", "Please Confirm The IRCut Night Test"),
                                      QT_TRANSLATE_NOOP("QObject", "IRCut Night Test Abnormal")});
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_IRCUT_DAY>(const QVariant &var1, const QVariant &, const QVariant &)
{
    return runConfirmationTest(var1, {[](KNetDevice &d) { return d.factoryTestIRCut(0); }, "factory test ircut err ",
                                      QT_TRANSLATE_NOOP("QObject", "Please Confirm The IRCut Day Test"),
                                      QT_TRANSLATE_NOOP("QObject", "IRCut Day Test Abnormal")});
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_SWITCH_SENSOR>(const QVariant &var1, const QVariant &,
                                                               const QVariant &)
{
    return runConfirmationTest(var1, {[](KNetDevice &d) { return d.factoryTestMultiSensor(); },
                                      "factory test multi sensor err ",
                                      QT_TRANSLATE_NOOP("QObject", "Please Confirm The Switch Sensor Test"),
                                      QT_TRANSLATE_NOOP("QObject", "Switch Sensor Test Abnormal")});
}

// The done signal always comes first, so that the window's Wi-Fi test flag is
// released before the result line lands.
template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_WIFI_SIGNAL>(const QVariant &var1, const QVariant &var2,
                                                             const QVariant &)
{
    // Every path below emits the done signal exactly once; a new early return must emit it too.
    IPCEvent *hub = IPCEvent::Instance();
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device) {
        emit hub->sig_wifiSignalTestDone(false);
        return -1;
    }
    result(var1, Info, QT_TRANSLATE_NOOP("QObject", "WIFI Signal Testing..."));
    // The reading lands in a member, so it outlasts this call; it is judged only after the query
    // returned KRET_OK.
    const KRetError r = device->getFactoryTestWifiSignal(m_lastWifi);
    if (r != KRET_OK) {
        logError("get factory test wifi err ", r);
        emit hub->sig_wifiSignalTestDone(false);
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "WIFI Signal Query Fail"));
        // -2 marks a failed query, as against -1 for a missing camera or a signal below the
        // threshold.
        return -2;
    }
    const KWifiData threshold = var2.value<KWifiData>();
    // True means that a reading was obtained, not that it is good enough: a signal below the
    // threshold still emits true and then reports an error line.
    emit hub->sig_wifiSignalTestDone(true);
    // Values in dBm are normally negative, and nearer zero is stronger. With a threshold of -60, a
    // reading of -72 fails, while -60 itself passes.
    if (m_lastWifi.Signal < threshold.Signal) {
        result(var1, Error, signalLine(QT_TRANSLATE_NOOP("QObject", "WIFI Signal Test Abnormal [%1dBm]"),
                                       m_lastWifi.Signal));
        return -1;
    }
    result(var1, Info, signalLine(QT_TRANSLATE_NOOP("QObject", "WIFI Signal Test OK [%1dBm]"), m_lastWifi.Signal));
    return 0;
}

template <>
int IPCSetupWorker::handleCommandImpl<CMD_TEST_4G_SIGNAL>(const QVariant &var1, const QVariant &var2,
                                                           const QVariant &)
{
    // Unlike the Wi-Fi test, this one sends neither a progress line nor a done signal; its outcome
    // is the result line and the return value.
    const IPCHelper::Device device = registeredDevice(var1);
    if (!device)
        return -1;
    const KRetError r = device->getFactoryTest4gSignal(m_last4g);
    if (r != KRET_OK)
        logError("get factory test 4g signal err ", r);
    // No signal at all is a failed query, whatever the threshold.
    if (r != KRET_OK || m_last4g.Signal == kNo4gSignal) {
        // The reading is compared only if the call succeeded. Without the second condition, a
        // threshold of -10000 would let a camera with no signal pass, as -10000 is not below
        // itself.
        result(var1, Error, QT_TRANSLATE_NOOP("QObject", "4G Signal Query Fail"));
        return -2;
    }
    const K4GSignal threshold = var2.value<K4GSignal>();
    // The limit itself passes here as well: with a threshold of -95, -95 is accepted and -96 is
    // reported as abnormal.
    if (m_last4g.Signal < threshold.Signal) {
        result(var1, Error, signalLine(QT_TRANSLATE_NOOP("QObject", "4G Signal Test Abnormal [%1dBm]"),
                                       m_last4g.Signal));
        return -1;
    }
    result(var1, Info, signalLine(QT_TRANSLATE_NOOP("QObject", "4G Signal Test OK [%1dBm]"), m_last4g.Signal));
    return 0;
}
