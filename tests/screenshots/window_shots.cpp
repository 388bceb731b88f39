// The main window full screen with a test log of two cameras, and each small
// dialog in its frame over it, as the window opens them.
#include "shots.h"

#include "AppConfig.h"
#include "FrmAbout.h"
#include "FrmClass.h"
#include "FrmZendrel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QTimer>

#include <functional>

namespace {

// Shows `frame` modally over the window, saves it and closes it.
template <typename T>
void frameShot(FrmClass<T> &frame, const QString &dir, const QString &name)
{
    QTimer::singleShot(0, &frame, [&] {
        saveShot(&frame, dir, name);
        frame.reject();
    });
    frame.exec();
}

// Runs `open`, which shows a modal frame; saves the frame and rejects it.
void openerShot(QWidget &window, const QString &dir, const QString &name, const std::function<void()> &open)
{
    QTimer::singleShot(0, &window, [&dir, name] {
        QWidget *frame = QApplication::activeModalWidget();
        if (!frame)
            return;
        saveShot(frame, dir, name);
        QMetaObject::invokeMethod(frame, "reject");
    });
    open();
}

QString windowText(const char *text)
{
    return QCoreApplication::translate("FrmZendrel", text);
}

} // namespace

void windowShots(const QString &dir, bool english)
{
    AppConfig::resetToStartValues();
    AppConfig::Language = english ? 1 : 0;
    AppConfig::AppVersion = QStringLiteral("V2.0.0.60");
    AppConfig::DevUserName = QStringLiteral("admin");
    AppConfig::DevPassword = QStringLiteral("camera-pass");
    AppConfig::ConfigFile = QStringLiteral("/opt/packages/config_IPC-T31.bin");
    AppConfig::EnableImportConfig = true;
    FrmZendrel window;
    window.showFullScreen();
    // Xvfb has no window manager to honour full screen; do what it would.
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    // Two cameras' results as the workers word them: the earlier block above,
    // the current one last.
    const struct { const char *serial; int level; const char *context; const char *text; } rows[] = {
        {"ZD2401000117", 0, "QObject", "Version OK"},
        {"ZD2401000117", 0, "QObject", "Please Confirm The IRCut Night Test"},
        {"ZD2401000117", 1, "FrmZendrel", "The number of viewers exceeds the maximum limit"},
        {"ZD2401000118", 0, "QObject", "Sync Time Success"},
        {"ZD2401000118", 1, "QObject", "No TF Card Detected"},
        {"ZD2401000118", 2, "QObject", "Factory Reset Failed"},
    };
    for (const auto &r : rows)
        window.slot_printTestLog(QLatin1String(r.serial), r.level, QCoreApplication::translate(r.context, r.text));
    saveShot(&window, dir, QStringLiteral("main-window"));

    {
        FrmClass<FrmAbout> frame(&window);
        QUIWidgetData data;
        data.title = windowText("About");
        frame.setWidgetData(data);
        frameShot(frame, dir, QStringLiteral("dialog-about"));
    }
    // The window's own openers.
    openerShot(window, dir, QStringLiteral("dialog-device-login"), [&] { window.on_btnDevLogin_clicked(); });
    openerShot(window, dir, QStringLiteral("dialog-mismatch"), [&] { window.onMismatchFwToolVersion(); });
    AppConfig::resetToStartValues();
}
