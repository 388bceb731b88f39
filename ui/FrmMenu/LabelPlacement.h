#pragma once
// Where each code of the label goes on a printer, and whether it goes there
// at all: the one verdict that the layout editor shows and the print follows.
#include "CodeModules.h"
#include "LabelCode.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

namespace LabelPlacement {

// One shown element of the label, in label-area pixels.
struct Item
{
    int index = 0;
    QRect rect;
    QString name;                         // a code's name in the log
    QString operatorName;                 // and in the station's language
    QString text;                         // a text's text
    const CodeModules *modules = nullptr; // null for a text
};

enum class Verdict {
    Fits,
    TooSmall,   // fewer than kMinModuleDots a module
    OffLabel,   // not wholly on the label
    CoversCode, // its ink or quiet zone would lie on a code placed before it
};

struct Code
{
    int index = 0;
    Verdict verdict = Verdict::Fits;
    LabelCode::Placement at;  // in dots from the label's top-left corner
    int coveredCode = -1;     // CoversCode: the code it would cover
    QStringList coveredTexts; // Fits: the texts lying in its quiet zone
    QVector<int> coveredItems; // and their elements' indexes
    QString line;             // the log line of a code left off
    QString operatorText;     // and the operator's line, in the station's language
};

// Every code among `items`, in their order. A code is printed only when it
// fits; the texts in its quiet zone are then cut where they lie in it.
// `printedDots`: the dots the label has on the page printed (LabelPage).
QVector<Code> place(const QVector<Item> &items, const QSize &labelPixels, const QSize &printedDots,
                    double labelWidthMm, double labelHeightMm, int dpi);

// The log line of a code whose quiet zone covers `text`.
QString coveredTextLine(const QString &code, const QString &text);

// A rectangle in dots of a `dpi` printer as label-area pixels, grown to whole pixels.
QRect toPixels(const QRect &dots, int dpi);

} // namespace LabelPlacement
