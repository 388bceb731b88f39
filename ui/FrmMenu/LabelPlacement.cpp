/*
 * Decides which codes of a label can be printed and explains the ones that cannot. place() takes
 * the items in order, sizes a code in printer dots, and tests it for size, then for the edges,
 * then against the codes accepted before it. A rejected code gets its log line and operator text
 * from leftOff(); an accepted one gets the list of texts its quiet zone cuts.
 */
#include "LabelPlacement.h"
#include "LabelUnits.h"

#include <QCoreApplication>

#include <cmath>

namespace LabelPlacement {

namespace {

// Millimetres of label-area pixels, rounded up to a tenth: what a size needs.
QString neededMm(int pixels)
{
    // 118 pixels are 9.99 mm and give 10.0. The 1e-9 keeps an exact tenth, such as 12.7 mm for 150
    // pixels, from being pushed to 12.8 by floating-point error.
    return QString::number(std::ceil(LabelUnits::pixelsToMm(pixels) * 10 - 1e-9) / 10, 'f', 1);
}

QString mm(double v)
{
    // Rounds to the nearest tenth, unlike neededMm(), so use it for positions and for sizes
    // already rounded up.
    return QString::number(v, 'f', 1);
}

// Needs an item with modules. The covered names matter for CoversCode alone and may be empty for
// the other verdicts.
void leftOff(Code &c, const Item &item, const QSize &labelPixels, double labelWidthMm, double labelHeightMm,
             const QRectF &dots, int dpi, const QString &coveredName, const QString &coveredOperatorName)
{
    const int modules = item.modules->columns;
    switch (c.verdict) {
    case Verdict::TooSmall:
        c.line = LabelCode::tooSmallLine(item.name, *item.modules, dots, dpi);
        c.operatorText = QCoreApplication::translate("PrinterDialog", "The %1 was left off the label: it is too small "
                                                                      "for the printer, its %2 modules need %3 mm")
                             .arg(item.operatorName)
                             .arg(modules)
                             .arg(mm(LabelCode::neededMm(*item.modules, dpi)));
        break;
    case Verdict::OffLabel: {
        const QString w = neededMm(item.rect.width()), h = neededMm(item.rect.height());
        const QString x = mm(LabelUnits::pixelsToMm(item.rect.x())), y = mm(LabelUnits::pixelsToMm(item.rect.y()));
        // An arg() call fills the lowest place numbers still open, so the chain must keep this
        // order: name, module count, the six measures in one call as %3 to %8, then the pixel
        // sizes as %9 and %10.
        c.line = QStringLiteral("%1 does not fit on the label: %2 modules need %3 x %4 mm from (%5, %6) mm, "
                                "the label is %7 x %8 mm (%9 x %10 pixels); not printed")
                     .arg(item.name)
                     .arg(modules)
                     .arg(w, h, x, y, mm(labelWidthMm), mm(labelHeightMm))
                     .arg(labelPixels.width())
                     .arg(labelPixels.height());
        c.operatorText = QCoreApplication::translate("PrinterDialog",
                                                     "The %1 was left off the label: it does not fit there, its "
                                                     "%2 modules need %3 x %4 mm from (%5, %6) mm on a label of "
                                                     "%7 x %8 mm")
                             .arg(item.operatorName)
                             .arg(modules)
                             .arg(w, h, x, y, mm(labelWidthMm), mm(labelHeightMm));
        break;
    }
    case Verdict::CoversCode:
        c.line = QStringLiteral("%1 would lie on %2 with its quiet zone; not printed").arg(item.name, coveredName);
        c.operatorText =
            QCoreApplication::translate("PrinterDialog", "The %1 was left off the label: it would lie on the %2")
                .arg(item.operatorName, coveredOperatorName);
        break;
    case Verdict::Fits:
        break;
    }
}

} // namespace

// The order of the items is their priority: where two codes collide, the earlier one stays. The
// result has one entry per item with modules, fitting or not, and its index leads back to the
// item.
QVector<Code> place(const QVector<Item> &items, const QSize &labelPixels, const QSize &printedDots,
                    double labelWidthMm, double labelHeightMm, int dpi)
{
    // The two limits are in different units: label is compared with item rectangles in label
    // pixels, printed with code rectangles in printer dots.
    const QRect label(QPoint(0, 0), labelPixels);
    const QRect printed(QPoint(0, 0), printedDots);
    QVector<Code> codes;
    QVector<const Item *> codeItems;
    for (const Item &item : items) {
        if (!item.modules)
            continue;
        Code c;
        c.index = item.index;
        const QRectF dots = LabelCode::toDots(item.rect, dpi);
        c.at = LabelCode::place(*item.modules, dots);
        const Item *covered = nullptr;
        // Size comes first because a code with no dots per module has an empty rectangle, which
        // the edge test would wrongly report as off the label.
        if (c.at.moduleDots < LabelCode::kMinModuleDots) {
            c.verdict = Verdict::TooSmall;
        } else if (!label.contains(item.rect) || !printed.contains(c.at.code)) {
            // Left off whole, never printed cut at the label's or the page's edge.
            c.verdict = Verdict::OffLabel;
        } else {
            // A later code never spoils one placed before it: each keeps its ink and quiet zone to itself.
            for (int k = 0; k < codes.size() && !covered; ++k) {
                // A rejected code takes up no room, so a later one may use its place. Two quiet
                // zones may overlap; a zone touching the other code's ink may not, and this is
                // tested both ways.
                const Code &before = codes[k];
                if (before.verdict == Verdict::Fits &&
                    (c.at.zone.intersects(before.at.code) || c.at.code.intersects(before.at.zone)))
                    covered = codeItems[k];
            }
            if (covered) {
                c.verdict = Verdict::CoversCode;
                c.coveredCode = covered->index;
            }
        }
        if (c.verdict == Verdict::Fits) {
            // Texts never reject a code. The whole list is searched, so a text is found whether it
            // stands before or after the code.
            for (const Item &text : items) {
                const bool inZone = QRectF(c.at.zone).intersects(LabelCode::toDots(text.rect, dpi));
                if (!text.modules && !text.text.isEmpty() && inZone) {
                    c.coveredTexts << text.text;
                    c.coveredItems << text.index;
                }
            }
        } else {
            leftOff(c, item, labelPixels, labelWidthMm, labelHeightMm, dots, dpi, covered ? covered->name : QString(),
                    covered ? covered->operatorName : QString());
        }
        codes.push_back(c);
        // Added for rejected codes as well, so that codeItems[k] stays the item of codes[k]. The
        // pointers lead into the caller's vector and are used only during this call.
        codeItems.push_back(&item);
    }
    return codes;
}

QString coveredTextLine(const QString &code, const QString &text)
{
    return QStringLiteral("%1 quiet zone covers the text \"%2\"; the code is kept, the text is cut there")
        .arg(code, text);
}

QRect toPixels(const QRect &dots, int dpi)
{
    const qreal s = qreal(LabelUnits::kLabelDpi) / dpi;
    return QRectF(dots.x() * s, dots.y() * s, dots.width() * s, dots.height() * s).toAlignedRect();
}

} // namespace LabelPlacement
