#pragma once
// The label area is the label at 300 dots per inch.
#include <cmath>

namespace LabelUnits {

constexpr int kLabelDpi = 300;
// Label-area pixels per bar module of a barcode: 0.17 mm.
constexpr int kBarcodeModulePixels = 2;

// Layout sizes truncate toward zero.
inline int mmToPixels(double mm)
{
    return int(mm / 25.4 * kLabelDpi);
}

inline double pixelsToMm(int pixels)
{
    return pixels / double(kLabelDpi) * 25.4;
}

} // namespace LabelUnits
