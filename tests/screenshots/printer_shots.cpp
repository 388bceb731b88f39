// The label printer with a full label, with a crowded one, and its position
// editor in its frame.
#include "shots.h"

#include "AppConfig.h"
#include "FrmClass.h"
#include "LabelEditDialog.h"
#include "PrinterDialog.h"

#include "FileChooser.h"

#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

// One dialog serves both labels: the second load replaces the layout of the first. The temporary
// folder lives until the function ends, so both files stay readable throughout.
void printerShots(const QString &dir)
{
    // A 60 x 40 mm label with every element placed.
    QTemporaryDir tmp;
    const QString layout = tmp.filePath("label.ini");
    {
        // QSettings writes its file at the latest when it is destroyed, so the block must close
        // before the layout is read.
        QSettings ini(layout, QSettings::IniFormat);
        ini.beginGroup("Printer");
        const QList<QPair<QString, QVariant>> values = {
            {"LabelWidth", 60}, {"LabelHeight", 40}, {"QRcodeWidthHeight", 12}, {"QRcodePos", QPoint(30, 30)},
            {"SNPos", QPoint(210, 40)}, {"MacPos", QPoint(210, 90)}, {"CloudIDPos", QPoint(210, 140)},
            {"DatePos", QPoint(210, 190)}, {"ProductModelChecked", 1}, {"ProductModelContext", "IPC-X1"},
            {"ProductModelPos", QPoint(210, 240)}, {"CustomizeQRcodeChecked", 1}, {"CustomizeQRcodeContext", "LOT-7"},
            {"CustomizeQRcodePos", QPoint(30, 220)}, {"CustomizeBarcodeChecked", true},
            {"CustomizeBarcodeContext", "[MAC]"}, {"CustomizeBarcodePos", QPoint(210, 300)}, {"BarcodeHeight", 6},
            {"ShowCustomizeBarcodeContext", true}};
        for (const auto &v : values)
            ini.setValue(v.first, v.second);
    }
    AppConfig::readPrinterConfig(layout);
    PrinterDialog dialog(nullptr);
    // Answers the file question with the path, so that no chooser opens and waits for a user. It
    // must be in place before the click, which runs the button's handler at once.
    FileChooser::setOpenHandler([&](QWidget *, const QString &, const QString &, const QString &) { return layout; });
    dialog.findChild<QPushButton *>("pushButton_load")->click();
    // Taken out again because the handler refers to a local variable of this function.
    FileChooser::setOpenHandler(nullptr);
    LabelInfo info;
    info.cloudId = "CLOUD77";
    info.qrCode = "QR-ID-42";
    info.serialNumber = "SN9000";
    info.mac = "aa:bb:cc:dd:ee:0f";
    dialog.setLabelInfo(info);
    dialog.showDialog();
    dialog.move(100, 100);
    saveShot(&dialog, dir, "printer-dialog");

    // The station's default layout: every element in the top-left corner, in
    // the ID QR code's quiet zone, which frames it red and says why.
    const QString crowded = tmp.filePath("crowded.ini");
    {
        // Only the width is given, so the other settings are left to their defaults.
        QSettings ini(crowded, QSettings::IniFormat);
        ini.setValue("Printer/LabelWidth", 30);
    }
    FileChooser::setOpenHandler([&](QWidget *, const QString &, const QString &, const QString &) { return crowded; });
    dialog.findChild<QPushButton *>("pushButton_load")->click();
    FileChooser::setOpenHandler(nullptr);
    // The same label data is set again after the load, so the two pictures differ only by layout.
    dialog.setLabelInfo(info);
    dialog.showDialog();
    saveShot(&dialog, dir, "printer-dialog-quiet-zone");

    FrmClass<LabelEditDialog> frm(nullptr);
    QUIWidgetData data;
    // The title is looked up among PrinterDialog's translations, although the frame holds another
    // dialog.
    data.title = PrinterDialog::tr("Label Position Edit");
    frm.setWidgetData(data);
    frm.dialog->setLabelText("SN: SN9000");
    frm.dialog->setLabelPos(QPoint(150, 20));
    frm.dialog->setPosRange(30, 15);
    saveShot(&frm, dir, "label-position-editor");
}
