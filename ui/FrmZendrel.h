#pragma once
// The station's main window. Its code is split by area: the shell and wiring
// (FrmZendrel.cpp), the dialog openers, the test log, the menus, the device
// session, the test engine, the primary test panel and the manual controls,
// each in a FrmZendrel<Area>.cpp of its own. Everything runs on the GUI thread.
#include "AppConfig.h"
#include "KNetDevice.h"

#include <QAction>
#include <QMenu>
#include <QPair>
#include <QPushButton>
#include <QSharedPointer>
#include <QShortcut>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>
#include <atomic>

namespace Ui {
class FrmZendrelClass;
}

class FrmPreview;
struct LabelInfo;
class LogindWatcher;
class PrinterDialog;
class QKeyEvent;
class QTableWidgetItem;

class FrmZendrel : public QWidget
{
    Q_OBJECT
    // Tests read and set the window's state through it.
    friend struct FrmZendrelProbe;

public:
    explicit FrmZendrel(QWidget *parent = nullptr);
    ~FrmZendrel() override;

    // The busy state: input off, title-bar icons greyed, the loading
    // animation over the preview. enableUi() ends it.
    void showBusy();
    void enableUi();
    void setTitleBarEnabled(bool enabled);
    // Stops the SD-format watchdog, clears the formatting and Wi-Fi flags and
    // the keyboard selection, and unchecks every test button.
    void resetTestButtons();
    // IPv4 addresses of the interfaces that are up and have a hardware address.
    static QStringList localIPv4Addresses();

    // The test log (one block per camera, 20 earlier blocks kept).
    void clearTestLog();
    QString channelStatusText(KChannelStatus status) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool nativeEvent(const QByteArray &eventType, void *message, long *result) override;

    // The 59 slots, in this order: code and tests find them by name and index.
public slots:
    void initForm();
    void initWidgets();
    void initMenus();
    void initSignalSlots();
    void initOthers();

    void on_btnMenuClose_clicked();
    void on_btnMenuMin_clicked();
    void on_btnMenuSettings_clicked();
    void on_btnMenuPrinter_clicked();

    void on_btnExecute_clicked();
    void on_btnSearch_clicked();
    void on_btnDevLogin_clicked();

    void on_btnSyncTime_clicked();
    void on_btnFormatTFCard_clicked();
    void on_btnFactoryReset_clicked();
    void on_btnPrint_clicked();

    void on_btnPtzUp_pressed();
    void on_btnPtzUp_released();
    void on_btnPtzDown_pressed();
    void on_btnPtzDown_released();
    void on_btnPtzLeft_pressed();
    void on_btnPtzLeft_released();
    void on_btnPtzRight_pressed();
    void on_btnPtzRight_released();
    void on_btnPtzReset_clicked();
    void on_btnAddPresetPos_clicked();
    void on_btnDelPresetPos_clicked();
    void on_btnCallPresetPos_clicked();
    void on_btnFocusIncrease_pressed();
    void on_btnFocusDecrease_pressed();
    void on_btnZoomIncrease_pressed();
    void on_btnZoomDecrease_pressed();
    void on_btnFocusIncrease_released();
    void on_btnFocusDecrease_released();
    void on_btnZoomIncrease_released();
    void on_btnZoomDecrease_released();
    void on_btnFocusLock_clicked();

    void on_cbAutoPreview_stateChanged(int state);
    void on_cbAutoImportConfig_stateChanged(int state);
    void on_cbAutoImportCustom_stateChanged(int state);
    void on_comboDevType_currentIndexChanged(int index);
    void on_btnScanConfigFile_clicked();
    void on_btnScanCustomFile_clicked();
    void on_tableWidget_itemDoubleClicked(QTableWidgetItem *item);

    void slot_testIpcTimeout();
    void slot_startAutoTest();
    void slot_stopAutoTest();
    void slot_handleAutoTest();
    void slot_updateIpcTableWidget();
    void slot_printConnStatus2Screen(QString text);
    void slot_handleTestExit();
    void slot_printTestLog(QString serialNumber, int lvl, QString text);
    void slot_formatTFCardProgress(int progress);
    void slot_adjustTestItemLayout();
    void slot_errorPopup(QString text);
    void slot_checkFileResult(int fileType, QString fileName, bool ok);
    void slot_fileModelNotMatched();
    void slot_receiveLastestVersion(QString version, bool active);
    void onMismatchFwToolVersion();

private:
    // window shell
    void onNpcapStartupException();
    void onConnExceedMax();
    void setUpLogTable();
    void setUpDeviceTable();
    void restoreAutoOptions();

