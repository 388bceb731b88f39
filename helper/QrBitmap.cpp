// The QR symbol as a 24-bit bitmap, and its copy in "./test.bmp".
#include "Utils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <qrencode.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kPixelsPerModule = Utils::kQrPixelsPerModule;
constexpr char kBitmapFile[] = "./test.bmp";

struct QrDeleter {
    void operator()(QRcode *c) const { QRcode_free(c); }
};

// write may accept fewer bytes than asked, so the loop moves p past what was taken and repeats
// until size reaches 0.
bool writeAll(int fd, const void *data, size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

// Written beside the file and renamed over it: a reader never sees half a file,
// and a link standing at the name is replaced, not followed.
void writeBitmapFile(const BmpFileHeader &fileHeader, const BmpInfoHeader &infoHeader,
                     const std::vector<unsigned char> &pixels)
{
    // mkstemp fills in the X's in place, so this must be a writable array; it then holds the name
    // that rename and unlink need.
    char tmp[] = "./test.bmp.XXXXXX";
    int fd = mkstemp(tmp);
    if (fd < 0) {
        std::fputs("Unable to open file", stdout);
        return;
    }
    // mkstemp creates the file readable by its owner only; fchmod opens it to other readers before
    // the rename makes it visible.
    bool ok = fchmod(fd, 0644) == 0 && writeAll(fd, &fileHeader, sizeof fileHeader)
              && writeAll(fd, &infoHeader, sizeof infoHeader) && writeAll(fd, pixels.data(), pixels.size());
    // close comes first in the expression so that the descriptor is released even after a failed
    // write, and its own failure also stops the rename.
    ok = (close(fd) == 0) && ok;
    ok = ok && std::rename(tmp, kBitmapFile) == 0;
    if (!ok) {
        unlink(tmp);
        std::fputs("Unable to open file", stdout);
    }
}

} // namespace

// On -1 the three outputs are untouched. A bitmap file that cannot be written only prints a
// message; the result is still 0.
int Utils::encodeQRCodeBitmap(const QByteArray &text, BmpFileHeader &fileHeader, BmpInfoHeader &infoHeader,
                              std::vector<unsigned char> &pixels)
{
    std::unique_ptr<QRcode, QrDeleter> code(QRcode_encodeString(text.constData(), 0, QR_ECLEVEL_H, QR_MODE_8, 1));
    if (!code)
        return -1;
    const int n = code->width;
    const int side = n * kPixelsPerModule;
    // Bitmap rows must fill whole groups of 4 bytes. A side is a multiple of 8 pixels, so no
    // padding is needed: 21 modules give 168 pixels and 504 bytes a row.
    const size_t rowBytes = size_t(side) * 3;
    const size_t pixelBytes = rowBytes * size_t(side);
    std::vector<unsigned char> buffer;
    try {
        buffer.assign(pixelBytes, 0xFF);
    } catch (const std::bad_alloc &) {
        return -1;
    }

    fileHeader = BmpFileHeader{0x4D42, uint32_t(pixelBytes + 54), 0, 54};
    infoHeader = BmpInfoHeader{40, side, side, 1, 24, 0, uint32_t(pixelBytes), 3780, 3780, 0, 0};

    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Only the lowest bit of a module's byte tells dark from light; the others must be
            // masked off.
            if (!(code->data[i * n + j] & 1))
                continue;
            // Module i = 1, j = 2 blackens 24 bytes from byte 48 in each of rows 8 to 15.
            for (int row = i * kPixelsPerModule; row < (i + 1) * kPixelsPerModule; ++row)
                std::memset(&buffer[size_t(row) * rowBytes + size_t(j) * 3 * kPixelsPerModule], 0,
                            3 * kPixelsPerModule);
        }
    }
    writeBitmapFile(fileHeader, infoHeader, buffer);
    pixels.swap(buffer);
    return 0;
}
