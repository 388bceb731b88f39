// The window shell: construction, the form's set-up, the hub connections,
// the title bar, the busy state, show, close and power/session events.
#include "FrmZendrel.h"
#include "ui_FrmZendrel.h"

#include "AppEvent.h"
#include "AppInit.h"
#include "FrmPreview.h"
#include "IPCEvent.h"
#include "IPCSearchWorker.h"
#include "LogindWatcher.h"
#include "PrinterDialog.h"
#include "QUIHelper.h"
#include "UiResources.h"
#include "UpdateService.h"
#include "WindowManager.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMessageBox>
#include <QNetworkInterface>
#include <QScreen>
#include <QWindow>
#include <QShowEvent>

#include <algorithm>

FrmZendrel::FrmZendrel(QWidget *parent)
    : QWidget(parent), ui(new Ui::FrmZendrelClass), testTimer(new QTimer), autoTestTimer(new QTimer)
{
    initUiResources();
    printerDialog = new PrinterDialog(this);
    ui->setupUi(this);
    initForm();
    createPrimaryTestButtons();
    setPrimaryTestButtonTexts();
    createManualShortcuts();
    initMenus();
    initSignalSlots();
    initOthers();
}

// The timers and the menu have no parent; they go with the window, which
// lives until the program ends.
FrmZendrel::~FrmZendrel()
{
    delete testTimer;
    delete autoTestTimer;
    delete moreMenu;
    delete ui;
}

void FrmZendrel::initForm()
{
    setWindowIcon(QIcon(QStringLiteral(":/image/zendrel.ico")));
    ui->label_icon->setFixedSize(25, 25);
    ui->label_icon->setScaledContents(true);
    ui->label_icon->setPixmap(QPixmap(QStringLiteral(":/image/zendrel.svg")));
    ui->label_title->setText(QStringLiteral("Zendrel %1").arg(AppConfig::AppVersion));
    setWindowTitle(QStringLiteral("Zendrel"));

    ui->titleBar->setProperty("form", "titleBar");
    ui->titleBar->installEventFilter(this);
    for (QWidget *w : {static_cast<QWidget *>(ui->btnMenuMin), static_cast<QWidget *>(ui->btnMenuSettings),
                       static_cast<QWidget *>(ui->btnMenuPrinter), static_cast<QWidget *>(ui->btnMenuClose),
                       static_cast<QWidget *>(ui->btnMenuMore), static_cast<QWidget *>(ui->label_title)})
        w->setProperty("form", "titleBar");

    setTitleBarEnabled(true);
    ui->widgetRight->setProperty("form", "toolBar");

    for (const QString &address : localIPv4Addresses())
        ui->comboNetIterface->addItem(address);

    ui->btnExecute->setText(tr("Execute"));
    ui->btnExecute->setProperty("hasExecute", false);

    ui->tableWidget->setProperty("form", "context");
    ui->tableWidgetLog->setProperty("form", "context");
    setUpLogTable();
    ui->widgetBottom->setProperty("form", "toolBar");

    preview = new FrmPreview(ui->verticalWidget);
    preview->hide();
    connect(preview, &FrmPreview::sig_connExceedMax, this, &FrmZendrel::onConnExceedMax);

    for (QComboBox *combo : {ui->comboAddPresetPos, ui->comboDelPresetPos, ui->comboCallPresetPos})
        for (int i = 1; i <= 256; ++i)
            combo->addItem(QString::number(i));

    setUpDeviceTable();
    restoreAutoOptions();
    setAutoPreviewLayout(AppConfig::EnableAutoPreview);
}

void FrmZendrel::setUpDeviceTable()
{
    QTableWidget *table = ui->tableWidget;
    table->setColumnCount(4);
    table->setHorizontalHeaderLabels({tr("NO"), tr("IP Address"), tr("SN"), tr("Cloud ID")});
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {35, 125, 135, 100};
    for (int c = 0; c < 4; ++c)
        table->setColumnWidth(c, widths[c]);
    table->setInputMethodHints(Qt::ImhHiddenText);
}

// The preview switch runs its slot when the stored value differs from the
// form's default; the import boxes are set silently.
void FrmZendrel::restoreAutoOptions()
{
    ui->cbAutoPreview->setChecked(AppConfig::EnableAutoPreview);
    for (auto pair : {qMakePair(ui->cbAutoImportConfig, AppConfig::EnableImportConfig),
                      qMakePair(ui->cbAutoImportCustom, AppConfig::EnableImportCustom)}) {
        const bool blocked = pair.first->blockSignals(true);
        pair.first->setChecked(pair.second);
        pair.first->blockSignals(blocked);
    }
    ui->lEditConfigFile->setText(AppConfig::ConfigFile);
    ui->lEditCustomFile->setText(AppConfig::CustomFile);
}

