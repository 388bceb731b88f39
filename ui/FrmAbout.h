#pragma once
// The about dialog: version, a link that asks for updates and one to the
// open-source licences.
#include <QDialog>

namespace Ui {
class FrmAboutClass;
}

class FrmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit FrmAbout(QWidget *parent = nullptr);
    ~FrmAbout() override;

public slots:
    void initForm();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Ui::FrmAboutClass *ui;
};
