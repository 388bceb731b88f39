// The test engine: the command of each primary test, the automatic test plan
// runner, the SD card format guard, the SD capacity field and the end of a
// Wi-Fi test. Everything runs on the GUI thread; results come back as lines
// of the camera's test log.
#include "FrmZendrel.h"
#include "ui_FrmZendrel.h"

#include "AppConfig.h"
#include "IPCEvent.h"
#include "Logger.h"
#include "TestItem.h"

#include <functional>

LOGGING_CATEGORY("main")

namespace {

const char *const kTag = "(frmzdr)";

void sendSetup(SetupCommand cmd, const QString &serial, const QVariant &var2 = QVariant())
{
    emit IPCEvent::Instance()->sig_sendCommand2(cmd, serial, var2, QVariant());
}

// The command of each primary test without arguments; -1: the test needs more.
const int kPrimaryCommands[PrimaryTestCount] = {
    CMD_TEST_LOUDSPEAKER, CMD_TEST_MIC, CMD_TEST_WHITELIGHT, CMD_TEST_INFRARED_LIGHT, CMD_TEST_IRCUT_NIGHT,
    CMD_TEST_IRCUT_DAY,   -1,           -1,                  CMD_TEST_SWITCH_SENSOR};

} // namespace

void FrmZendrel::dispatchPrimaryTest(const QString &serial, int index)
{
    if (index < 0 || index >= PrimaryTestCount)
        return;
    if (index == WifiSignalTest) {
        // One Wi-Fi test at a time: the worker's done signal frees the flag.
        claimTestFlags(serial);
        if (isWifiTesting.exchange(true)) {
            printTestLogQueued(serial, 1, tr("The Wifi Signal Is Being Tested, Please Wait A Minute"));
            return;
        }
        sendSetup(CMD_TEST_WIFI_SIGNAL, serial, QVariant::fromValue(AppConfig::WifiThreshold));
    } else if (index == Signal4GTest) {
        sendSetup(CMD_TEST_4G_SIGNAL, serial, QVariant::fromValue(AppConfig::Signal4GThreshold));
    } else {
        sendSetup(SetupCommand(kPrimaryCommands[index]), serial);
    }
}

void FrmZendrel::slot_startAutoTest()
{
    if (!AppConfig::AutoTestPlanEnable || AppConfig::CurrentPlan.isEmpty())
        return;
    if (autoTestTimer->isActive())
        autoTestTimer->stop();
    const auto plan = AppConfig::AutoTestPlans.constFind(AppConfig::CurrentPlan);
    if (plan == AppConfig::AutoTestPlans.constEnd()) {
        LOG_WARNING().noquote() << kTag << QStringLiteral("not find [%1] pan").arg(AppConfig::CurrentPlan);
        return;
    }
    // A copy: the stored plan is never consumed.
    autoTestQueue = *plan;
    if (autoTestQueue.isEmpty()) {
        LOG_WARNING().noquote() << kTag << "test item is empty!";
        return;
    }
    if (!currentDevice)
        return;
    // Through the set-up thread, so the line follows the commands already queued.
    sendSetup(CMD_PRINT_TEST_LOG, currentDevice->serialNumber(), tr("Automated testing begins!"));
    // Precise, as the pan's stop below: a coarse timer may fire 5 % early,
    // and the stop must go out before the next step.
    autoTestTimer->setTimerType(Qt::PreciseTimer);
    autoTestTimer->setInterval(100);
    autoTestTimer->start();
}

void FrmZendrel::slot_stopAutoTest()
{
    if (autoTestTimer->isActive())
        autoTestTimer->stop();
}

bool FrmZendrel::autoTestItemEnabled(int item) const
{
    const int column = testItemMatrixColumn(item);
    return column >= 0 && devType >= 0 && devType < AppConfig::MatrixRows && AppConfig::TestItemMatrix[devType][column];
}

void FrmZendrel::slot_handleAutoTest()
{
    if (!currentDevice)
        return;
    const QString serial = currentDevice->serialNumber();
    // Skipped steps cost no time: the next runnable step runs in this call.
    AutoTestItem step;
    do {
        if (autoTestQueue.isEmpty()) {
            autoTestTimer->stop();
            sendSetup(CMD_PRINT_TEST_LOG, serial, tr("Automated testing ends!"));
            return;
        }
        step = autoTestQueue.takeFirst();
    } while (!autoTestItemEnabled(step.item));

    // The next step starts `t` after this one.
    const int t = step.delay * 1000;
    autoTestTimer->setInterval(t);
    autoTestTimer->start();
    runAutoTestItem(serial, step.item, t);
}

