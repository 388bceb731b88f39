// Printing the label on the system's default printer.
#include "PrinterDialog.h"
#include "LabelUnits.h"
#include "Logger.h"
#include "QUIHelper.h"
#include "Utils.h"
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
        if (!e.visible)
            continue;
        const QPoint at = e.label->pos();
        if (e.kind == LabelElement::QrImage) {
            QImage image;
            // A code that cannot be made leaves only its own place empty.
            if (!Utils::generateQRCode(e.text, QColor("#B1B1B1"), QColor(0, 0, 0, 255), image)) {
                LOG_ERROR("(ptdlg) generate qrcode err");
                continue;
            }
            const int side = LabelUnits::mmToPixels(p.QRcodeWidthHeight);
            painter->drawImage(at, image.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation));
        } else if (e.kind == LabelElement::Text) {
            painter->drawText(QPoint(at.x(), int(at.y() + p.FontSize / 25.4 * LabelUnits::kLabelDpi)), e.text);
        } else {
            const int height = int(p.BarcodeHeight / 25.4 * LabelUnits::kLabelDpi);
            QImage image;
            if (!labelBarcode(barcodeContent(), height, QStringLiteral("ffffff"), image)) {
                LOG_ERROR("(ptdlg) generate bar code err");
                continue;
            }
            if (!p.BarcodeRecommendedWidth)
                image = image.scaled(LabelUnits::mmToPixels(p.BarcodeWidth), height, Qt::IgnoreAspectRatio,
                                     Qt::FastTransformation);
            painter->drawImage(at, image);
        }
    }
}
