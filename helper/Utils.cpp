/*
 * Turns text into label images by two paths: zint renders the barcode in the colours given, while
 * the QR code is taken in black and white from encodeQRCodeBitmap and then recoloured. Both paths
 * build a local image and assign it to the caller's only as the last step, so a false return
 * leaves the caller's image as it was.
 */
#include "Utils.h"

#include <QDebug>
#include <QRegularExpression>

#include <cstring>
#include <memory>
#include <zint.h>

namespace {

// zint takes colours as text; only six hex digits reach its fixed-size fields.
bool copyColour(const QString &colour, char *field, size_t fieldSize)
{
    static const QRegularExpression sixHex("^[0-9A-Fa-f]{6}$");
    if (!sixHex.match(colour).hasMatch())
        return false;
    const QByteArray bytes = colour.toLatin1();
    // Equal sizes are refused too, because the copy below takes one byte more than the digits: the
    // terminating zero.
    if (size_t(bytes.size()) >= fieldSize)
        return false;
    std::memcpy(field, bytes.constData(), size_t(bytes.size()) + 1);
    return true;
}

struct SymbolDeleter {
    void operator()(zint_symbol *s) const { ZBarcode_Delete(s); }
};

} // namespace

bool Utils::generateBarcode(const QString &data, QImage &image, bool showText, int symbology, int height,
                            float scale, const QString &background, const QString &foreground)
{
    // The deleter frees the symbol, and the bitmap zint hangs on it, on every return path.
    std::unique_ptr<zint_symbol, SymbolDeleter> symbol(ZBarcode_Create());
    if (!symbol) {
        QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO).critical();
        return false;
    }
    symbol->symbology = symbology;
    symbol->height = float(height);
    symbol->scale = scale;
    symbol->show_hrt = showText ? 1 : 0;
    if (!copyColour(background, symbol->bgcolour, sizeof symbol->bgcolour)
        || !copyColour(foreground, symbol->fgcolour, sizeof symbol->fgcolour)) {
        QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO).critical();
        return false;
    }
    const QByteArray bytes = data.toUtf8();
    // Warnings (below ZINT_ERROR) still give a usable symbol.
    const int result = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                  bytes.size(), 0);
    if (result >= ZINT_ERROR || !symbol->bitmap || symbol->bitmap_width <= 0 || symbol->bitmap_height <= 0) {
        QMessageLogger(__FILE__, __LINE__, Q_FUNC_INFO).critical();
        return false;
    }
    QImage out(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB888);
    // zint stores three bytes per pixel with no gap between rows, so p runs straight on from one
    // row to the next.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(symbol->bitmap);
    for (int y = 0; y < symbol->bitmap_height; ++y) {
        for (int x = 0; x < symbol->bitmap_width; ++x, p += 3)
            out.setPixelColor(x, y, QColor(p[0], p[1], p[2], 255));
    }
    image = out;
    return true;
}

bool Utils::generateQRCode(const QString &text, const QColor &background, const QColor &foreground, QImage &image)
{
    // Refused before encoding, so empty text does not touch the bitmap file either.
    if (text.isEmpty())
        return false;
    BmpFileHeader fileHeader;
    BmpInfoHeader infoHeader;
    std::vector<unsigned char> pixels;
    // UTF-8, so that a label never depends on the machine's locale.
    if (encodeQRCodeBitmap(text.toUtf8(), fileHeader, infoHeader, pixels) != 0)
        return false;
    // This QImage constructor only borrows the buffer; copy() gives the image its own memory,
    // which must outlive pixels. The row length is passed because QImage otherwise assumes rows
    // aligned to 4 bytes.
    QImage out = QImage(pixels.data(), infoHeader.width, infoHeader.height, infoHeader.width * 3,
                        QImage::Format_RGB888)
                     .copy();
    if (out.isNull())
        return false;
    const QColor white(255, 255, 255, 255);
    for (int x = 0; x < out.width(); ++x) {
        // The bitmap holds pure black and pure white only, so an exact comparison is enough to
        // tell light from dark.
        for (int y = 0; y < out.height(); ++y)
            out.setPixelColor(x, y, out.pixelColor(x, y) == white ? background : foreground);
    }
    image = out;
    return true;
}
