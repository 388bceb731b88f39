// The label layout: where each element sits, what it shows, and the editor
// of one element's position.
#include "PrinterDialog.h"
#include "FrmClass.h"
#include "LabelCode.h"
#include "LabelEditDialog.h"
#include "LabelUnits.h"
#include "Logger.h"
#include "ui_PrinterDialog.h"

#include <QDate>
#include <QPainter>

namespace {

const char *const kDateFormats[] = {"yyyy-MM-dd", "yyyy/MM/dd", "MM-dd-yyyy", "MM/dd/yyyy", "dd-MM-yyyy", "dd/MM/yyyy"};
const QColor kPreviewBackground("#B1B1B1");

} // namespace

LOGGING_CATEGORY("main")

void PrinterDialog::setLabelInfo(const LabelInfo &info)
{
    m_labelInfo.cloudId = info.cloudId;
    m_labelInfo.qrCode = info.qrCode;
    m_labelInfo.serialNumber = info.serialNumber;
    m_labelInfo.mac = info.mac;
    emit signalUpdateParam();
}

QString PrinterDialog::formattedMac() const
{
    const QString mac = m_labelInfo.mac.toUpper();
    switch (m_para.MacFormat) {
    case 0: return mac;
    case 1: return QString(mac).remove(QLatin1Char(':'));
    default: return QString();
    }
}

QString PrinterDialog::barcodeContent() const
{
    if (m_para.CustomizeBarcodeContext.compare(QLatin1String("[MAC]"), Qt::CaseInsensitive) == 0)
        return formattedMac();
    return m_para.CustomizeBarcodeContext;
}

void PrinterDialog::setLabelFont(QLabel *label, double mm)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(LabelUnits::mmToPixels(mm));
    label->setFont(font);
}

void PrinterDialog::layoutText(int index, bool shown, const QString &text, const QPoint &pos)
{
    LabelElement &e = m_elements[index];
    e.visible = shown;
    e.kind = LabelElement::Text;
    if (shown) {
        e.label->setText(text);
        e.label->adjustSize();
        setLabelFont(e.label, m_para.FontSize);
        e.label->move(pos);
        e.label->adjustSize();
        e.label->show();
    } else {
        e.label->hide();
    }
    // A hidden label keeps the text it last had.
    e.text = e.label->text();
}

void PrinterDialog::layoutQrCode(int index, bool shown, const QString &text, const QPoint &pos,
                                 const QColor &foreground)
{
    LabelElement &e = m_elements[index];
    e.visible = shown;
    e.kind = LabelElement::QrImage;
    e.text = text;
    if (!shown) {
        e.label->hide();
        return;
    }
    const int side = LabelUnits::mmToPixels(m_para.QRcodeWidthHeight);
    e.label->move(pos);
    e.label->resize(side, side);
    CodeModules modules;
    if (!CodeModules::qrCode(text, modules)) {
        e.label->hide();
        return;
    }
    previewCode(index, modules, foreground);
}

QString PrinterDialog::elementName(int index)
{
    switch (index) {
    case IdQrCode: return QStringLiteral("ID QR code");
    case CustomQrCode: return QStringLiteral("customise QR code");
    default: return QStringLiteral("barcode");
    }
}

QRect PrinterDialog::codeRect(int index, const CodeModules &modules) const
{
    const QPoint at = m_elements[index].label->pos();
    if (m_elements[index].kind == LabelElement::QrImage) {
        const int side = LabelUnits::mmToPixels(m_para.QRcodeWidthHeight);
        return QRect(at, QSize(side, side));
    }
    const int height = int(m_para.BarcodeHeight / 25.4 * LabelUnits::kLabelDpi);
    const int width = m_para.BarcodeRecommendedWidth
                          ? modules.columns * LabelCode::barcodeModulePixels(LabelCode::resolutionFor(m_printer))
                          : LabelUnits::mmToPixels(m_para.BarcodeWidth);
    return QRect(at, QSize(width, height));
}

// The element as the label area shows it: the code's modules in whole pixels on
// the grey of the preview, or only the grey when the element is too small for
// its code on the chosen printer, which then prints no code there.
void PrinterDialog::previewCode(int index, const CodeModules &modules, const QColor &dark)
{
    QLabel *label = m_elements[index].label;
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(kPreviewBackground);
    const int dpi = LabelCode::resolutionFor(m_printer);
    const QRectF dots = LabelCode::toDots(codeRect(index, modules), dpi);
    if (LabelCode::place(modules, dots).moduleDots < LabelCode::kMinModuleDots) {
        LOG_WARNING().noquote() << "(ptdlg)" << LabelCode::tooSmallLine(elementName(index), modules, dots, dpi);
    } else {
        const LabelCode::Placement at = LabelCode::place(modules, QRectF(QPointF(0, 0), QSizeF(label->size())));
        QPainter painter(&image);
        modules.paint(painter, at.code.topLeft(), at.moduleDots, at.code.height(), dark);
    }
    label->setPixmap(QPixmap::fromImage(image));
    label->show();
}

