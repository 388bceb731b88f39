// The dialogs the window opens: about, firmware/tool mismatch, settings and
// the label printer. Each small dialog runs modally in the dialog frame.
#include "FrmZendrel.h"

#include "FrmAbout.h"
#include "FrmClass.h"
#include "FrmMismatch.h"
#include "FrmSysSettings.h"
#include "PrinterDialog.h"

void FrmZendrel::showAboutDialog()
{
    FrmClass<FrmAbout> frm(this);
    QUIWidgetData data;
    data.title = tr("About");
    frm.setWidgetData(data);
    frm.exec();
}

void FrmZendrel::onMismatchFwToolVersion()
{
    FrmClass<FrmMismatch> frm(this);
    QUIWidgetData data;
    data.title = tr("Alert");
    frm.setWidgetData(data);
    // The Chinese text wraps badly in the dialog's own width.
    if (AppConfig::Language == 0)
        frm.setFixedWidth(450);
    frm.exec();
}

// The dialog changes the settings in memory; the window follows the test
// items through sig_adjustPrimaryTestItemLayout while it is open.
void FrmZendrel::on_btnMenuSettings_clicked()
{
    FrmClass<FrmSysSettings> frm(this);
    QUIWidgetData data;
    data.title = tr("Settings");
    frm.setWidgetData(data);
    frm.exec();
}

void FrmZendrel::on_btnMenuPrinter_clicked()
{
    if (printerDialog)
        printerDialog->showDialog();
}
