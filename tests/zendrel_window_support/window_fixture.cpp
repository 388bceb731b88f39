/*
 * Runs each test over freshly started workers, with message boxes in test mode and a recorder as
 * the update service. TearDown() goes backwards: the window goes first, then the workers stop,
 * then the recorder is detached.
 */
#include "window_fixture.h"

#include "AppConfig.h"
#include "QUIHelper.h"
#include "UpdateService.h"
#include "ipc_test_support.h"

#include <QApplication>

void WindowTest::SetUp()
{
    ASSERT_TRUE(wintest::environmentProblem().isEmpty()) << wintest::environmentProblem().toStdString();
    AppConfig::resetToStartValues();
    AppConfig::readLogins();
    AppConfig::AppVersion = QStringLiteral("V2.0.0.60");
    QUIHelper::setMessageBoxTestMode(true, 0x10000 /* No */);
    setUpdateService(&updates);
    startStation();
}

void WindowTest::TearDown()
{
    destroyWindow();
    EXPECT_TRUE(stopStation());
    setUpdateService(nullptr);
    QUIHelper::setMessageBoxTestMode(false, 0);
}

void WindowTest::startStation()
{
    parts = appParts();
    parts.openUpdater = nullptr;
    for (AppStopStep &step : parts.stopSteps)
        if (step.what == QLatin1String("self-updater"))
            step.stop = [](int) { return true; };
    parts.startWorkers();
    started = true;
}

bool WindowTest::stopStation(int waitMs)
{
    if (!started)
        return true;
    // Cleared before the steps run, so a second call returns true without repeating them.
    started = false;
    // Each step is called before ok is tested, so one failure doesn't skip the later steps.
    bool ok = true;
    for (const AppStopStep &step : parts.stopSteps)
        ok = step.stop(waitMs) && ok;
    return ok;
}

FrmZendrel *WindowTest::makeWindow()
{
    // Without this, make_unique would build the new window while the old one still lived.
    destroyWindow();
    window = std::make_unique<FrmZendrel>();
    return window.get();
}

void WindowTest::destroyWindow()
{
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool WindowTest::waitUntil(const std::function<bool()> &pred, int ms)
{
    return ipctest::waitUntil(pred, ms);
}
