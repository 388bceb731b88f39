// A layout read from a file is outside input: every number is brought into
// what the editor itself accepts, so nothing out of range reaches the label,
// its placement or the file saved next.
#include "PrinterDialog.h"
#include "LabelUnits.h"
#include "Logger.h"
#include "ui_PrinterDialog.h"

#include <cmath>

LOGGING_CATEGORY("main")

namespace {

void warnBounded(const char *key, const QString &read, const QString &used)
{
    LOG_WARNING().noquote() << QStringLiteral("(ptdlg) label layout %1=%2 is outside what the editor accepts; %3 is used")
                                   .arg(QLatin1String(key), read, used);
}

// A size the spin box takes; one that is no number at all takes the default.
void bound(const char *key, double &v, const QDoubleSpinBox *box, double fallback)
{
    const double used = std::isnan(v) ? fallback : qBound(box->minimum(), v, box->maximum());
    if (used != v)
        warnBounded(key, QString::number(v, 'g', 15), QString::number(used, 'g', 15));
    v = used;
}

void bound(const char *key, int &v, int lowest, int highest)
{
    const int used = qBound(lowest, v, highest);
    if (used != v)
        warnBounded(key, QString::number(v), QString::number(used));
    v = used;
}

// One of a list's items; any other number is the first item.
void boundItem(const char *key, int &v, int count)
{
    if (v >= 0 && v < count)
        return;
    warnBounded(key, QString::number(v), QStringLiteral("0"));
    v = 0;
}

// A position on the label area, whose pixels are 0 to `size` - 1.
void bound(const char *key, QPoint &v, const QSize &size)
{
    const QPoint used(qBound(0, v.x(), size.width() - 1), qBound(0, v.y(), size.height() - 1));
    if (used != v)
        warnBounded(key, QStringLiteral("(%1, %2)").arg(v.x()).arg(v.y()),
                    QStringLiteral("(%1, %2)").arg(used.x()).arg(used.y()));
    v = used;
}

} // namespace

void PrinterDialog::boundLayout(PrinterPara &p) const
{
    const PrinterPara d;
    bound("LabelWidth", p.LabelWidth, ui->doubleSpinBox_labelWidth, d.LabelWidth);
    bound("LabelHeight", p.LabelHeight, ui->doubleSpinBox_labelHeight, d.LabelHeight);
    bound("FontSize", p.FontSize, ui->doubleSpinBox_fontSize, d.FontSize);
    bound("QRcodeWidthHeight", p.QRcodeWidthHeight, ui->doubleSpinBox_qrCodeWidthHeight, d.QRcodeWidthHeight);
    bound("BarcodeWidth", p.BarcodeWidth, int(ui->doubleSpinBox_barcodeWidth->minimum()),
          int(ui->doubleSpinBox_barcodeWidth->maximum()));
    bound("BarcodeHeight", p.BarcodeHeight, int(ui->doubleSpinBox_barcodeHeight->minimum()),
          int(ui->doubleSpinBox_barcodeHeight->maximum()));
    bound("Copies", p.Copies, 1, ui->comboBox_printCopies->count());
    boundItem("DateFormat", p.DateFormat, ui->comboBox_data->count());
    boundItem("MacFormat", p.MacFormat, ui->comboBox_macFormat->count());

    const QSize label(LabelUnits::mmToPixels(p.LabelWidth), LabelUnits::mmToPixels(p.LabelHeight));
    bound("CloudIDPos", p.CloudIDPos, label);
    bound("QRcodePos", p.QRcodePos, label);
    bound("SNPos", p.SNPos, label);
    bound("DatePos", p.DatePos, label);
    bound("MacPos", p.MacPos, label);
    bound("ProductModelPos", p.ProductModelPos, label);
    bound("CustomizeQRcodePos", p.CustomizeQRcodePos, label);
    bound("CustomizePos_1", p.CustomizePos_1, label);
    bound("CustomizePos_2", p.CustomizePos_2, label);
    bound("CustomizeBarcodePos", p.CustomizeBarcodePos, label);
    bound("CustomizeBarcodeContextPos", p.CustomizeBarcodeContextPos, label);
}
