// The program's parts as far as they are built: the workers are empty
// threads and the window is a placeholder; each is replaced here when its
// real one is built. The self-updater is the real one.
#include "AppParts.h"
#include "ToolOTA.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QThread>
#include <QThreadPool>

namespace {

// A thread with an event loop and no work yet.
struct EmptyWorker
{
    QThread thread;
    EmptyWorker(const char *name) { thread.setObjectName(QLatin1String(name)); }
    bool stop(int waitMs)
    {
        thread.quit();
        return thread.wait(waitMs);
    }
};

struct Workers
{
    EmptyWorker sdk{"sdk"};
    EmptyWorker search{"search"};
    EmptyWorker setup{"setup"};
    QThreadPool pool; // connection commands and package imports
};

Workers &workers()
{
    // Never deleted: a thread that did not stop must not be destroyed.
    static Workers *w = new Workers;
    return *w;
}

} // namespace

AppParts appParts()
{
    AppParts parts;
    parts.startWorkers = [] {
        workers().sdk.thread.start();
        workers().search.thread.start();
        workers().setup.thread.start();
    };
    parts.stopSteps = {
        {QStringLiteral("search thread"), [](int ms) { return workers().search.stop(ms); }, false},
        {QStringLiteral("set-up thread"), [](int ms) { return workers().setup.stop(ms); }, false},
        {QStringLiteral("connection pool and import threads"),
         [](int ms) { return workers().pool.waitForDone(ms); }, false},
        {QStringLiteral("SDK thread"), [](int ms) { return workers().sdk.stop(ms); }, true},
        {QStringLiteral("self-updater"), [](int) {
             ToolOTA::Instance()->close();
             return true;
         }, false},
    };
    parts.openUpdater = [](const QString &app, const QString &arch, bool autoCheck, int firstMs, int periodMs) {
        ToolOTA::Instance()->open(app, arch, autoCheck, firstMs, periodMs);
    };
    parts.createWindow = [] {
        auto label = std::make_unique<QLabel>(
            QObject::tr("Zendrel test station: the device library is being built; no window yet."));
        label->setAlignment(Qt::AlignCenter);
        return std::unique_ptr<QWidget>(std::move(label));
    };
    parts.restart = [] { return QProcess::startDetached(QCoreApplication::applicationFilePath(), {}); };
    return parts;
}