    // dialog openers
    void showAboutDialog();

    // test log
    void appendTestLogRow(int level, const QString &text, const QColor &colour);

    // menus
    void updateLanguageMenu();
    void onLanguageChosen(int index);

    // device session
    void setAutoPreviewLayout(bool autoPreview);
    void setConfigWidgetsEnabled(bool enabled);
    void startTestSession();
    void stopTestSession();
    void handleTestIpc();
    bool isCurrentDeviceLost() const;
    bool startTestDevice(const QSharedPointer<KNetDevice> &device);
    bool checkTestParam();
    void reportNextDevice(const QSharedPointer<KNetDevice> &device);
    void reportConnectFailure(const QSharedPointer<KNetDevice> &device);
    void reportDeviceLost(const QString &serial);
    void showConnStatus(const QString &text);

    // test engine
    void onSdCardInfo(int total, int free);
    void onFormatWatchdogTimeout();
    void onWifiSignalTestDone(bool success);
    // Sends the command of one primary test (TestItem 0-8) for that camera.
    void dispatchPrimaryTest(const QString &serial, int index);
    // The SD card format request, shared by the format button and the plans:
    // one format at a time, ended by its last progress or the watchdog.
    void requestTFCardFormat(const QString &serial);
    bool autoTestItemEnabled(int item) const;
    void runAutoTestItem(const QString &serial, int item, int stepMs);
    // The Wi-Fi and format flags belong to the camera that raised them: a
    // command for another camera first frees them.
    void claimTestFlags(const QString &serial);
    void printTestLogQueued(const QString &serial, int level, const QString &text);
    QString testFlagsSerial;

    // primary test panel
    void createPrimaryTestButtons();
    void setPrimaryTestButtonTexts();
    void createManualShortcuts();
    void updatePrimaryTestList();
    void layoutPrimaryTestButtons();
    void primaryTestButtonClicked(int index);
    // The panel's keys (hot keys, Up, Down, Space) may act now.
    bool panelKeysLive() const;
    // A hot key's letter: one of the primary or manual keys, without Ctrl, Alt or Meta.
    static bool isHotKey(const QKeyEvent *event);
    // The next (or, previous, the last) enabled shown button from the
    // keyboard selection, which moves to it; null when there is none.
    QAbstractButton *selectPrimaryTest(bool previous);

    // manual controls
public:
    // Ends a PTZ or lens motion of the current camera; every release and the plans call it.
    void stopPtzMotion();
    // The label of a camera: its cloud ID, its QR text (the cloud ID when it has none), serial and MAC.
    static LabelInfo labelInfoOf(const KDevSrchUserData &record);

private:
    bool haveCurrentDevice(const char *nullText) const;
    void sendPtzCommand(KPtzCommand cmd, int value = 0);
    void choosePackageFile(int fileType);
    void placeWindow(const QRect &place);
    // Suspend and lock: the window and a full-screen preview go to minimised together.
    void minimiseWithPreview();

private:
    Ui::FrmZendrelClass *ui;
    PrinterDialog *printerDialog = nullptr;
    FrmPreview *preview = nullptr;
    QRect normalPlace; // the window's place before it took the whole screen
    std::atomic<bool> isRunning{false};
    int devType = 0;
    QTimer *testTimer = nullptr;
    QTimer *autoTestTimer = nullptr;
    QVector<AutoTestItem> autoTestQueue;
    int primaryIndex = -1;
    QVector<QPushButton *> primaryButtons;
    QVector<QPushButton *> visiblePrimaryButtons;
    QVector<QShortcut *> primaryShortcuts;
    std::atomic<bool> uiEnabled{true};
    QVector<QPushButton *> manualButtons;
    QSharedPointer<KNetDevice> currentDevice;
    QVector<QPair<QString, QVector<QPair<int, QString>>>> logHistory;
    QString logSerial;
    QVector<QPair<int, QString>> logRows;
    QSharedPointer<QTimer> tfWatchdog;
    std::atomic<bool> isFormatting{false};
    std::atomic<bool> isWifiTesting{false};
    QMenu *moreMenu = nullptr;
    QVector<QAction *> languageActions;
    QVector<QAction *> helpActions;

    // Suspend, resume and the lock of our login session, from the login manager.
    LogindWatcher *logind = nullptr;
};
