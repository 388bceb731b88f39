// Printing the label on the system's default printer.
#include "PrinterDialog.h"
#include "LabelCode.h"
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
    m_printer.setResolution(LabelCode::resolutionFor(m_printer));
    m_resolution = m_printer.resolution();
    const PrinterPara &p = m_para;
    const double pageWidth = p.DoubleRow ? 2 * p.LabelWidth + 2 : p.LabelWidth;
    m_printer.setPageSize(QPageSize(QSizeF(pageWidth, p.LabelHeight), QPageSize::Millimeter, QString(),
                                    QPageSize::FuzzyMatch));
    m_printer.setFullPage(true);
    m_printer.setPageMargins(QMarginsF(1, 0, 0, 0), QPageLayout::Millimeter);
    m_printer.setCopyCount(p.Copies);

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
    QRect rect = printer->pageLayout().paintRectPixels(printer->resolution());
    if (doubleRow) {
        // Half the page less a 2 mm gap.
        const int d = int((rect.width() - m_resolution * 2 / 25.4) * 0.5);
        if (half == 0)
            rect.setWidth(d);
        else
            rect.setLeft(rect.width() - d);
    }
    painter->setViewport(rect);
    painter->setWindow(QRect(QPoint(0, 0), ui->label_moveScope->size()));

    const PrinterPara &p = m_para;
    for (const LabelElement &e : m_elements) {
        if (e.visible && e.kind == LabelElement::Text) {
            const QPoint at = e.label->pos();
            painter->drawText(QPoint(at.x(), int(at.y() + p.FontSize / 25.4 * LabelUnits::kLabelDpi)), e.text);
        }
    }
    // The codes go last, each over its quiet zone made white: no other
    // element's ink lies on a code or in the light margin a scanner needs.
    for (int i = 0; i < ElementCount; ++i) {
        const LabelElement &e = m_elements[i];
        if (e.visible && e.kind != LabelElement::Text)
            printCode(painter, i);
    }
}

void PrinterDialog::printCode(QPainter *painter, int index)
{
    const LabelElement &e = m_elements[index];
    CodeModules modules;
    const bool qr = e.kind == LabelElement::QrImage;
    const QString content = qr ? e.text : barcodeContent();
    // A code that cannot be made leaves only its own place empty.
    if (!(qr ? CodeModules::qrCode(content, modules) : CodeModules::code128(content, modules))) {
        if (qr)
            LOG_ERROR("(ptdlg) generate qrcode err");
        else
            LOG_ERROR("(ptdlg) generate bar code err");
        return;
    }
    // The element's place through the page's mapping, its size from its millimetres:
    // the page, in whole points, may be a fraction of a dot narrower than the label.
    const QRect rect = codeRect(index, modules);
    const QRectF dots(painter->combinedTransform().map(QPointF(rect.topLeft())),
                      LabelCode::toDots(rect, m_resolution).size());
    const LabelCode::Placement at = LabelCode::place(modules, dots);
    if (at.moduleDots < LabelCode::kMinModuleDots) {
        LOG_ERROR().noquote() << "(ptdlg)" << LabelCode::tooSmallLine(elementName(index), modules, dots, m_resolution);
        return;
    }
    // One module is a whole number of the printer's dots, drawn in those dots.
    painter->save();
    painter->resetTransform();
    painter->fillRect(at.zone, Qt::white);
    modules.paint(*painter, at.code.topLeft(), at.moduleDots, at.code.height(), Qt::black);
    painter->restore();
}
