// The main window full screen with a test log of two cameras, and each small
// dialog in its frame over it, as the window opens them.
#include "shots.h"

#include "AppConfig.h"
#include "FrmAbout.h"
#include "FrmClass.h"
#include "FrmDevLogin.h"
#include "FrmZendrel.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QTimer>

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

QString windowText(const char *text)
{
    return QCoreApplication::translate("FrmZendrel", text);
}

} // namespace

void windowShots(const QString &dir)
{
    AppConfig::resetToStartValues();
    AppConfig::AppVersion = QStringLiteral("V2.0.0.60");
    AppConfig::DevUserName = QStringLiteral("admin");
    AppConfig::DevPassword = QStringLiteral("camera-pass");
    AppConfig::ConfigFile = QStringLiteral("/opt/packages/config_IPC-T31.bin");
    AppConfig::EnableImportConfig = true;
    FrmZendrel window;
    window.showFullScreen();
    // Xvfb has no window manager to honour full screen; do what it would.
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    // Two cameras' results: the earlier block above, the current one last.
    const struct { const char *serial; int level; const char *text; } rows[] = {
        {"ZD2401000117", 0, "Software Version: V5.2.1.20240110"},
        {"ZD2401000117", 0, "Please Confirm The IRCut Night Test"},
        {"ZD2401000117", 1, "The number of viewers exceeds the maximum limit"},
        {"ZD2401000118", 0, "Sync Time Success"},
        {"ZD2401000118", 1, "SD card not inserted"},
        {"ZD2401000118", 2, "Factory Reset Failed"},
    };
    for (const auto &r : rows)
        window.slot_printTestLog(QLatin1String(r.serial), r.level, QLatin1String(r.text));
    saveShot(&window, dir, QStringLiteral("main-window"));

    {
        FrmClass<FrmAbout> frame(&window);
        QUIWidgetData data;
        data.title = windowText("About");
        frame.setWidgetData(data);
        frameShot(frame, dir, QStringLiteral("dialog-about"));
    }
    {
        FrmClass<FrmDevLogin> frame(&window);
        QUIWidgetData data;
        data.title = QCoreApplication::translate("FrmZendrelClass", "Device Login");
        frame.setWidgetData(data);
        frameShot(frame, dir, QStringLiteral("dialog-device-login"));
    }
    // The window's own opener: the notice comes once per run.
    QTimer::singleShot(0, &window, [&] {
        QWidget *frame = QApplication::activeModalWidget();
        if (!frame)
            return;
        saveShot(frame, dir, QStringLiteral("dialog-mismatch"));
        QMetaObject::invokeMethod(frame, "reject");
    });
    window.onMismatchFwToolVersion();
    AppConfig::resetToStartValues();
}
