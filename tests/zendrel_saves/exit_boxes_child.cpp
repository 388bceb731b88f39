// The program with its own main window, workers and message boxes, driven as
// an operator drives it, run as a child process by the tests of the boxes of
// its end. Every box is really built and shown: a timer finds each one and
// answers it with OK (the question's Yes), writing "<title>: <text> (parent
// <the class of the box's parent, or none>)" to "boxes" beside the
// program (its lines joined by " | "); with ZD_SHOT_DIR set it first saves the screen (the box alone
// where the platform has no screen to grab) there as box-<n>.png.
// SPINE_MODE is "<dialog> <end>":
//   dialog  settings-cancel / settings-esc: the gear opens the settings
//           dialog, which its Cancel / the Esc key closes; login: the device
//           login button opens its dialog, which its Cancel closes. Each line
//           "closed <dialog class>" goes to "dialogs" beside the program.
//   end     close: the window's close button; language: the other language
//           chosen in the menu.
// A restart request writes "restarted" beside the program.
#include "AppMain.h"
#include "AppParts.h"
#include "QUIHelper.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

void appendBeside(const char *name, const QByteArray &line)
{
    QFile f(QUIHelper::appPath() + QLatin1Char('/') + QLatin1String(name));
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(line + '\n');
}

QPushButton *button(QWidget *w, const char *name)
{
    auto *b = w->findChild<QPushButton *>(QLatin1String(name));
    if (!b)
        qFatal("no %s", name);
    return b;
}

void saveShot(QWidget *box, int n)
{
    const QString dir = qEnvironmentVariable("ZD_SHOT_DIR");
    if (dir.isEmpty() || !QTest::qWaitForWindowExposed(box, 30000))
        return;
    QTest::qWait(100); // the box's first paint reaches the screen
    QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0);
    if (shot.isNull())
        shot = box->grab();
    QDir().mkpath(dir);
    shot.save(QStringLiteral("%1/box-%2.png").arg(dir).arg(n));
}

void answerBox(QWidget *box)
{
    static int shown = 0;
    const QWidget *parent = box->parentWidget();
    const auto *label = box->findChild<QLabel *>(QStringLiteral("labInfo"));
    const QString text = label ? label->text().replace(QLatin1Char('\n'), QStringLiteral(" | ")) : QString();
    const QLatin1String parentClass(parent ? parent->metaObject()->className() : "none");
    appendBeside("boxes", QStringLiteral("%1: %2 (parent %3)").arg(box->windowTitle(), text, parentClass).toUtf8());
    saveShot(box, ++shown);
    button(box, "btnOk")->click();
}

// The dialog in its frame, closed as the mode says.
void closeDialog(QWidget *frame, QWidget *dialog, const QByteArray &how)
{
    appendBeside("dialogs", QByteArray("closed ") + dialog->metaObject()->className());
    if (how != "settings-esc") {
        button(dialog, "btnCancel")->click();
        return;
    }
    // The key goes where the operator's would: to the focus in the frame.
    QWidget *focus = QApplication::focusWidget();
    QTest::keyClick(focus && frame->isAncestorOf(focus) ? focus : dialog, Qt::Key_Escape);
}

// Answers whatever modal window is up; runs in every dialog's loop.
void answerModal(const QByteArray &dialogMode)
{
    // A screenshot waits in a loop of its own, where this runs again.
    static bool answering = false;
    QWidget *modal = QApplication::activeModalWidget();
    if (answering || !modal || !modal->isVisible())
        return;
    answering = true;
    const auto done = qScopeGuard([] { answering = false; });
    if (modal->objectName() == QLatin1String("QUIMessageBox")) {
        answerBox(modal);
        return;
    }
    for (const char *cls : {"FrmSysSettings", "FrmDevLogin"})
        for (QWidget *dialog : modal->findChildren<QWidget *>())
            if (dialog->inherits(cls) && dialog->isVisible()) {
                closeDialog(modal, dialog, dialogMode);
                return;
            }
}

void startAnswering()
{
    if (!qEnvironmentVariableIsEmpty("TORVIK_MSGBOX_TEST"))
        return;
    const QByteArray dialogMode = qgetenv("SPINE_MODE").split(' ').value(0);
    // Owned by the application: it answers until the very end, after the window.
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [dialogMode] { answerModal(dialogMode); });
    timer->start(20);
}

// The operator's steps, once the window's loop runs.
void operate(QWidget *window, const QByteArray &mode)
{
    const QList<QByteArray> words = mode.split(' ');
    const QByteArray dialog = words.value(0);
    button(window, dialog == "login" ? "btnDevLogin" : "btnMenuSettings")->click();
    if (words.value(1) == "language") {
        // The language not in force, as the menu offers it.
        for (QAction *action : window->findChildren<QAction *>())
            if (action->isCheckable() && !action->isChecked() &&
                (action->text() == QStringLiteral("English") || action->text() == QStringLiteral("中文"))) {
                action->trigger();
                return;
            }
        qFatal("no language to switch to");
    }
    button(window, "btnMenuClose")->click();
}

} // namespace

// Before the program's first box, which comes before its window.
Q_COREAPP_STARTUP_FUNCTION(startAnswering)

int main(int argc, char **argv)
{
    const QByteArray mode = qgetenv("SPINE_MODE");
    AppParts parts = appParts();
    auto createWindow = parts.createWindow;
    parts.createWindow = [createWindow, mode] {
        std::unique_ptr<QWidget> w = createWindow();
        QWidget *window = w.get();
        QTimer::singleShot(0, window, [window, mode] { operate(window, mode); });
        return w;
    };
    parts.restart = [] {
        appendBeside("restarted", "yes");
        return true;
    };
    return appMain(argc, argv, parts);
}