void FrmZendrel::initWidgets()
{
    createPrimaryTestButtons();
    setPrimaryTestButtonTexts();
    createManualShortcuts();
}

void FrmZendrel::initSignalSlots()
{
    AppEvent *app = AppEvent::Instance();
    IPCEvent *ipc = IPCEvent::Instance();
    connect(app, &AppEvent::sig_adjustPrimaryTestItemLayout, this, &FrmZendrel::slot_adjustTestItemLayout);
    connect(ipc, &IPCEvent::sig_errorPopup, this, &FrmZendrel::slot_errorPopup);
    connect(ipc, &IPCEvent::sig_checkFileResult, this, &FrmZendrel::slot_checkFileResult);
    connect(ipc, &IPCEvent::sig_fileModelNotMatched, this, &FrmZendrel::slot_fileModelNotMatched);
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), "doStartSrchTimer", Qt::QueuedConnection);
    testTimer->setInterval(100);
    connect(testTimer, &QTimer::timeout, this, &FrmZendrel::slot_testIpcTimeout);
    connect(app, &AppEvent::sig_importFileFinished, this, &FrmZendrel::slot_startAutoTest);
    connect(autoTestTimer, &QTimer::timeout, this, &FrmZendrel::slot_handleAutoTest);
    connect(ipc, &IPCEvent::sig_exitTest, this, &FrmZendrel::slot_handleTestExit);
    connect(ipc, &IPCEvent::sig_cmdResult, this, &FrmZendrel::slot_printTestLog);
    connect(ipc, &IPCEvent::sig_sdCardInfo, this, &FrmZendrel::onSdCardInfo);
    connect(ipc, &IPCEvent::sig_formatTFCardProgress, this, &FrmZendrel::slot_formatTFCardProgress);
    connect(ipc, &IPCEvent::sig_wifiSignalTestDone, this, &FrmZendrel::onWifiSignalTestDone);
    // By name: the update service is reached only through its accessor.
    connect(updateService(), SIGNAL(sig_lastestVersionNotify(QString, bool)), this,
            SLOT(slot_receiveLastestVersion(QString, bool)));
    connect(app, &AppEvent::sig_mismatchFwToolVersion, this, &FrmZendrel::onMismatchFwToolVersion,
            Qt::UniqueConnection);
    connect(app, &AppEvent::sig_exitProgram, this, &QWidget::close);
    connect(app, &AppEvent::sig_npcapStartupException, this, &FrmZendrel::onNpcapStartupException);

    // Suspend and the lock of our session minimise; resume shows full screen.
    logind = new LogindWatcher(this);
    connect(logind, &LogindWatcher::sig_suspending, this, &FrmZendrel::minimiseWithPreview);
    connect(logind, &LogindWatcher::sig_resumed, this, &QWidget::showFullScreen);
    connect(logind, &LogindWatcher::sig_sessionLocked, this, &FrmZendrel::minimiseWithPreview);
}

// A full-screen preview is a window of its own: it goes with the main window,
// or it would stay over the screen (or, raising itself, bring both back).
// Without a window manager nothing iconifies either window.
void FrmZendrel::minimiseWithPreview()
{
    if (preview)
        preview->minimiseWithWindow(windowManagerRuns());
    showMinimized();
}

void FrmZendrel::initOthers()
{
    AppInit::initVideoQualityHigh();
    devType = ui->comboDevType->currentIndex();
    emit AppEvent::Instance()->sig_adjustPrimaryTestItemLayout();
    tfWatchdog = QSharedPointer<QTimer>::create();
    tfWatchdog->setSingleShot(true);
    tfWatchdog->setInterval(20000);
    connect(tfWatchdog.data(), &QTimer::timeout, this, &FrmZendrel::onFormatWatchdogTimeout);
}

void FrmZendrel::setTitleBarEnabled(bool enabled)
{
    const QString folder = enabled ? QStringLiteral(":/primary/") : QStringLiteral(":/disabled/");
    QUIHelper::setSvgIcon(ui->btnMenuMin, folder + QStringLiteral("mw_minimize.svg"));
    QUIHelper::setSvgIcon(ui->btnMenuClose, folder + QStringLiteral("mw_close.svg"));
    QUIHelper::setSvgIcon(ui->btnMenuSettings, folder + QStringLiteral("mw_settings.svg"));
    QUIHelper::setSvgIcon(ui->btnMenuPrinter, folder + QStringLiteral("mw_printer.svg"));
    QUIHelper::setSvgIcon(ui->btnMenuMore, folder + QStringLiteral("mw_menu.svg"));
}

void FrmZendrel::showBusy()
{
    uiEnabled.exchange(false);
    setEnabled(false);
    setTitleBarEnabled(false);
    QUIHelper::showLoadingMovie(100, QColor(QStringLiteral("#f5252c")), 10, 1, 20, preview, false);
}