void FrmZendrel::runAutoTestItem(const QString &serial, int item, int stepMs)
{
    switch (item) {
    case SyncTime:
        sendSetup(CMD_SYNC_TIME, serial);
        return;
    case TFCardFormat:
        requestTFCardFormat(serial);
        return;
    case FactoryReset:
        sendSetup(CMD_FULL_RECOVERY, serial);
        return;
    case Print:
        on_btnPrint_clicked();
        return;
    case PtzReset:
        on_btnPtzReset_clicked();
        return;
    case PtzLeft:
    case PtzRight:
    case PtzUP:
    case PtzDown: {
        // Pressed now, released 100 ms before the next step begins.
        using Slot = void (FrmZendrel::*)();
        static const Slot kPress[] = {&FrmZendrel::on_btnPtzLeft_pressed, &FrmZendrel::on_btnPtzRight_pressed,
                                      &FrmZendrel::on_btnPtzUp_pressed, &FrmZendrel::on_btnPtzDown_pressed};
        static const Slot kRelease[] = {&FrmZendrel::on_btnPtzLeft_released, &FrmZendrel::on_btnPtzRight_released,
                                        &FrmZendrel::on_btnPtzUp_released, &FrmZendrel::on_btnPtzDown_released};
        const int k = item - PtzLeft;
        (this->*kPress[k])();
        QTimer::singleShot(qMax(0, stepMs - 100), Qt::PreciseTimer, this, std::bind(kRelease[k], this));
        return;
    }
    default:
        dispatchPrimaryTest(serial, item);
    }
}

void FrmZendrel::requestTFCardFormat(const QString &serial)
{
    claimTestFlags(serial);
    if (isFormatting) {
        printTestLogQueued(serial, 1, tr("TF Card Is Formatting, Please Wait A Minute"));
        return;
    }
    isFormatting.exchange(true);
    tfWatchdog->start(); // 20000 ms from now
    sendSetup(CMD_FORMAT_TFCARD, serial);
}

void FrmZendrel::slot_formatTFCardProgress(int progress)
{
    if (!currentDevice) {
        isFormatting.exchange(false);
        LOG_WARNING().noquote() << kTag << "fmt sd pgs dev is null";
        return;
    }
    const QString serial = currentDevice->serialNumber();
    // A format of the camera before this one finishes nothing here.
    claimTestFlags(serial);
    if (progress == -1) {
        tfWatchdog->stop();
        isFormatting.exchange(false);
    } else if (progress == 100) {
        if (isFormatting) {
            printTestLogQueued(serial, 0, tr("TF Card Format Finished"));
            // The capacity is read again once the camera has settled; a coarse
            // timer could ask up to 100 ms early.
            QTimer::singleShot(2000, Qt::PreciseTimer, this, [serial] { sendSetup(CMD_GET_SD_CARD_INFO, serial); });
        }
        tfWatchdog->stop();
        isFormatting.exchange(false);
    } else {
        tfWatchdog->start(); // a fresh 20000 ms
    }
}

void FrmZendrel::onFormatWatchdogTimeout()
{
    isFormatting.exchange(false);
}

void FrmZendrel::onSdCardInfo(int total, int free)
{
    ui->lEditSDCardCap->setText(QStringLiteral("%1MB/%2MB").arg(total - free).arg(total));
}

void FrmZendrel::onWifiSignalTestDone(bool)
{
    isWifiTesting.exchange(false);
}

void FrmZendrel::claimTestFlags(const QString &serial)
{
    if (serial == testFlagsSerial)
        return;
    testFlagsSerial = serial;
    if (tfWatchdog)
        tfWatchdog->stop();
    isFormatting.exchange(false);
    isWifiTesting.exchange(false);
}

void FrmZendrel::printTestLogQueued(const QString &serial, int level, const QString &text)
{
    QMetaObject::invokeMethod(this, "slot_printTestLog", Qt::QueuedConnection, Q_ARG(QString, serial),
                              Q_ARG(int, level), Q_ARG(QString, text));
}
