// Where the label's codes go on the chosen printer: the verdicts the editor
// shows, with each code's quiet zone, and that the print follows.
#include "PrinterDialog.h"
#include "LabelCode.h"
#include "LabelPage.h"
#include "LabelUnits.h"
#include "Logger.h"
#include "ui_PrinterDialog.h"

#include <QPainter>
#include <QScopedValueRollback>

#include <algorithm>

namespace {

const QColor kPreviewBackground("#B1B1B1");
const QColor kWarningMark(208, 0, 0);
constexpr int kWarningMarkWidth = 2;
constexpr int kNotesGap = 8;
const QString kZoneStyle = QStringLiteral("border: 1px dashed #1e6fd9; background: transparent;");
const QString kZoneWarningStyle = QStringLiteral("border: 2px solid #d00000; background: rgba(208, 0, 0, 48);");

} // namespace

LOGGING_CATEGORY("main")

QString PrinterDialog::elementName(int index)
{
    switch (index) {
    case IdQrCode: return QStringLiteral("ID QR code");
    case CustomQrCode: return QStringLiteral("customise QR code");
    default: return QStringLiteral("barcode");
    }
}

QString PrinterDialog::operatorElementName(int index)
{
    switch (index) {
    case IdQrCode: return tr("ID QR code");
    case CustomQrCode: return tr("customise QR code");
    default: return tr("barcode");
    }
}

bool PrinterDialog::makeModules(int index, CodeModules &modules) const
{
    if (m_elements[index].kind == LabelElement::QrImage)
        return CodeModules::qrCode(m_elements[index].text, modules);
    return CodeModules::code128(barcodeContent(), modules);
}

QRect PrinterDialog::codeRect(int index, const CodeModules &modules, int dpi, const QPoint &at) const
{
    if (m_elements[index].kind == LabelElement::QrImage) {
        const int side = LabelUnits::mmToPixels(m_para.QRcodeWidthHeight);
        return QRect(at, QSize(side, side));
    }
    const int height = int(m_para.BarcodeHeight / 25.4 * LabelUnits::kLabelDpi);
    const int width = m_para.BarcodeRecommendedWidth ? LabelCode::barcodeWidthPixels(modules.columns, dpi)
                                                     : LabelUnits::mmToPixels(m_para.BarcodeWidth);
    return QRect(at, QSize(width, height));
}

// The label is drawn for the queue's stated resolution; Qt's own is not the
// printer's, and sizing for it would pass codes no printer can print.
int PrinterDialog::printerResolution()
{
    if (!m_printer.isValid() || m_printer.printerName().isEmpty())
        return LabelUnits::kLabelDpi;
    const int stated = LabelCode::statedResolution(m_printer);
    if (stated > 0)
        return stated;
    const QString name = m_printer.printerName();
    if (m_unstatedResolutionWarned != name) {
        m_unstatedResolutionWarned = name;
        const QString line = QStringLiteral("printer \"%1\" states no resolution; label codes are sized for %2 dpi");
        LOG_WARNING().noquote() << "(ptdlg)" << line.arg(name).arg(LabelCode::kUnstatedDpi);
    }
    return LabelCode::kUnstatedDpi;
}

QVector<LabelPlacement::Item> PrinterDialog::placementItems(const CodeModules *modules, int dpi,
                                                            const QHash<int, QPoint> &moved) const
{
    QVector<LabelPlacement::Item> items;
    for (int i = 0; i < ElementCount; ++i) {
        const LabelElement &e = m_elements[i];
        if (!e.visible)
            continue;
        LabelPlacement::Item item;
        item.index = i;
        const QPoint at = moved.value(i, e.label->pos());
        if (e.kind == LabelElement::Text) {
            item.rect = QRect(at, e.label->size());
            item.text = e.text;
        } else if (!modules[i].isEmpty()) {
            item.rect = codeRect(i, modules[i], dpi, at);
            item.name = elementName(i);
            item.operatorName = operatorElementName(i);
            item.modules = &modules[i];
        } else {
            continue;
        }
        items.push_back(item);
    }
    return items;
}

// The overflow rule: a code that does not lie wholly on the label goes to its
// top-left corner, but only when it fits there beside the codes already on it;
// otherwise it stays, and is left off the label.
QPoint PrinterDialog::overflowPosition(int index, const QHash<int, QPoint> &moved)
{
    const QLabel *label = m_elements[index].label;
    const QSize area = ui->label_moveScope->size();
    if (label->width() > area.width() || label->height() > area.height())
        return label->pos();
    QHash<int, QPoint> there = moved;
    there.insert(index, QPoint(0, 0));
    const int dpi = printerResolution();
    const QVector<LabelPlacement::Code> codes = LabelPlacement::place(
        placementItems(m_modules, dpi, there), area, LabelPage::printedDots(m_para, dpi), m_para.LabelWidth,
        m_para.LabelHeight, dpi);
    for (const LabelPlacement::Code &c : codes) {
        if (c.verdict == LabelPlacement::Verdict::CoversCode && (c.index == index || c.coveredCode == index))
            return label->pos();
    }
    return QPoint(0, 0);
}

