#pragma once
// Downloads a newer installer of the station with progress and hands over to
// it: once the download is complete it asks the update service to start the
// installer and, when that succeeds, asks the program to end. The service
// runs in a thread of its own and is reached only by method name and signals.
#include <QDialog>

class FramelessWidget;

namespace Ui {
class FrmUpgradeClass;
}

class FrmUpgrade : public QDialog
{
    Q_OBJECT
public:
    explicit FrmUpgrade(QWidget *parent = nullptr);
    ~FrmUpgrade() override;

public slots:
    void initForm();
    void initSignalSlots();
    void on_btnMenuClose_clicked();
    void downloadProgress(double dltotal, double dlnow);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    Ui::FrmUpgradeClass *ui;
    // The installer is requested once, at the first report of a complete download.
    bool installing = false;
    FramelessWidget *frameless = nullptr;
};
