#pragma once
// A code on the label, drawn for the printer it goes to: each module a whole
// number of that printer's dots, the code centred in its element, and the
// quiet zone around it kept light.
#include "CodeModules.h"

#include <QRect>
#include <QString>

class QPrinter;

namespace LabelCode {

// Fewer dots per module do not scan.
constexpr int kMinModuleDots = 2;

struct Placement
{
    int moduleDots = 0; // below kMinModuleDots: the element is too small
    QRect code;         // the code, in device dots
    QRect zone;         // the code and its quiet zone
};

// `element`: the element's rectangle in device dots, not necessarily whole.
// The code gets as many whole dots per module as the element holds.
Placement place(const CodeModules &modules, const QRectF &element);

// The element's rectangle, given in label-area pixels, in dots of a `dpi` printer.
QRectF toDots(const QRect &labelPixels, int dpi);

// Label-area pixels per module of a barcode that keeps its own width: two
// pixels, or more where a `dpi` printer would print fewer than two dots.
int barcodeModulePixels(int dpi);

// The log line for an element too small for its code at `dpi`.
QString tooSmallLine(const QString &element, const CodeModules &modules, const QRectF &elementDots, int dpi);

// The resolution the label is drawn for on `printer`: the queue's own (its
// coarsest if it offers several: a module of whole dots there is still two
// dots or more on a finer one), else the printer's current one; the label
// area's own without a printer.
int resolutionFor(const QPrinter &printer);

} // namespace LabelCode
