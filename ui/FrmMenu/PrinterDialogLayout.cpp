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
#include <QScopedValueRollback>

namespace {

// Turns m_para and the camera's identity into placed preview labels, and reads dragged positions
// back into m_para. updateLayout lays out the texts, the QR codes, the barcode and its caption,
// then has showPlacements judge and draw the codes, which needs all elements in place. Each layout
// step also records in m_elements what is shown, and for codes in m_modules what was encoded.
// capturePositions is the way back, and has to run before the next updateLayout if a drag is to be
// kept.
const char *const kDateFormats[] = {"yyyy-MM-dd", "yyyy/MM/dd", "MM-dd-yyyy", "MM/dd/yyyy", "dd-MM-yyyy", "dd/MM/yyyy"};

} // namespace

LOGGING_CATEGORY("main")

void PrinterDialog::setLabelInfo(const LabelInfo &info)
{
    // Takes over these four fields and lays the label out before returning, through the directly
    // connected signal.
    m_labelInfo.cloudId = info.cloudId;
    m_labelInfo.qrCode = info.qrCode;
    m_labelInfo.serialNumber = info.serialNumber;
    m_labelInfo.mac = info.mac;
    emit signalUpdateParam();
}

// For aa:bb:cc:11:22:33, format 0 gives AA:BB:CC:11:22:33 and format 1 gives AABBCC112233. Any
// other format, such as -1 from a list without a selection, gives an empty text.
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
    // The placeholder counts only as the whole content, in any case: [mac] becomes the MAC, while
    // "SN [MAC]" is encoded as written.
    if (m_para.CustomizeBarcodeContext.compare(QLatin1String("[MAC]"), Qt::CaseInsensitive) == 0)
        return formattedMac();
    return m_para.CustomizeBarcodeContext;
}

void PrinterDialog::setLabelFont(QLabel *label, double mm)
{
    QFont font(QStringLiteral("Microsoft YaHei"));
    // A pixel size ties the text to the 300 dpi label area and not to the screen: 3 mm gives 35
    // pixels.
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
        // Sized again because the font has changed since the first adjustSize; the final size
        // decides whether an element lies on the label.
        e.label->adjustSize();
        e.label->show();
    } else {
        e.label->hide();
    }
    // A hidden label keeps the text it last had.
    e.text = e.label->text();
}

// The code's image is drawn with its verdict, once every element is laid out.
void PrinterDialog::layoutQrCode(int index, bool shown, const QString &text, const QPoint &pos)
{
    LabelElement &e = m_elements[index];
    e.visible = shown;
    e.kind = LabelElement::QrImage;
    e.text = text;
    // Cleared first, so a code that is hidden or cannot be encoded leaves no modules of an earlier
    // layout behind.
    m_modules[index] = CodeModules();
    if (!shown) {
        e.label->hide();
        return;
    }
    const int side = LabelUnits::mmToPixels(m_para.QRcodeWidthHeight);
    e.label->move(pos);
    e.label->resize(side, side);
    // On failure only the label is hidden; e.visible still says that the layout asks for this
    // code.
    if (!makeModules(index, m_modules[index]))
        e.label->hide();
}

