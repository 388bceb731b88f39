/*
 * Shows the progress of an installer download and passes the finished file on to be installed.
 * Showing the dialog queues the start to the update service, whose progress and abort signals come
 * back to the GUI thread. The first complete report requests the installation, and success asks
 * the program to exit. Closing the dialog always goes through closeEvent, which stops the
 * download.
 */
#include "FrmUpgrade.h"
#include "ui_FrmUpgrade.h"

#include "AppEvent.h"
#include "FramelessWidget.h"
#include "QUIHelper.h"
#include "ToolOTA.h"
#include "UiResources.h"
#include "UpdateService.h"

#include <QCloseEvent>
#include <QMessageBox>

namespace {
const char *const kCloseIcon = ":/primary/mw_close.svg";
}

FrmUpgrade::FrmUpgrade(QWidget *parent) : QDialog(parent), ui(new Ui::FrmUpgradeClass)
{
    initUiResources();
    ui->setupUi(this);
    initForm();
    initSignalSlots();
}

FrmUpgrade::~FrmUpgrade()
{
    delete ui;
}

void FrmUpgrade::initForm()
{
    QUIHelper::setFramelessForm(this, false, false, true, false);
    frameless = new FramelessWidget(this);
    frameless->setWidget(this);
    frameless->setTitleBar(ui->QUIWidgetTitle);
    frameless->setResizeEnable(false);

    ui->QUILabIco->setVisible(false);
    ui->QUIWidgetTitle->setProperty("form", "titleBar");
    ui->QUILabTitle->setProperty("form", "titleBar");
    ui->QUIWidgetMain->setProperty("form", "context");
    ui->progressBar->setProperty("form", "context");
    ui->btnMenuClose->setProperty("class", "close");
    QUIHelper::setSvgIcon(ui->btnMenuClose, QLatin1String(kCloseIcon));
    ui->QUILabTitle->setText(tr("Download"));
    setWindowTitle(QStringLiteral("Zendrel"));
}

void FrmUpgrade::initSignalSlots()
{
    // Queued: the service lives in its own thread.
    auto *service = qobject_cast<ToolOTA *>(updateService());
    // Without a ToolOTA service the dialog still opens, but gets no progress or abort reports.
    if (!service)
        return;
    connect(service, &ToolOTA::sig_downloadProgress, this, &FrmUpgrade::downloadProgress);
    // With this as context the lambda runs on the dialog's thread, and the connection ends with
    // the dialog.
    connect(service, &ToolOTA::sig_abortUpgrade, this, [this] {
        QUIHelper::showMessageBoxError(tr("Alert"), tr("Download failed!"), 0, true);
        close();
    });
}

void FrmUpgrade::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    QMetaObject::invokeMethod(updateService(), "startUpgrade", Qt::QueuedConnection);
}

void FrmUpgrade::downloadProgress(double dltotal, double dlnow)
{
    // 30 of 120 bytes gives 0.25 * 100, so the bar shows 25.
    ui->progressBar->setValue(int(dlnow / dltotal * 100));
    if (dlnow != dltotal || installing)
        return;
    installing = true;
    // Runs on the service's thread after the download call has returned, so
    // the installer file is complete; the service checks its signature.
    bool installed = false;
    // The GUI thread waits here until install returns; called from the service's own thread this
    // would deadlock.
    QMetaObject::invokeMethod(updateService(), "install", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(bool, installed));
    if (installed) {
        emit AppEvent::Instance()->sig_exitProgram();
        close();
    }
}

void FrmUpgrade::on_btnMenuClose_clicked()
{
    if (QUIHelper::showMessageBoxQuestion(tr("Confirm"), tr("Are you sure you want to abort the upgrade ?"))
        == QMessageBox::Yes)
        close();
}

// The direct call runs stopUpgrade on the GUI thread at once, without waiting for the service's
// event loop.
void FrmUpgrade::closeEvent(QCloseEvent *event)
{
    // Every way of closing ends a running download.
    QMetaObject::invokeMethod(updateService(), "stopUpgrade", Qt::DirectConnection);
    QDialog::closeEvent(event);
}
