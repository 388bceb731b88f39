#pragma once
// The modules of a code as a grid of dark and light cells: what a printer
// draws at whole dots per module, whatever its resolution.
#include <QColor>
#include <QPoint>
#include <QString>

#include <cstdint>
#include <vector>

class QPainter;

struct CodeModules
{
    int columns = 0;
    int rows = 0;       // 1 for a barcode: every row of bars is the same
    int quietZone = 0;  // light modules the code needs on each side
    std::vector<uint8_t> dark; // row after row, 1 for a dark module

    bool isDark(int column, int row) const { return dark[size_t(row) * size_t(columns) + size_t(column)] != 0; }
    bool isEmpty() const { return columns <= 0 || rows <= 0; }

    // Draws the dark modules with the top-left module at `origin`, each module
    // `moduleDots` device pixels wide (and as high, except a barcode's bars,
    // which are `barHeight` high). Light modules are left as they are.
    void paint(QPainter &painter, const QPoint &origin, int moduleDots, int barHeight, const QColor &dark) const;

    // The QR symbol that Utils::generateQRCode draws for `text`; quiet zone 4.
    static bool qrCode(const QString &text, CodeModules &modules);
    // The Code 128 of `data` as zint encodes it; quiet zone 10.
    static bool code128(const QString &data, CodeModules &modules);
};
