#include "LabelPage.h"

#include <QPageLayout>

#include <algorithm>
#include <cmath>

namespace LabelPage {

namespace {

constexpr double kPointsPerMm = 72 / 25.4;
constexpr double kGapMm = 2;
// Dark modules are drawn 0.45 dot inside their dots at light rows
// (CodeModules::paint): a page's rows may move by less than that.
constexpr double kMostRowShift = 0.4;
// Any resolution finds such a height within a few points.
constexpr int kMostExtraPoints = 4;

// Only the dots wholly on a page of `points` are printed.
int wholeDots(int points, int dpi)
{
    return int(std::floor(points * double(dpi) / 72 + 1e-9));
}

// How far a page of `points` is from whole `dpi` dots.
double rowShift(int points, int dpi)
{
    const double dots = points * double(dpi) / 72;
    return std::abs(dots - std::round(dots));
}

} // namespace

QPageSize pageSize(const PrinterPara &p, int dpi)
{
    const double widthMm = p.DoubleRow ? 2 * p.LabelWidth + kGapMm : p.LabelWidth;
    // A page rounded to the nearest point can be a dot or two short of the label, and cut a code at its edge.
    const int width = int(std::ceil(widthMm * kPointsPerMm - 1e-9));
    int height = int(std::ceil(p.LabelHeight * kPointsPerMm - 1e-9));
    // A renderer that rounds the page to whole dots and lays it from its
    // bottom edge moves every row by what it rounds off: near half a dot is
    // more than a module's edge takes, so such a height gets a point more.
    for (int more = 0; more < kMostExtraPoints && rowShift(height, dpi) > kMostRowShift; ++more)
        ++height;
    // Exact: a standard size within a few points could be smaller than the label.
    return QPageSize(QSize(width, height), QString(), QPageSize::ExactMatch);
}

QRect labelRect(const QRect &page, int dpi, bool doubleRow, int half)
{
    QRect rect = page;
    if (doubleRow) {
        // Half the page less the gap.
        const int d = int((rect.width() - dpi * kGapMm / 25.4) * 0.5);
        if (half == 0)
            rect.setWidth(d);
        else
            rect.setLeft(rect.width() - d);
    }
    return rect;
}

QSize printedDots(const PrinterPara &p, int dpi)
{
    const QPageSize size = pageSize(p, dpi);
    QPageLayout layout(size, QPageLayout::Portrait, QMarginsF());
    layout.setMode(QPageLayout::FullPageMode);
    const QRect page = layout.paintRectPixels(dpi);
    const QSize points = size.sizePoints();
    const int right = wholeDots(points.width(), dpi), bottom = wholeDots(points.height(), dpi);
    int width = right;
    if (p.DoubleRow) {
        // The same label prints in both halves: it has what the narrower one has.
        const QRect left = labelRect(page, dpi, true, 0), second = labelRect(page, dpi, true, 1);
        width = std::min(left.width(), right - second.left());
    }
    return QSize(width, bottom);
}

} // namespace LabelPage