void PrinterDialog::layoutBarcode()
{
    LabelElement &e = m_elements[CustomBarcode];
    e.visible = m_para.CustomizeBarcodeChecked;
    e.kind = LabelElement::Barcode;
    e.text = barcodeContent();
    m_modules[CustomBarcode] = CodeModules();
    if (!e.visible) {
        e.label->hide();
        return;
    }
    const int height = int(m_para.BarcodeHeight / 25.4 * LabelUnits::kLabelDpi);
    CodeModules modules;
    const bool made = makeModules(CustomBarcode, modules);
    // Moved before it is sized, since codeRect takes the position as well as the printer's
    // resolution.
    e.label->move(m_para.CustomizeBarcodePos);
    if (m_para.BarcodeRecommendedWidth) {
        if (!made) {
            e.label->hide();
            return;
        }
        e.label->resize(codeRect(CustomBarcode, modules, printerResolution(), e.label->pos()).size());
        // The label keeps its exact size, while the stored width is cut to whole millimetres: 400
        // pixels are 33.87 mm, stored as 33.
        m_para.BarcodeWidth = int(e.label->width() / double(LabelUnits::kLabelDpi) * 25.4);
        ui->doubleSpinBox_barcodeWidth->setValue(m_para.BarcodeWidth);
    } else {
        e.label->resize(LabelUnits::mmToPixels(m_para.BarcodeWidth), height);
        if (!made) {
            e.label->hide();
            return;
        }
    }
    // Reached only by a shown barcode that could be encoded; the early returns leave the cleared
    // modules.
    m_modules[CustomBarcode] = std::move(modules);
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
    // (0, 0) means "not placed", so a caption that capturePositions sends there is centred again
    // by the next layout.
    if (m_para.CustomizeBarcodeContextPos.isNull()) {
        // Not placed yet: centred under the barcode.
        const QLabel *bar = m_elements[CustomBarcode].label;
        // For a barcode at (100, 50) of 300 by 80 pixels and a caption 200 wide, this gives (150,
        // 130). It is stored, so the caption does not follow the barcode later. layoutBarcode must
        // have run before.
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
    // Marks the moves below as the dialog's own for eventFilter, and restores the former value on
    // leaving.
    const QScopedValueRollback<bool> placing(m_placing, true);
    m_captionSn = QStringLiteral("SN:");
    m_captionModel = QStringLiteral("Model:");
    m_captionMac = QStringLiteral("MAC:");
    m_captionId = QStringLiteral("ID:");
    const QString withCaption = QStringLiteral("%1 %2");
    PrinterPara &p = m_para;

    // The two-argument arg() fills both places in one pass, so a "%2" inside an ID is not taken
    // for a place marker.
    layoutText(CloudId, p.CloudIDChecked, withCaption.arg(m_captionId, m_labelInfo.cloudId), p.CloudIDPos);
    if (m_labelInfo.qrCode.isEmpty())
        m_labelInfo.qrCode = QStringLiteral("QR Code");
    layoutQrCode(IdQrCode, p.QRcodeChecked, m_labelInfo.qrCode, p.QRcodePos);
    layoutText(SerialNumber, p.SNChecked, withCaption.arg(m_captionSn, m_labelInfo.serialNumber), p.SNPos);
    // Guards the array index below. The limit is the list's count, so the list must not have more
    // items than the six entries of kDateFormats.
    if (p.DateFormat < 0 || p.DateFormat >= ui->comboBox_data->count())
        p.DateFormat = 0;
    layoutText(Date, p.DateChecked, QDate::currentDate().toString(QLatin1String(kDateFormats[p.DateFormat])), p.DatePos);
    layoutText(Mac, p.MacChecked, withCaption.arg(m_captionMac, formattedMac()), p.MacPos);
    layoutText(ProductModel, p.ProductModelChecked, withCaption.arg(m_captionModel, p.ProductModelContext),
               p.ProductModelPos);
    layoutQrCode(CustomQrCode, p.CustomizeQRcodeChecked, p.CustomizeQRcodeContext, p.CustomizeQRcodePos);
    layoutText(CustomText1, p.CustomizeChecked_1, p.CustomizeContext_1, p.CustomizePos_1);
    layoutText(CustomText2, p.CustomizeChecked_2, p.CustomizeContext_2, p.CustomizePos_2);
    layoutBarcode();
    layoutBarcodeCaption();
    showPlacements();
}

void PrinterDialog::capturePositions()
{
    // The test compares geometries, so the scope and the labels must share one coordinate system.
    // A label that ends exactly on the scope's edge still counts as inside.
    const QRect scope = ui->label_moveScope->geometry();
    QHash<int, QPoint> moved;
    auto pos = [&](int index, bool isCode) {
        const QLabel *label = m_elements[index].label;
        if (scope.contains(label->geometry()))
            return label->pos();
        // A caption that sticks out of the label is put back at the top-left corner, and so is a code
        // that fits there; each code captured before it keeps its place.
        const QPoint at = isCode ? overflowPosition(index, moved) : QPoint(0, 0);
        // Later codes are placed with this one at its new position, though its label has not moved
        // yet. The order of the three code calls below therefore matters.
        if (isCode)
            moved.insert(index, at);
        return at;
    };
    PrinterPara &p = m_para;
    p.CloudIDPos = m_elements[CloudId].label->pos();
    p.QRcodePos = pos(IdQrCode, true);
    p.SNPos = m_elements[SerialNumber].label->pos();
    p.DatePos = m_elements[Date].label->pos();
    p.ProductModelPos = m_elements[ProductModel].label->pos();
    p.MacPos = m_elements[Mac].label->pos();
    p.CustomizeQRcodePos = pos(CustomQrCode, true);
    p.CustomizePos_1 = m_elements[CustomText1].label->pos();
    p.CustomizePos_2 = m_elements[CustomText2].label->pos();
    p.CustomizeBarcodePos = pos(CustomBarcode, true);
    p.CustomizeBarcodeContextPos = pos(BarcodeCaption, false);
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
    // The range is given in millimetres, while the position set above is in label-area pixels.
    frm.dialog->setPosRange(m_para.LabelWidth, m_para.LabelHeight);
    if (frm.exec() != 1)
        return;
    // Runs outside updateLayout, so eventFilter sees the move and refreshes the verdicts at once.
    label->move(frm.dialog->labelPos());
    // A correction for an element off the label goes into m_para only; its label follows at the
    // next updateLayout.
    capturePositions();
}
