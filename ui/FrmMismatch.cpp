/*
 * A left press on the upgrade label, caught by the dialog's own event filter, asks for the latest
 * version and closes the dialog as accepted.
 */
#include "FrmMismatch.h"
#include "UpdateLink.h"
#include "ui_FrmMismatch.h"

FrmMismatch::FrmMismatch(QWidget *parent) : QDialog(parent), ui(new Ui::FrmMismatchClass)
{
    ui->setupUi(this);
    initForm();
}

FrmMismatch::~FrmMismatch()
{
    delete ui;
}

void FrmMismatch::initForm()
{
    ui->labelCheckUpgrade->installEventFilter(this);
}

bool FrmMismatch::eventFilter(QObject *watched, QEvent *event)
{
    // The press isn't swallowed: it still goes on to the base filter.
    if (isLeftPress(watched, ui->labelCheckUpgrade, event)) {
        queryLatestVersion();
        accept();
    }
    return QDialog::eventFilter(watched, event);
}

void FrmMismatch::showEvent(QShowEvent *event)
{
    ui->labelTips->adjustSize();
    ui->labelCheckUpgrade->adjustSize();
    QDialog::showEvent(event);
}
