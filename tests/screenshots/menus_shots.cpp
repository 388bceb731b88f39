// The title bar's menu open on its language list, the question that offers a
// newer version, and the download dialog during a rate-limited download.
#include "shots.h"

#include "AppConfig.h"
#include "FrmUpgrade.h"
#include "FrmZendrel.h"
#include "ToolOTA.h"
#include "UpdateService.h"
#include "update_peer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

// Runs `scene` once a visible top-level widget named `objectName` is there
// (inside the modal loop that shows it).
void whenShown(const char *objectName, const std::function<void(QWidget *)> &scene)
{
    // The timer has no parent and deletes itself once the widget is found. Until then it keeps
    // looking, and it holds the bare objectName pointer, so pass a string literal.
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, objectName, scene] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == QLatin1String(objectName)) {
                // Stopped before the scene runs: a scene may process events, and another tick
                // would then run it twice. The return after it matters too, since the scene may
                // have closed the widget.
                poll->stop();
                poll->deleteLater();
                scene(w);
                return;
            }
    });
    poll->start(20);
}

void menuShot(FrmZendrel &window, const QString &dir)
{
    auto *button = window.findChild<QPushButton *>(QStringLiteral("btnMenuMore"));
    QMenu *more = button->menu();
    QAction *languageItem = more->actions().value(0);
    // popup() returns at once, where exec() would block until the menu closes. The offset lines up
    // the right edges: a button 40 wide with a menu 160 wide gives x = -120.
    more->popup(button->mapToGlobal(QPoint(button->width() - more->sizeHint().width(), button->height())));
    more->setActiveAction(languageItem);
    QMenu *languages = languageItem->menu();
    // Opens to the left of the first menu, its right edge at that menu's left edge.
    languages->popup(more->geometry().topLeft() - QPoint(languages->sizeHint().width(), 0));
    QTest::qWait(200);
    saveShot(&window, dir, QStringLiteral("menu-language"));
    languages->hide();
    more->hide();
}

void questionShot(FrmZendrel &window, const QString &dir)
{
    // Set up before the slot is called, because the question runs its own event loop inside that
    // call. The click on btnCancel ends the loop and lets the call return.
    whenShown("QUIMessageBox", [&](QWidget *box) {
        saveShot(box, dir, QStringLiteral("update-question"));
        box->findChild<QPushButton *>(QStringLiteral("btnCancel"))->click();
    });
    AppConfig::AppVersion = QStringLiteral("V2.0.0.60");
    QMetaObject::invokeMethod(&window, "slot_receiveLastestVersion", Q_ARG(QString, QStringLiteral("V2.1.0.0")),
                              Q_ARG(bool, true));
}

void downloadShot(const QString &dir)
{
    UpdatePeer peer;
    const QString problem = peer.start(60000);
    if (!problem.isEmpty() || !peer.announce("V2.1.0.0") || !peer.putInstaller("V2.1.0.0", 3 << 20)) {
        std::fprintf(stderr, "no update server: %s\n", qPrintable(problem));
        return;
    }
    ToolOTA tool;
    tool.open(UpdatePeer::kApp, UpdatePeer::kArch, false, 60000, 60000);
    setUpdateService(&tool);
    {
        // The inner block destroys the dialog while the service is still set and tool still
        // exists. Only then is the service cleared, before tool itself goes.
        FrmUpgrade dialog(nullptr);
        auto *bar = dialog.findChild<QProgressBar *>(QStringLiteral("progressBar"));
        auto *poll = new QTimer(&dialog);
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            // Waits until the bar has visibly moved, so that the picture shows a download under
            // way.
            if (bar->value() < 20)
                return;
            poll->stop();
            saveShot(&dialog, dir, QStringLiteral("update-download"));
            // Ends exec() below, so the function does not wait for the whole download.
            dialog.close();
        });
        poll->start(50);
        dialog.exec();
    }
    setUpdateService(nullptr);
}

} // namespace

void menusShots(const QString &dir)
{
    AppConfig::resetToStartValues();
    // The run's catalogue tells the language in force.
    const bool chinese = QCoreApplication::translate("FrmZendrel", "Language") != QLatin1String("Language");
    AppConfig::Language = chinese ? 0 : 1;
    AppConfig::AppVersion = QStringLiteral("V2.0.0.60");
    {
        // The block closes the main window before the download dialog is shown.
        FrmZendrel window;
        window.showFullScreen();
        window.setGeometry(QGuiApplication::primaryScreen()->geometry());
        menuShot(window, dir);
        questionShot(window, dir);
    }
    downloadShot(dir);
    // AppConfig is global, so the values set here would otherwise carry over into whatever runs
    // next.
    AppConfig::resetToStartValues();
}
