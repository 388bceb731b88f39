// Starting and stopping the long-lived parts.
#include "AppInit.h"

#include "AppConfig.h"
#include "Logger.h"
#include "zd_log_latch.h"

#include <QCoreApplication>
#include <QStringList>

LOGGING_CATEGORY("main")

namespace {
const QString kAppName = QStringLiteral("Zendrel");
const QString kArch = QStringLiteral("x64");
const int kFirstCheckMs = 120000;
const int kCheckPeriodMs = 43200000;
} // namespace

void AppInit::start()
{
    if (m_parts.startWorkers)
        m_parts.startWorkers();
    AppConfig::AppVersion = QStringLiteral("V%1").arg(QCoreApplication::applicationVersion());
    if (m_parts.openUpdater)
        m_parts.openUpdater(kAppName, kArch, AppConfig::AutoCheckUpgrade != 0, kFirstCheckMs, kCheckPeriodMs);
}

void AppInit::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    // The SDK goes last among the workers: they hold its devices. A part that
    // does not end in time is left running, and so is the SDK it may use.
    QStringList running;
    for (const AppStopStep &step : m_parts.stopSteps) {
        if (step.releasesSdk && !running.isEmpty()) {
            LOG_WARNING().noquote() << "(apiit) device SDK not released:" << running.join(QStringLiteral(", "))
                                    << "still running";
            continue;
        }
        if (step.stop && !step.stop(StopWaitMs)) {
            LOG_WARNING().noquote() << "(apiit)" << step.what << "still running after" << StopWaitMs / 1000
                                    << "s; left to end with the process";
            running << step.what;
        }
    }
    m_partsLeftRunning = !running.isEmpty();
    // The program ends before the periods of lines left out do; with the SDK
    // released this counts only the station's own.
    zd_log_latch_count_now();
}
