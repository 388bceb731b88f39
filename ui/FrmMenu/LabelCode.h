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

// The label-area width of a barcode of `columns` modules that keeps its own
// width: two pixels a module, or as few more as give a `dpi` printer two dots
// a module wherever the barcode sits.
int barcodeWidthPixels(int columns, int dpi);

// The millimetres, rounded up to a tenth, that a code needs across at `dpi`.
double neededMm(const CodeModules &modules, int dpi);

// The log line for an element too small for its code at `dpi`.
QString tooSmallLine(const QString &element, const CodeModules &modules, const QRectF &elementDots, int dpi);

// The coarsest common resolution of thermal label printers: what codes are
// sized for on a printer that does not state its own.
constexpr int kUnstatedDpi = 203;

// The resolution `printer`'s queue states: its Resolution option (the
// coarsest if it offers several: a module of whole dots there is still two
// dots or more on a finer one), else its default resolution; 0 when it states
// none.
int statedResolution(const QPrinter &printer);

} // namespace LabelCode
