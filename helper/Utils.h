#pragma once
// Raster images for the product label: a one-dimensional barcode and a QR code.
// The functions keep no state between calls.
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

#pragma pack(push, 1)
// The two headers of an uncompressed 24-bit bitmap file, little-endian as stored.
struct BmpFileHeader {
    uint16_t signature;  // "BM"
    uint32_t fileSize;   // pixel bytes + 54
    uint32_t reserved;
    uint32_t pixelOffset; // 54
};
struct BmpInfoHeader {
    uint32_t headerSize; // 40
    int32_t width;
    int32_t height;      // positive, although the top row is stored first
    uint16_t planes;     // 1
    uint16_t bitsPerPixel; // 24
    uint32_t compression;  // 0
    uint32_t imageSize;    // pixel bytes
    int32_t xPixelsPerMetre; // 3780
    int32_t yPixelsPerMetre; // 3780
    uint32_t coloursUsed;
    uint32_t importantColours;
};
#pragma pack(pop)
static_assert(sizeof(BmpFileHeader) == 14 && sizeof(BmpInfoHeader) == 40, "bitmap headers are 14 and 40 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bitmap headers are written as they lie in memory");

class Utils
{
public:
    // Pixels per module side of the QR bitmap.
    static constexpr int kQrPixelsPerModule = 8;

    // `symbology` is zint's number (20: Code 128); colours are six hexadecimal digits.
    static bool generateBarcode(const QString &data, QImage &image, bool showText, int symbology, int height,
                                float scale, const QString &background, const QString &foreground);
    static bool generateQRCode(const QString &text, const QColor &background, const QColor &foreground,
                               QImage &image);
    // The QR symbol of `text` at 8 x 8 pixels per module, no quiet zone, dark modules 0,0,0 and light
    // 255,255,255, top row first; also written to "./test.bmp". 0 on success, -1 on failure.
    static int encodeQRCodeBitmap(const QByteArray &text, BmpFileHeader &fileHeader, BmpInfoHeader &infoHeader,
                                  std::vector<unsigned char> &pixels);
};
