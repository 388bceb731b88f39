// Printing the label on the system's default printer.
#include "PrinterDialog.h"
#include "LabelCode.h"
#include "LabelPage.h"
#include "LabelUnits.h"
#include "Logger.h"
#include "QUIHelper.h"
#include "ui_PrinterDialog.h"

#include <QPainter>
#include <QPageLayout>

LOGGING_CATEGORY("main")

void PrinterDialog::on_pushButton_previewPrint_clicked()
{
    printImpl();
}

void PrinterDialog::printImpl()
{
    if (!m_printer.isValid() || m_printer.printerName().isEmpty()) {
        QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO).critical();
        QUIHelper::showMessageBoxWarning(tr("Alert"), tr("No Printer Detected"), 0, true);
        return;
    }
    // Codes are drawn in the queue's own dots: Qt's high resolution is not the printer's.
    m_printer.setResolution(printerResolution());
    m_resolution = m_printer.resolution();
    const PrinterPara &p = m_para;
    m_printer.setPageSize(LabelPage::pageSize(p, m_resolution));
    m_printer.setFullPage(true);
    m_printer.setPageMargins(QMarginsF(1, 0, 0, 0), QPageLayout::Millimeter);
    m_printer.setCopyCount(p.Copies);

    // The codes are placed as the editor places them; what does not fit is
    // left off, said in the log and handed to the operator, and the rest prints.
    m_leftOff.clear();
    for (int i = 0; i < ElementCount; ++i) {
        const LabelElement &e = m_elements[i];
        m_printModules[i] = CodeModules();
        if (!e.visible || e.kind == LabelElement::Text || makeModules(i, m_printModules[i]))
            continue;
        if (e.kind == LabelElement::QrImage)
            LOG_ERROR("(ptdlg) generate qrcode err");
        else
            LOG_ERROR("(ptdlg) generate bar code err");
    }
    m_printCodes = LabelPlacement::place(placementItems(m_printModules, m_resolution), ui->label_moveScope->size(),
                                         LabelPage::printedDots(p, m_resolution), p.LabelWidth, p.LabelHeight,
                                         m_resolution);
    for (const LabelPlacement::Code &c : m_printCodes) {
        if (c.verdict != LabelPlacement::Verdict::Fits) {
            LOG_ERROR().noquote() << "(ptdlg)" << c.line;
            m_leftOff << c.operatorText;
        }
    }
    logQuietZones(m_printCodes);

    QPainter painter(&m_printer);
    // The painter's window is the label area in 300-dpi pixels, so the font is
    // sized in those pixels: text prints FontSize mm high on any printer.
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(LabelUnits::mmToPixels(p.FontSize));
    painter.setFont(font);
    if (!p.DoubleRow) {
        paintPrinter(&painter, &m_printer, false, 0);
    } else {
        paintPrinter(&painter, &m_printer, true, 0);
        paintPrinter(&painter, &m_printer, true, 1);
    }
    painter.end();
}

void PrinterDialog::paintPrinter(QPainter *painter, QPrinter *printer, bool doubleRow, int half)
{
    const QRect rect =
        LabelPage::labelRect(printer->pageLayout().paintRectPixels(printer->resolution()), m_resolution, doubleRow, half);
    // The label area maps onto the label at exactly the printer's dots per
    // label pixel, the scale of the editor's verdicts.
    const qreal s = qreal(m_resolution) / LabelUnits::kLabelDpi;
    painter->save();
    painter->setTransform(QTransform::fromTranslate(rect.left(), rect.top()).scale(s, s));
    const PrinterPara &p = m_para;
    for (const LabelElement &e : m_elements) {
        if (e.visible && e.kind == LabelElement::Text) {
            const QPoint at = e.label->pos();
            painter->drawText(QPoint(at.x(), int(at.y() + p.FontSize / 25.4 * LabelUnits::kLabelDpi)), e.text);
        }
    }
    // The codes go last, each over its quiet zone made white: no other
    // element's ink lies on a code or in the light margin a scanner needs.
    painter->setTransform(QTransform::fromTranslate(rect.left(), rect.top()));
    for (const LabelPlacement::Code &c : m_printCodes) {
        if (c.verdict == LabelPlacement::Verdict::Fits)
            printCode(painter, c, QRect(QPoint(0, 0), rect.size()));
    }
    painter->restore();
}

// `half`: this label's part of the page, from the label's top-left corner in dots.
void PrinterDialog::printCode(QPainter *painter, const LabelPlacement::Code &code, const QRect &half)
{
    // One module is a whole number of the printer's dots, drawn in those dots;
    // the quiet zone past the label's edge is the backing's, or the other label's.
    painter->fillRect(code.at.zone.intersected(half), Qt::white);
    m_printModules[code.index].paint(*painter, code.at.code.topLeft(), code.at.moduleDots, code.at.code.height(),
                                     Qt::black);
}
