#pragma once
// The long-lived parts that AppInit starts and stops, the window main() shows
// and the way the program starts itself again. appParts() gives the program's
// own; tests give stand-ins.
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class QWidget;

struct AppStopStep
{
    QString what;                         // named in the log when it does not end
    std::function<bool(int waitMs)> stop; // waits at most waitMs; true once it has ended
    bool releasesSdk = false;             // skipped when an earlier step did not end
};

struct AppParts
{
    // The SDK thread, the search thread and the command workers, in this order.
    std::function<void()> startWorkers;
    // In stop order: search, set-up, connection pool and imports, SDK, updater.
    QVector<AppStopStep> stopSteps;
    // The self-updater: application name, architecture, automatic checks,
    // first check and period in ms. It reports nothing back.
    std::function<void(const QString &, const QString &, bool, int, int)> openUpdater;
    std::function<std::unique_ptr<QWidget>()> createWindow;
    // Starts the program again; called after the single-instance lock is free.
    std::function<bool()> restart;
};

AppParts appParts();