void PrinterDialog::layoutBarcode()
{
    LabelElement &e = m_elements[CustomBarcode];
    e.visible = m_para.CustomizeBarcodeChecked;
    e.kind = LabelElement::Barcode;
    e.text = barcodeContent();
    if (!e.visible) {
        e.label->hide();
        return;
    }
    const int height = int(m_para.BarcodeHeight / 25.4 * LabelUnits::kLabelDpi);
    CodeModules modules;
    const bool made = CodeModules::code128(e.text, modules);
    e.label->move(m_para.CustomizeBarcodePos);
    if (m_para.BarcodeRecommendedWidth) {
        if (!made) {
            e.label->hide();
            return;
        }
        e.label->resize(codeRect(CustomBarcode, modules).size());
        m_para.BarcodeWidth = int(e.label->width() / double(LabelUnits::kLabelDpi) * 25.4);
        ui->doubleSpinBox_barcodeWidth->setValue(m_para.BarcodeWidth);
    } else {
        e.label->resize(LabelUnits::mmToPixels(m_para.BarcodeWidth), height);
        if (!made) {
            e.label->hide();
            return;
        }
    }
    previewCode(CustomBarcode, modules, Qt::black);
}

void PrinterDialog::layoutBarcodeCaption()
{
    LabelElement &e = m_elements[BarcodeCaption];
    e.visible = m_para.CustomizeBarcodeChecked && m_para.ShowCustomizeBarcodeContext;
    e.kind = LabelElement::Text;
    if (!e.visible) {
        e.label->hide();
        e.text = e.label->text();
        return;
    }
    e.label->setText(barcodeContent());
    e.label->adjustSize();
    setLabelFont(e.label, m_para.FontSize);
    e.label->adjustSize();
    if (m_para.CustomizeBarcodeContextPos.isNull()) {
        // Not placed yet: centred under the barcode.
        const QLabel *bar = m_elements[CustomBarcode].label;
        m_para.CustomizeBarcodeContextPos =
            bar->pos() + QPoint((bar->width() - e.label->width()) / 2, bar->height());
    }
    e.label->move(m_para.CustomizeBarcodeContextPos);
    e.label->adjustSize();
    e.label->show();
    e.text = e.label->text();
}

void PrinterDialog::updateLayout()
{
    m_captionSn = QStringLiteral("SN:");
    m_captionModel = QStringLiteral("Model:");
    m_captionMac = QStringLiteral("MAC:");
    m_captionId = QStringLiteral("ID:");
    const QString withCaption = QStringLiteral("%1 %2");
    PrinterPara &p = m_para;

    layoutText(CloudId, p.CloudIDChecked, withCaption.arg(m_captionId, m_labelInfo.cloudId), p.CloudIDPos);
    if (m_labelInfo.qrCode.isEmpty())
        m_labelInfo.qrCode = QStringLiteral("QR Code");
    layoutQrCode(IdQrCode, p.QRcodeChecked, m_labelInfo.qrCode, p.QRcodePos, QColor(0, 0, 0, 255));
    layoutText(SerialNumber, p.SNChecked, withCaption.arg(m_captionSn, m_labelInfo.serialNumber), p.SNPos);
    if (p.DateFormat < 0 || p.DateFormat >= ui->comboBox_data->count())
        p.DateFormat = 0;
    layoutText(Date, p.DateChecked, QDate::currentDate().toString(QLatin1String(kDateFormats[p.DateFormat])), p.DatePos);
    layoutText(Mac, p.MacChecked, withCaption.arg(m_captionMac, formattedMac()), p.MacPos);
    layoutText(ProductModel, p.ProductModelChecked, withCaption.arg(m_captionModel, p.ProductModelContext),
               p.ProductModelPos);
    layoutQrCode(CustomQrCode, p.CustomizeQRcodeChecked, p.CustomizeQRcodeContext, p.CustomizeQRcodePos,
                 QColor(200, 0, 0, 255));
    layoutText(CustomText1, p.CustomizeChecked_1, p.CustomizeContext_1, p.CustomizePos_1);
    layoutText(CustomText2, p.CustomizeChecked_2, p.CustomizeContext_2, p.CustomizePos_2);
    layoutBarcode();
    layoutBarcodeCaption();
}

void PrinterDialog::capturePositions()
{
    const QRect scope = ui->label_moveScope->geometry();
    auto pos = [&](int index, bool mustFit) {
        const QLabel *label = m_elements[index].label;
        // An image or barcode that sticks out of the label is put back at the top-left corner.
        if (mustFit && !scope.contains(label->geometry()))
            return QPoint(0, 0);
        return label->pos();
    };
    PrinterPara &p = m_para;
    p.CloudIDPos = pos(CloudId, false);
    p.QRcodePos = pos(IdQrCode, true);
    p.SNPos = pos(SerialNumber, false);
    p.DatePos = pos(Date, false);
    p.ProductModelPos = pos(ProductModel, false);
    p.MacPos = pos(Mac, false);
    p.CustomizeQRcodePos = pos(CustomQrCode, true);
    p.CustomizePos_1 = pos(CustomText1, false);
    p.CustomizePos_2 = pos(CustomText2, false);
    p.CustomizeBarcodePos = pos(CustomBarcode, true);
    p.CustomizeBarcodeContextPos = pos(BarcodeCaption, true);
}

void PrinterDialog::editElementPosition(int index)
{
    FrmClass<LabelEditDialog> frm(nullptr);
    QUIWidgetData data;
    data.title = tr("Label Position Edit");
    frm.setWidgetData(data);
    QLabel *label = m_elements[index].label;
    frm.dialog->setLabelText(m_elements[index].text);
    frm.dialog->setLabelPos(label->pos());
    frm.dialog->setPosRange(m_para.LabelWidth, m_para.LabelHeight);
    if (frm.exec() != 1)
        return;
    label->move(frm.dialog->labelPos());
    capturePositions();
}