// Each code as the print will have it: drawn where it prints, grey where it is
// left off, with its quiet zone around it and marked where that zone takes in
// text or another code.
void PrinterDialog::showPlacements(bool logged)
{
    const QScopedValueRollback<bool> placing(m_placing, true);
    for (QLabel *zone : m_zones)
        zone->hide();
    // A move is judged at the resolution of its layout: asking the print
    // server at each step of a drag would hold up the mouse.
    if (logged)
        m_placementDpi = printerResolution();
    const int dpi = m_placementDpi;
    const QVector<LabelPlacement::Code> codes =
        LabelPlacement::place(placementItems(m_modules, dpi), ui->label_moveScope->size(),
                              LabelPage::printedDots(m_para, dpi), m_para.LabelWidth, m_para.LabelHeight, dpi);
    if (logged)
        logQuietZones(codes);
    QStringList notes;
    for (const LabelPlacement::Code &c : codes) {
        if (c.verdict != LabelPlacement::Verdict::Fits) {
            if (logged)
                LOG_WARNING().noquote() << "(ptdlg)" << c.line;
            notes << c.operatorText;
        }
        for (const QString &text : c.coveredTexts)
            notes << tr("The %1 is framed red: the text \"%2\" lies in its quiet zone, the blank margin a scanner "
                        "needs around the code; the print cuts the text there")
                         .arg(operatorElementName(c.index), text);
        // The customise QR code shows dark red in the editor, and prints black.
        previewCode(c.index, c, c.index == CustomQrCode ? QColor(200, 0, 0, 255) : QColor(Qt::black));
        if (c.verdict == LabelPlacement::Verdict::Fits || c.verdict == LabelPlacement::Verdict::CoversCode) {
            QLabel *zone = m_zones[c.index];
            const bool warn = c.verdict != LabelPlacement::Verdict::Fits || !c.coveredTexts.isEmpty();
            zone->setStyleSheet(warn ? kZoneWarningStyle : kZoneStyle);
            zone->setGeometry(LabelPlacement::toPixels(c.at.zone, dpi));
            zone->show();
        }
    }
    showCodeNotes(notes);
}

// Texts in a code's quiet zone are logged once for each layout that puts them
// there: not again at each re-layout, nor for each camera printed.
void PrinterDialog::logQuietZones(const QVector<LabelPlacement::Code> &codes)
{
    QString layout;
    for (const LabelPlacement::Code &c : codes) {
        if (c.coveredItems.isEmpty())
            continue;
        const QRect code = m_elements[c.index].label->geometry();
        layout += QStringLiteral("%1@%2,%3,%4,%5:").arg(c.index).arg(code.x()).arg(code.y()).arg(code.width())
                      .arg(code.height());
        for (int text : c.coveredItems) {
            const QPoint at = m_elements[text].label->pos();
            layout += QStringLiteral("%1@%2,%3;").arg(text).arg(at.x()).arg(at.y());
        }
    }
    if (layout == m_quietZonesLogged)
        return;
    m_quietZonesLogged = layout;
    for (const LabelPlacement::Code &c : codes) {
        for (const QString &text : c.coveredTexts)
            LOG_WARNING().noquote() << "(ptdlg)" << LabelPlacement::coveredTextLine(elementName(c.index), text);
    }
}

// Why each code is framed red, in the station's language, under the label.
void PrinterDialog::showCodeNotes(const QStringList &notes)
{
    QLabel *label = ui->label_codeNotes;
    label->setText(notes.join(QLatin1Char('\n')));
    label->setVisible(!notes.isEmpty());
    placeCodeNotes();
}

void PrinterDialog::placeCodeNotes()
{
    const QRect area = ui->label_moveScope->geometry();
    const int top = area.bottom() + 1 + kNotesGap;
    const int width = std::max(area.width(), ui->frame_preview->width() - 2 * kNotesGap);
    QLabel *label = ui->label_codeNotes;
    label->setGeometry(area.left(), top, width, std::max(label->heightForWidth(width), 0));
}

// The element as the label area shows it: the code's modules in whole pixels
// on the grey of the preview where it prints, only the grey where it is left
// off, framed in red where it is left off or its quiet zone takes in text.
void PrinterDialog::previewCode(int index, const LabelPlacement::Code &code, const QColor &dark)
{
    QLabel *label = m_elements[index].label;
    QImage image(label->size(), QImage::Format_RGB32);
    image.fill(kPreviewBackground);
    QPainter painter(&image);
    if (code.verdict == LabelPlacement::Verdict::Fits) {
        const CodeModules &modules = m_modules[index];
        const LabelCode::Placement at = LabelCode::place(modules, QRectF(QPointF(0, 0), QSizeF(label->size())));
        modules.paint(painter, at.code.topLeft(), at.moduleDots, at.code.height(), dark);
    }
    if (code.verdict != LabelPlacement::Verdict::Fits || !code.coveredTexts.isEmpty()) {
        const int w = image.width(), h = image.height(), m = kWarningMarkWidth;
        for (const QRect &edge : {QRect(0, 0, w, m), QRect(0, h - m, w, m), QRect(0, 0, m, h), QRect(w - m, 0, m, h)})
            painter.fillRect(edge, kWarningMark);
    }
    painter.end();
    label->setPixmap(QPixmap::fromImage(image));
    label->show();
}
