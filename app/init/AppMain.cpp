#include "AppMain.h"

#include "AppEndSignals.h"
#include "AppExitEnd.h"
#include "AppGuard.h"
#include "AppInit.h"
#include "AppSettingsNotice.h"
#include "QUIHelper.h"

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

namespace {

// As the window's close button: every window closes, a dialog's own loop
// with it; the loop then ends even if a window refused.
void endAsClosed()
{
    QApplication::closeAllWindows();
    QCoreApplication::exit(0);
}

// A signal's end (a shutdown, a logout, Ctrl+C): as the close, but no
// settings box waits for a click, so the files after a refused one are written
// before an init system's kill.
void endOnSignal()
{
    endSettingsBoxes();
    endAsClosed();
}

} // namespace

int appMain(int argc, char **argv, const AppParts &parts)
{
    // Armed once the instance lock is held: an exit() by the toolkit (its
    // display gone) ends the station as a signal does, then the process at
    // once; after the station's own end, the process only. Made before the
    // application object, it is there through the object's teardown.
    AppExitEnd exitEnd;
    QUIHelper::initMain(true, false, true);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENDREL_VERSION));
    AppInit *appInit = AppInit::Instance();
    appInit->setParts(parts);
    appInit->init();

    int code = 0;
    AppGuard guard;
    // Lives until the settings are written: a signal during the exit is held.
    std::unique_ptr<AppEndSignals> endSignals;
    const AppGuard::Result guarded = guard.take();
    if (guarded == AppGuard::First) {
        appInit->takeOverSettings();
        endSignals = std::make_unique<AppEndSignals>(endOnSignal);
        exitEnd.arm({
            endOnSignal,
            [appInit] { appInit->stop(); },
            [appInit] { appInit->deinit(AppInit::SettingsAtEnd::Write); },
            [&guard] { guard.release(); },
        });
        // The station starts anyway: its cameras then fail their login with the reason.
        appInit->reportMissingValues();
        appInit->start();
        QObject::connect(&app, &QCoreApplication::aboutToQuit, appInit, &AppInit::stop, Qt::UniqueConnection);
        std::unique_ptr<QWidget> window = parts.createWindow();
        app.installEventFilter(window.get());
        window->showFullScreen();
        // A signal handled in a box before the loop ran ends the loop as well.
        if (endSignals->received())
            QMetaObject::invokeMethod(&app, endAsClosed, Qt::QueuedConnection);
        code = app.exec();
    } else if (guarded == AppGuard::AlreadyRunning) {
        QUIHelper::showMessageBoxWarning(QObject::tr("Alert"), QObject::tr("Zendrel already started!"), 0, true);
    } else {
        // Unguarded, a second station could drive the same cameras.
        QUIHelper::showMessageBoxError(
            QObject::tr("Alert"),
            QObject::tr("Zendrel does not start: it cannot take its instance lock (%1).").arg(guard.error()), 0, true);
    }

    appInit->deinit(guarded == AppGuard::First ? AppInit::SettingsAtEnd::Write : AppInit::SettingsAtEnd::Leave);
    guard.release();
    exitEnd.ownEndDone();
    if (code == RestartCode && parts.restart)
        parts.restart();
    if (appInit->mustEndHard()) {
        // A worker still runs: destructors would wait for it or pull its objects away.
        fflush(nullptr);
        _exit(0);
    }
    return 0;
}