void FrmZendrel::enableUi()
{
    uiEnabled.exchange(true);
    setEnabled(true);
    setTitleBarEnabled(true);
    QUIHelper::hideLoadingMovie();
}

void FrmZendrel::resetTestButtons()
{
    if (tfWatchdog)
        tfWatchdog->stop();
    isFormatting.exchange(false);
    primaryIndex = -1;
    isWifiTesting.exchange(false);
    // An auto-exclusive button cannot be unchecked while it is exclusive.
    for (const QVector<QPushButton *> *buttons : {&primaryButtons, &manualButtons}) {
        for (QPushButton *b : *buttons) {
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
    }
}

// Linux gives loopback and tunnels the all-zero address: that is none.
static bool hasHardwareAddress(const QNetworkInterface &nic)
{
    const QString mac = nic.hardwareAddress();
    return std::any_of(mac.begin(), mac.end(), [](QChar c) { return c != QLatin1Char('0') && c != QLatin1Char(':'); });
}

QStringList FrmZendrel::localIPv4Addresses()
{
    QStringList addresses;
    for (const QNetworkInterface &nic : QNetworkInterface::allInterfaces()) {
        if (!hasHardwareAddress(nic) || !(nic.flags() & QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry &entry : nic.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                addresses << entry.ip().toString();
    }
    return addresses;
}

void FrmZendrel::showEvent(QShowEvent *event)
{
    enableUi();
    // The preview is a child of the video area and follows its size from here
    // on; only its own full screen makes it a window.
    if (preview) {
        if (!preview->isWindow())
            preview->setGeometry(ui->verticalWidget->rect());
        preview->show();
    }
    setAttribute(Qt::WA_Mapped);
    QWidget::showEvent(event);
}

void FrmZendrel::changeEvent(QEvent *event)
{
    // A window manager gives a full-screen window the screen and takes it
    // back; on a bare X server nobody does, so the window does it itself.
    // Under a manager a place of our own would race the manager's and can
    // leave the screen black after a restore from minimised.
    if (event->type() == QEvent::WindowStateChange && !windowManagerRuns()) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent *>(event)->oldState();
        if (isFullScreen() && !(old & Qt::WindowFullScreen)) {
            normalPlace = geometry();
            placeWindow(screen()->geometry());
        } else if (windowState() == Qt::WindowNoState && (old & Qt::WindowFullScreen) && normalPlace.isValid()) {
            placeWindow(normalPlace);
        }
    }
    // Back from minimised, a full-screen preview keeps the keyboard, not the window behind it.
    if (event->type() == QEvent::WindowStateChange && preview && !isMinimized() &&
        (static_cast<QWindowStateChangeEvent *>(event)->oldState() & Qt::WindowMinimized))
        QMetaObject::invokeMethod(preview, &FrmPreview::takeKeyboard, Qt::QueuedConnection);
    QWidget::changeEvent(event);
}

void FrmZendrel::placeWindow(const QRect &place)
{
    // Once shown, the widget's own setGeometry would drop the full-screen
    // state on a bare X server; the native window's keeps it.
    if (isVisible() && windowHandle())
        windowHandle()->setGeometry(place);
    else
        setGeometry(place);
}

void FrmZendrel::closeEvent(QCloseEvent *event)
{
    if (preview) {
        if (preview->isPlaying())
            preview->stop();
        preview->close();
    }
    // Direct: a running installer download ends before the window goes.
    QMetaObject::invokeMethod(updateService(), "stopUpgrade", Qt::DirectConnection);
    QWidget::closeEvent(event);
}

// Power and session events come from the login manager (LogindWatcher);
// no native message is handled.
bool FrmZendrel::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    return QWidget::nativeEvent(eventType, message, result);
}

void FrmZendrel::on_btnMenuClose_clicked()
{
    close();
}

void FrmZendrel::on_btnMenuMin_clicked()
{
    showMinimized();
}

void FrmZendrel::onNpcapStartupException()
{
    if (AppConfig::EnableBCSearch != 0)
        return;
    if (QUIHelper::showMessageBoxQuestion(tr("Confirm"),
                                          tr("Search service exception. Whether to enable broadcast search?"))
        != QMessageBox::Yes)
        return;
    AppConfig::EnableBCSearch = 1;
    close();
    QCoreApplication::exit(773);
}

// While a session runs, its tick reports the viewer limit itself.
void FrmZendrel::onConnExceedMax()
{
    if (currentDevice.isNull() || isRunning)
        return;
    QMetaObject::invokeMethod(this, "slot_printTestLog", Qt::QueuedConnection,
                              Q_ARG(QString, currentDevice->serialNumber()), Q_ARG(int, 1),
                              Q_ARG(QString, tr("The number of viewers exceeds the maximum limit")));
}
