#include "CodeModules.h"
#include "Utils.h"

#include <QImage>
#include <QPainter>

namespace {

constexpr int kQrQuietZone = 4;
constexpr int kBarcodeQuietZone = 10;
constexpr int kZintCode128 = 20;

} // namespace

bool CodeModules::qrCode(const QString &text, CodeModules &modules)
{
    // Read off the label's own QR image, so both come from one encoding.
    QImage image;
    if (!Utils::generateQRCode(text, Qt::white, Qt::black, image))
        return false;
    const int n = image.width() / Utils::kQrPixelsPerModule;
    if (n <= 0 || image.height() != image.width())
        return false;
    CodeModules out;
    out.columns = out.rows = n;
    out.quietZone = kQrQuietZone;
    out.dark.resize(size_t(n) * size_t(n));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c)
            out.dark[size_t(r) * size_t(n) + size_t(c)] =
                qGray(image.pixel(c * Utils::kQrPixelsPerModule, r * Utils::kQrPixelsPerModule)) < 128;
    }
    modules = std::move(out);
    return true;
}

bool CodeModules::code128(const QString &data, CodeModules &modules)
{
    // At scale 0.5 zint draws one pixel per module; one row says it all.
    QImage image;
    if (!Utils::generateBarcode(data, image, false, kZintCode128, 1, 0.5f, QStringLiteral("ffffff"),
                                QStringLiteral("000000")))
        return false;
    CodeModules out;
    out.columns = image.width();
    out.rows = 1;
    out.quietZone = kBarcodeQuietZone;
    out.dark.resize(size_t(out.columns));
    const int row = image.height() / 2;
    for (int c = 0; c < out.columns; ++c)
        out.dark[size_t(c)] = qGray(image.pixel(c, row)) < 128;
    // A barcode starts and ends with a bar.
    if (out.columns <= 0 || !out.dark.front() || !out.dark.back())
        return false;
    modules = std::move(out);
    return true;
}

void CodeModules::paint(QPainter &painter, const QPoint &origin, int moduleDots, int barHeight, const QColor &dark) const
{
    // Each dark module is its whole dots, drawn a little inside them on the
    // sides it shares with light: a rasteriser that fills every pixel a shape
    // touches, one that rounds the edges and one that takes pixel centres all
    // fill exactly those dots. Across, every rasteriser starts the page at its
    // left edge; down, one that starts it at the bottom of a page a fraction
    // of a dot high sees every edge up to half a dot lower, hence the deeper
    // inset there. Sides shared with dark stay on the dot, so nothing light
    // shows between two dark modules.
    constexpr qreal kInsetAcross = 0.25;
    constexpr qreal kInsetDown = 0.45;
    const int rowHeight = rows == 1 ? barHeight : moduleDots;
    auto darkAt = [&](int c, int r) { return c >= 0 && r >= 0 && c < columns && r < rows && isDark(c, r); };
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (int r = 0; r < rows; ++r) {
        int c = 0;
        while (c < columns) {
            if (!isDark(c, r)) {
                ++c;
                continue;
            }
            // One rectangle for a run of dark modules with the same neighbours above and below.
            const bool up = darkAt(c, r - 1), down = darkAt(c, r + 1);
            int end = c + 1;
            while (end < columns && isDark(end, r) && darkAt(end, r - 1) == up && darkAt(end, r + 1) == down)
                ++end;
            const qreal left = origin.x() + c * moduleDots + (darkAt(c - 1, r) ? 0 : kInsetAcross);
            const qreal right = origin.x() + end * moduleDots - (darkAt(end, r) ? 0 : kInsetAcross);
            const qreal top = origin.y() + r * rowHeight + (up ? 0 : kInsetDown);
            const qreal bottom = origin.y() + (r + 1) * rowHeight - (down ? 0 : kInsetDown);
            painter.fillRect(QRectF(left, top, right - left, bottom - top), dark);
            c = end;
        }
    }
    painter.restore();
}
