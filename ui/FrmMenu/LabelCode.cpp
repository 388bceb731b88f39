#include "LabelCode.h"
#include "LabelUnits.h"
#include "PpdResolution.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cmath>

namespace LabelCode {

namespace {

// The element's whole dots: its edges rounded to the nearest dot.
QSize wholeDots(const QRectF &element, QPoint &topLeft)
{
    // The edges are rounded, not the width: from 10.4 to 30.6 gives 10 to 31, so 21 dots, though
    // the width of 20.2 alone would round to 20.
    topLeft = QPoint(qRound(element.left()), qRound(element.top()));
    return QSize(qRound(element.right()) - topLeft.x(), qRound(element.bottom()) - topLeft.y());
}

// A barcode's modules are counted across only; its bars take the whole height.
int moduleDotsIn(const CodeModules &modules, const QSize &dots)
{
    if (modules.isEmpty() || dots.width() <= 0 || dots.height() <= 0)
        return 0;
    // Integer division drops the remainder: 100 dots for 29 columns give 3 dots a module.
    const int across = dots.width() / modules.columns;
    return modules.rows == 1 ? across : std::min(across, dots.height() / modules.rows);
}

} // namespace

Placement place(const CodeModules &modules, const QRectF &element)
{
    Placement p;
    QPoint topLeft;
    const QSize dots = wholeDots(element, topLeft);
    p.moduleDots = moduleDotsIn(modules, dots);
    // Zero leaves both rectangles empty. One dot a module still gets them, so callers must compare
    // moduleDots with kMinModuleDots themselves.
    if (p.moduleDots <= 0)
        return p;
    const int width = modules.columns * p.moduleDots;
    const int height = modules.rows == 1 ? dots.height() : modules.rows * p.moduleDots;
    // Of 100 dots, 29 modules of 3 dots use 87; the spare 13 put 6 on the left and 7 on the right.
    p.code = QRect(topLeft.x() + (dots.width() - width) / 2, topLeft.y() + (dots.height() - height) / 2, width, height);
    const int quiet = modules.quietZone * p.moduleDots;
    p.zone = p.code.adjusted(-quiet, modules.rows == 1 ? 0 : -quiet, quiet, modules.rows == 1 ? 0 : quiet);
    return p;
}

QRectF toDots(const QRect &labelPixels, int dpi)
{
    const qreal s = qreal(dpi) / LabelUnits::kLabelDpi;
    return QRectF(labelPixels.x() * s, labelPixels.y() * s, labelPixels.width() * s, labelPixels.height() * s);
}

int barcodeWidthPixels(int columns, int dpi)
{
    // Whole dots of the element, however its edges round, are at least the whole part of its width.
    const int forPrinter = int(std::ceil(double(columns) * kMinModuleDots * LabelUnits::kLabelDpi / dpi));
    // For 100 columns at 203 dpi the printer needs 295.6 pixels, so 296 wins over 200; at 600 dpi
    // it needs 100, and 200 stays.
    return std::max(columns * LabelUnits::kBarcodeModulePixels, forPrinter);
}

double neededMm(const CodeModules &modules, int dpi)
{
    // 29 columns at 203 dpi are 58 dots or 7.26 mm, given as 7.3.
    return std::ceil(modules.columns * kMinModuleDots * 25.4 / dpi * 10) / 10;
}

QString tooSmallLine(const QString &element, const CodeModules &modules, const QRectF &elementDots, int dpi)
{
    QPoint topLeft;
    const QSize dots = wholeDots(elementDots, topLeft);
    const int needed = modules.columns * kMinModuleDots;
    const int has = modules.rows == 1 ? dots.width() : std::min(dots.width(), dots.height());
    return QStringLiteral("%1 too small for a %2-dpi printer: %3 modules need %4 dots (%5 mm), it has %6; not printed")
        .arg(element)
        .arg(dpi)
        .arg(modules.columns)
        .arg(needed)
        .arg(neededMm(modules, dpi), 0, 'f', 1)
        .arg(has);
}

int statedResolution(const QPrinter &printer)
{
    const QList<int> offered = QPrinterInfo(printer).supportedResolutions();
    if (!offered.isEmpty())
        return *std::min_element(offered.begin(), offered.end());
    // A description without a Resolution option may still state its one resolution.
    return PpdResolution::defaultResolution(printer.printerName());
}

} // namespace LabelCode
