/*
 * Shows the version and makes two labels act as links by filtering their events. A left press on
 * either starts its action and closes the dialog with accept(), so the result does not tell which
 * one was pressed.
 */
#include "FrmAbout.h"
#include "AppConfig.h"
#include "UpdateLink.h"
#include "ui_FrmAbout.h"

#include <QDesktopServices>
#include <QUrl>

FrmAbout::FrmAbout(QWidget *parent) : QDialog(parent), ui(new Ui::FrmAboutClass)
{
    ui->setupUi(this);
    initForm();
}

FrmAbout::~FrmAbout()
{
    delete ui;
}

void FrmAbout::initForm()
{
    ui->labelVersion->setText(QStringLiteral("%1 %2").arg(tr("Version:"), AppConfig::AppVersion));
    // Without the filter a press on these labels would never reach eventFilter().
    ui->labelCheckUpgrade->installEventFilter(this);
    ui->labelOPSSL->installEventFilter(this);
}

bool FrmAbout::eventFilter(QObject *watched, QEvent *event)
{
    if (isLeftPress(watched, ui->labelCheckUpgrade, event)) {
        queryLatestVersion();
        accept();
    } else if (isLeftPress(watched, ui->labelOPSSL, event)) {
        // An absolute path: "file:///" + path would not be a file URL on Linux.
        QDesktopServices::openUrl(QUrl::fromLocalFile(AppConfig::LicensePath));
        accept();
    }
    // Reached after a handled press too, so the label still gets its event.
    return QDialog::eventFilter(watched, event);
}

void FrmAbout::showEvent(QShowEvent *event)
{
    ui->labelCheckUpgrade->adjustSize();
    ui->labelOPSSL->adjustSize();
    QDialog::showEvent(event);
}
