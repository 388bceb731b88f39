#pragma once
// Builds the main window offscreen over the program's real hubs and workers,
// with a recording object in place of the update service.
#include "AppParts.h"
#include "FrmZendrel.h"
#include "window_env.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

// Stands in for the update service: records what is asked of it by name.
class RecordingUpdateService : public QObject
{
    Q_OBJECT
public:
    QStringList calls;
    Q_INVOKABLE void queryLastestVersion() { calls << QStringLiteral("queryLastestVersion"); }
    Q_INVOKABLE void queryLastestVersion(bool active)
    {
        calls << QStringLiteral("queryLastestVersion(%1)").arg(active ? 1 : 0);
    }
    Q_INVOKABLE void startAutoCheck() { calls << QStringLiteral("startAutoCheck"); }
    Q_INVOKABLE void stopAutoCheck() { calls << QStringLiteral("stopAutoCheck"); }
    Q_INVOKABLE void startUpgrade() { calls << QStringLiteral("startUpgrade"); }
    Q_INVOKABLE void stopUpgrade() { calls << QStringLiteral("stopUpgrade"); }
    Q_INVOKABLE bool install()
    {
        calls << QStringLiteral("install");
        return installResult;
    }
    int count(const QString &call) const { return calls.count(call); }
    bool installResult = true;

signals:
    void sig_lastestVersionNotify(QString version, bool active);
    void sig_downloadProgress(double dltotal, double dlnow);
    void sig_abortUpgrade();
};

class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The program's workers, as the program starts them (the updater excepted).
    void startStation();
    bool stopStation(int waitMs = 20000);
    // A new window; the previous one is deleted first.
    FrmZendrel *makeWindow();
    void destroyWindow();

    // Runs the GUI thread's events until pred holds or ms have passed.
    static bool waitUntil(const std::function<bool()> &pred, int ms = 10000);

    template <typename T>
    T *child(const char *name) const
    {
        T *c = window->findChild<T *>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    RecordingUpdateService updates;
    std::unique_ptr<FrmZendrel> window;
    AppParts parts;
    bool started = false;
};

// The window's private state, for tests.
struct FrmZendrelProbe
{
    static std::atomic<bool> &uiEnabled(FrmZendrel &w) { return w.uiEnabled; }
    static std::atomic<bool> &isRunning(FrmZendrel &w) { return w.isRunning; }
    static std::atomic<bool> &isFormatting(FrmZendrel &w) { return w.isFormatting; }
    static std::atomic<bool> &isWifiTesting(FrmZendrel &w) { return w.isWifiTesting; }
    static int &primaryIndex(FrmZendrel &w) { return w.primaryIndex; }
    static int &devType(FrmZendrel &w) { return w.devType; }
    static FrmPreview *preview(FrmZendrel &w) { return w.preview; }
    static PrinterDialog *printerDialog(FrmZendrel &w) { return w.printerDialog; }
    static QTimer *testTimer(FrmZendrel &w) { return w.testTimer; }
    static QTimer *autoTestTimer(FrmZendrel &w) { return w.autoTestTimer; }
    static QSharedPointer<QTimer> tfWatchdog(FrmZendrel &w) { return w.tfWatchdog; }
    static QSharedPointer<KNetDevice> &currentDevice(FrmZendrel &w) { return w.currentDevice; }
    static QVector<QPushButton *> &primaryButtons(FrmZendrel &w) { return w.primaryButtons; }
    static QVector<QPushButton *> &manualButtons(FrmZendrel &w) { return w.manualButtons; }
    static QString logSerial(FrmZendrel &w) { return w.logSerial; }
    static QVector<QPair<int, QString>> logRows(FrmZendrel &w) { return w.logRows; }
    static int logHistorySize(FrmZendrel &w) { return w.logHistory.size(); }
    static QVector<QPair<QString, QVector<QPair<int, QString>>>> logHistory(FrmZendrel &w) { return w.logHistory; }
    static LogindWatcher *logind(FrmZendrel &w) { return w.logind; }
    static void showAboutDialog(FrmZendrel &w) { w.showAboutDialog(); }
    static void npcapStartupException(FrmZendrel &w) { w.onNpcapStartupException(); }
};
