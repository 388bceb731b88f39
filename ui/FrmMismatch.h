#pragma once
// The notice that the station is too old for some cameras, with a link that
// asks for updates.
#include <QDialog>

namespace Ui {
class FrmMismatchClass;
}

class FrmMismatch : public QDialog
{
    Q_OBJECT
public:
    explicit FrmMismatch(QWidget *parent = nullptr);
    ~FrmMismatch() override;

public slots:
    void initForm();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ui::FrmMismatchClass *ui;
};
