#include "FrmDevLogin.h"
#include "AppConfig.h"
#include "ui_FrmDevLogin.h"

#include <QRegExpValidator>

FrmDevLogin::FrmDevLogin(QWidget *parent) : QDialog(parent), ui(new Ui::FrmDevLoginClass)
{
    ui->setupUi(this);
    initForm();
}

FrmDevLogin::~FrmDevLogin()
{
    delete ui;
}

void FrmDevLogin::initForm()
{
    ui->ledUsername->setText(AppConfig::DevUserName);
    ui->ledUsername->setEnabled(false);
    ui->ledPassword->setText(AppConfig::DevPassword);
    ui->ledPassword->setEchoMode(QLineEdit::Password);
    ui->ledPassword->setAttribute(Qt::WA_InputMethodEnabled, false);
    // ASCII only; with the maximum length, at most 31 characters.
    ui->ledPassword->setValidator(
        new QRegExpValidator(QRegExp(QStringLiteral("[\\x0000-\\x007f]+$"), Qt::CaseSensitive), this));
}

// The login changes only in memory: it lasts for this run and is never written or logged.
void FrmDevLogin::on_btnOK_clicked()
{
    AppConfig::DevUserName = ui->ledUsername->text();
    if (ui->ledPassword->text().isEmpty()) {
        ui->labTips->setText(tr("PasswordEmpty!"));
        return;
    }
    AppConfig::DevPassword = ui->ledPassword->text();
    accept();
}

void FrmDevLogin::on_btnCancel_clicked()
{
    reject();
}

void FrmDevLogin::on_ledPassword_textChanged(const QString &text)
{
    if (!text.isEmpty())
        ui->labTips->clear();
}
