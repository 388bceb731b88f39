// The program's parts: the SDK thread, the search worker, the command
// workers, the self-updater and the main window.
#include "AppParts.h"

#include "AppEvent.h"
#include "FrmZendrel.h"
#include "IPCDaemonWorker.h"
#include "IPCEvent.h"
#include "IPCHelper.h"
#include "IPCSearchWorker.h"
#include "IPCUpgradeWorker.h"
#include "IPCWorker.h"
#include "NetSDKWorker.h"
#include "ToolOTA.h"

#include <QCoreApplication>
#include <QProcess>

namespace {

// The connection commands and the package imports must be done before the
// SDK goes; then no camera object of the program is left to use it.
bool finishCommands(int waitMs)
{
    IPCDaemonWorker *daemon = IPCDaemonWorker::Instance();
    if (!daemon->waitForDone(waitMs) || !IPCUpgradeWorker::waitForImports(waitMs))
        return false;
    daemon->releaseParkedNow();
    daemon->letGoNow(IPCHelper::clear());
    return true;
}

} // namespace

AppParts appParts()
{
    AppParts parts;
    parts.startWorkers = [] {
        // The hubs belong to the GUI thread; workers emit on them from their own.
        IPCEvent::Instance();
        AppEvent::Instance();
        NetSDKWorker::Instance()->start();
        IPCSearchWorker::Instance()->start();
        IPCWorker::Instance()->start();
    };
    parts.stopSteps = {
        {QStringLiteral("search thread"), [](int ms) { return IPCSearchWorker::Instance()->stop(ms); }, false},
        {QStringLiteral("set-up thread"), [](int ms) { return IPCWorker::Instance()->stop(ms); }, false},
        {QStringLiteral("connection pool and import threads"), finishCommands, false},
        {QStringLiteral("SDK thread"), [](int ms) { return NetSDKWorker::Instance()->stop(ms); }, true},
        {QStringLiteral("self-updater"), [](int) {
             ToolOTA::Instance()->close();
             return true;
         }, false},
    };
    parts.openUpdater = [](const QString &app, const QString &arch, bool autoCheck, int firstMs, int periodMs) {
        ToolOTA::Instance()->open(app, arch, autoCheck, firstMs, periodMs);
    };
    parts.createWindow = [] { return std::unique_ptr<QWidget>(std::make_unique<FrmZendrel>()); };
    parts.restart = [] { return QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };
    return parts;
}
