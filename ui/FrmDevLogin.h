#pragma once
// Changes the password the station logs in to cameras with, for this run only.
#include <QDialog>

namespace Ui {
class FrmDevLoginClass;
}

class FrmDevLogin : public QDialog
{
    Q_OBJECT
public:
    explicit FrmDevLogin(QWidget *parent = nullptr);
    ~FrmDevLogin() override;

public slots:
    void initForm();
    void on_btnOK_clicked();
    void on_btnCancel_clicked();
    void on_ledPassword_textChanged(const QString &text);

private:
    Ui::FrmDevLoginClass *ui;
};
