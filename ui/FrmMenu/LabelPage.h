#pragma once
// The page a label prints on, and the part of it each label gets: what the
// layout editor judges the codes against and what the print draws on.
#include "AppConfig.h"

#include <QPageSize>
#include <QRect>

namespace LabelPage {

// The page of one label, or of two side by side 2 mm apart, for a `dpi`
// printer: whole points, all a page of the print system can be, rounded up so
// that every dot of the label lies on it.
QPageSize pageSize(const PrinterPara &p, int dpi);

// Half `half` (0 left, 1 right) of a two-label page `page`, in `dpi` dots;
// the whole page for one label.
QRect labelRect(const QRect &page, int dpi, bool doubleRow, int half);

// The dots of a `dpi` printer that one label of `p` has on the page printed,
// from the label's top-left corner: a code must lie within them.
QSize printedDots(const PrinterPara &p, int dpi);

} // namespace LabelPage
