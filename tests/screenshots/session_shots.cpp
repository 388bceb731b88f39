// The main window during a session: no camera on the network, a
// two-channel camera's live video with its small picture, the pictures
// swapped, and the preview in full screen.
#include "shots.h"

#include "AppParts.h"
#include "FrmPreview.h"
#include "FrmZendrel.h"
#include "IPCHelper.h"
#include "LiveVideoWidget.h"
#include "QUIHelper.h"
#include "camera.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <cstdio>

namespace {

bool waitFor(const std::function<bool()> &pred, int ms, const char *what)
{
    if (QTest::qWaitFor(pred, ms))
        return true;
    std::fprintf(stderr, "timed out waiting for %s\n", what);
    return false;
}

QList<LiveVideoWidget *> videoWidgets(FrmZendrel &w)
{
    FrmPreview *preview = w.findChild<FrmPreview *>();
    return preview ? preview->findChildren<LiveVideoWidget *>() : QList<LiveVideoWidget *>();
}

} // namespace

bool sessionShots(const QString &dir)
{
    AppConfig::resetToStartValues();
    AppConfig::DevUserName = QStringLiteral("admin");
    AppConfig::DevPassword = QStringLiteral("camera-pass");
    AppConfig::EnableAutoPreview = true;
    QUIHelper::setMessageBoxTestMode(true, 0x10000);
    AppParts parts = appParts();
    parts.openUpdater = nullptr;
    for (AppStopStep &step : parts.stopSteps)
        if (step.what == QLatin1String("self-updater"))
            step.stop = [](int) { return true; };
    parts.startWorkers();
    bool ok = true;
    {
        FrmZendrel w;
        // Full screen as the program shows it (Xvfb has no window manager to do it).
        w.setGeometry(QGuiApplication::primaryScreen()->geometry());
        w.showFullScreen();
        // The preview is a window of its own over the main one; a window
        // manager keeps it above, here it is raised for each scene.
        FrmPreview *preview = w.findChild<FrmPreview *>();
        auto *execute = w.findChild<QPushButton *>(QStringLiteral("btnExecute"));
        execute->click();
        ok = waitFor([&] { return w.isEnabled(); }, 8000, "the end of the busy state") && ok;
        saveShot(preview, dir, QStringLiteral("session-no-device"));
        execute->click();

        ipctest::CameraSetup s;
        s.address = "127.0.0.91";
        s.serial = "SHOT-CAM-1";
        s.runTime = 3600;
        s.password = "camera-pass";
        s.recordJson = ",\"ChannelNum\":2,\"StreamCount\":4,\"StreamNumPerChannel\":2";
        ipctest::Camera camera(s);
        ok = camera.ready() && ok;
        ok = waitFor([&] { return IPCHelper::getDevice(QStringLiteral("SHOT-CAM-1")) &&
                                  IPCHelper::getDeviceConnectStatus(IPCHelper::getDevice(QStringLiteral("SHOT-CAM-1"))) ==
                                      KCS_CONNECTED; },
                     20000, "the camera") && ok;
        execute->click();
        ok = waitFor([&] { return w.isEnabled(); }, 8000, "the end of the busy state") && ok;
        ok = waitFor(
                 [&] {
                     const auto ws = videoWidgets(w);
                     return ws.size() == 2 && ws[0]->pictureCount() > 25 && ws[1]->pictureCount() > 25;
                 },
                 20000, "pictures") &&
             ok;
        saveShot(preview, dir, QStringLiteral("session-live-video"));
        const auto ws = videoWidgets(w);
        if (ws.size() == 2) {
            QTest::mouseDClick(ws[1], Qt::LeftButton, Qt::NoModifier, ws[1]->rect().center());
            QTest::qWait(300);
            saveShot(preview, dir, QStringLiteral("session-pictures-swapped"));
            QTest::mouseDClick(ws[1], Qt::LeftButton, Qt::NoModifier, ws[1]->rect().center());
            ok = waitFor([&] { return preview->isFullScreen(); }, 3000, "full screen") && ok;
            preview->setGeometry(QGuiApplication::primaryScreen()->geometry()); // the window manager's part
            QTest::qWait(500);
            saveShot(preview, dir, QStringLiteral("preview-full-screen"));
            preview->showNormal();
        }
        execute->click();
    }
    for (const AppStopStep &step : parts.stopSteps)
        step.stop(20000);
    AppConfig::resetToStartValues();
    return ok;
}
