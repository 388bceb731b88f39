/*
 * Draws QR and Code 128 symbols and reads them back with the external zbarimg program, and checks
 * the bitmap file that generateQRCode leaves in the current folder. The fixture moves each test
 * into a fresh temporary folder, so relative names such as test.bmp resolve there. decode() saves
 * an image in that folder with a white frame and returns the text zbarimg finds. The Utils images
 * come first, then CodeModules, whose symbols the test paints itself at whole pixels per module.
 * Current folder and locale codec are process-wide, so a test that changes one has to put it back.
 */
#include "CodeModules.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

// Each test works in a folder of its own, since the QR image lands in "./test.bmp".
class LabelImages : public ::testing::Test
{
protected:
    // Deleted with the fixture object, which is after TearDown has moved the process out of it.
    QTemporaryDir dir;
    QString oldCwd;
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        oldCwd = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(oldCwd); }

    // zbarimg needs the quiet zone that the label image leaves out.
    QString decode(const QImage &symbol, const QString &name)
    {
        const int margin = 40;
        QImage framed(symbol.width() + 2 * margin, symbol.height() + 2 * margin, QImage::Format_RGB888);
        framed.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so drawing is complete before
        // the image is saved.
        QPainter(&framed).drawImage(margin, margin, symbol);
        const QString path = dir.filePath(name + ".png");
        EXPECT_TRUE(framed.save(path));
        QProcess zbar;
        // The symbol's own bytes, not zbar's guess at their character set.
        zbar.start("zbarimg", {"--raw", "-q", "-Sbinary", path});
        EXPECT_TRUE(zbar.waitForFinished(30000)) << "zbarimg must be installed";
        QByteArray out = zbar.readAllStandardOutput();
        // zbarimg ends its output with a newline that is not part of the symbol; just one is cut,
        // so a newline in the text itself would survive.
        if (out.endsWith('\n'))
            out.chop(1);
        return QString::fromUtf8(out);
    }

    // A file that cannot be opened reads as empty, so a missing bitmap shows up as a wrong size.
    static QByteArray readFile(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Little-endian value at offset `at`; b must hold at least at + 4 bytes. The uint8_t casts stop
// bytes of 0x80 and above from sign-extending, and the top byte is widened first so that its shift
// cannot reach an int's sign bit.
uint32_t le32(const QByteArray &b, int at)
{
    return uint8_t(b[at]) | uint8_t(b[at + 1]) << 8 | uint8_t(b[at + 2]) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

} // namespace

TEST_F(LabelImages, QrCodeImageAndItsBitmapFile)
{
    QImage image;
    ASSERT_TRUE(Utils::generateQRCode("QR Code", QColor("#B1B1B1"), QColor(0, 0, 0, 255), image));
    // "QR Code" fits a symbol of 21 modules a side, drawn at 8 pixels each: 21 * 8 = 168.
    EXPECT_EQ(image.size(), QSize(168, 168));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));

    const QByteArray bmp = readFile("test.bmp");
    // 14 bytes of file header, 40 of info header and 3 * 168 * 168 = 84672 of pixels. This has to
    // stop the test on failure, since the reads below index up to that size.
    ASSERT_EQ(bmp.size(), 84726);
    struct Field { int at; uint32_t value; };
    const Field fields[] = {{2, 84726}, {6, 0}, {10, 54}, {14, 40}, {18, 168}, {22, 168}, {30, 0},
                            {34, 3 * 168 * 168}, {38, 3780}, {42, 3780}, {46, 0}, {50, 0}};
    EXPECT_EQ(bmp.left(2), QByteArray("BM"));
    for (const Field &f : fields)
        EXPECT_EQ(le32(bmp, f.at), f.value) << "offset " << f.at;
    // The fields at 26 and 28 are two bytes wide, so le32 would mix them together.
    EXPECT_EQ(uint8_t(bmp[26]) | uint8_t(bmp[27]) << 8, 1);
    EXPECT_EQ(uint8_t(bmp[28]) | uint8_t(bmp[29]) << 8, 24);
    // Stored top row first, each row as the label image shows it: its dark
    // modules black, the light ones white.
    const int rowBytes = 3 * 168;
    // A row takes 504 bytes, already a multiple of 4, so there is no padding and row y starts at
    // 54 + 504 * y.
    for (int y = 0; y < 168; ++y) {
        QByteArray expected;
        for (int x = 0; x < 168; ++x)
            expected += QByteArray(3, image.pixelColor(x, y) == QColor(0, 0, 0) ? '\0' : '\xff');
        ASSERT_EQ(bmp.mid(54 + y * rowBytes, rowBytes).toHex(), expected.toHex()) << "row " << y;
    }

    EXPECT_EQ(decode(image, "qr"), "QR Code");
    // The label image's light modules take the background colour.
    EXPECT_EQ(image.pixelColor(8 * 7 + 4, 4), QColor("#B1B1B1"));
}

TEST_F(LabelImages, QrCodeRefusals)
{
    QFile::remove("test.bmp");
    QImage image;
    EXPECT_FALSE(Utils::generateQRCode("", Qt::white, Qt::black, image));
    EXPECT_FALSE(QFile::exists("test.bmp"));
    // Over 1,273 bytes does not fit a version-40 symbol at level H.
    EXPECT_FALSE(Utils::generateQRCode(QString(1300, 'x'), Qt::white, Qt::black, image));
    EXPECT_TRUE(image.isNull());
}

TEST_F(LabelImages, BitmapFileReplacesALinkInsteadOfFollowingIt)
{
    const QString target = dir.filePath("elsewhere.txt");
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("keep me");
    t.close();
    ASSERT_TRUE(QFile::link(target, "test.bmp"));

    QImage image;
    ASSERT_TRUE(Utils::generateQRCode("QR Code", Qt::white, Qt::black, image));
    EXPECT_FALSE(QFileInfo("test.bmp").isSymLink());
    EXPECT_EQ(readFile("test.bmp").size(), 84726);
    EXPECT_EQ(readFile(target), QByteArray("keep me"));
    // The two entries are elsewhere.txt and test.bmp; a leftover of the replacement would make a
    // third, even if hidden.
    EXPECT_EQ(QDir(".").entryList(QDir::Files | QDir::System | QDir::Hidden).size(), 2) << "no temporary file left";
}

TEST_F(LabelImages, UnwritableFolderStillGivesTheImage)
{
    // Nothing can be created in a removed folder, not even by root.
    QTemporaryDir gone;
    ASSERT_TRUE(QDir::setCurrent(gone.path()));
    // rmdir succeeds because the folder is still empty; the process keeps it as its current folder
    // until TearDown.
    ASSERT_EQ(rmdir(gone.path().toLocal8Bit().constData()), 0);
    QImage image;
    EXPECT_TRUE(Utils::generateQRCode("QR Code", Qt::white, Qt::black, image));
    EXPECT_EQ(image.size(), QSize(168, 168));
}

TEST_F(LabelImages, NonAsciiQrTextIsUtf8WhateverTheLocale)
{
    // The Chinese characters do not exist in ISO-8859-1, so encoding through the locale's codec
    // would lose them in the first round.
    const QString text = QString::fromUtf8("批次 Ünïcode 123");
    for (const char *codec : {"ISO-8859-1", "UTF-8"}) {
        QTextCodec::setCodecForLocale(QTextCodec::codecForName(codec));
        QImage image;
        ASSERT_TRUE(Utils::generateQRCode(text, Qt::white, Qt::black, image)) << codec;
        EXPECT_EQ(decode(image, codec), text) << codec;
    }
    // Null puts back the default locale codec for the tests that follow.
    QTextCodec::setCodecForLocale(nullptr);
}

TEST_F(LabelImages, Code128InPrintColoursIsBlackAndWhiteAndReadsBack)
{
    QImage image;
    ASSERT_TRUE(Utils::generateBarcode("AA:BB:CC:DD:EE:FF", image, false, 20, 50, 0.5f, "ffffff", "000000"));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.format(), QImage::Format_RGB888);
    bool sawBlack = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A grey pixel from smoothing or a fractional bar edge fails here.
            ASSERT_TRUE(c == QColor(Qt::white) || c == QColor(Qt::black)) << x << "," << y;
            sawBlack |= c == QColor(Qt::black);
        }
    }
    // Without this an all-white image would pass the loop.
    EXPECT_TRUE(sawBlack);
    // Whole-number factors with Qt's default unsmoothed scaling keep the bars' proportions and add
    // no greys.
    EXPECT_EQ(decode(image.scaled(image.width() * 4, image.height() * 2), "code128"), "AA:BB:CC:DD:EE:FF");
}

TEST_F(LabelImages, BarcodeRefusals)
{
    struct Case { const char *data; const char *bg; const char *fg; };
    const Case cases[] = {
        {"", "ffffff", "000000"},                     // nothing to encode
        {"AA", "#ffffff", "000000"},                  // not six hex digits
        {"AA", "ffffff", "000000000000000000000000"}, // would overrun zint's field
        {"AA", "ffffff", "zz0000"},
    };
    for (const Case &c : cases) {
        QImage image;
        EXPECT_FALSE(Utils::generateBarcode(c.data, image, false, 20, 50, 0.5f, c.bg, c.fg)) << c.data << c.fg;
        EXPECT_TRUE(image.isNull());
    }
}

namespace {

// The dark runs along row `y` of `image`, as (start, length) pairs.
std::vector<std::pair<int, int>> darkRuns(const QImage &image, int y)
{
    // Grey below 128 counts as dark, and touching dark modules merge into one run: dark pixels at
    // 3, 4, 5 and 9 give (3, 3) and (9, 1). The outer loop has no step of its own, so both
    // branches must advance x.
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width();) {
        if (qGray(image.pixel(x, y)) >= 128) {
            ++x;
            continue;
        }
        const int start = x;
        while (x < image.width() && qGray(image.pixel(x, y)) < 128)
            ++x;
        runs.emplace_back(start, x - start);
    }
    return runs;
}

} // namespace

TEST_F(LabelImages, CodeModulesDrawnAtWholePixelsPerModuleReadBack)
{
    // A Code 128 symbol is 11 modules a character with start and check, and 13 for stop.
    struct Case { bool qr; const char *text; int modules; int dots; };
    // "ZD-LABEL" has 8 characters, 10 with start and check, hence 123 modules. A QR symbol of
    // version v is 17 + 4v modules wide: 21 is version 1, 41 is version 6.
    const Case cases[] = {
        {false, "ZD-LABEL", 11 * 10 + 13, 2}, {false, "AA:BB:CC:DD:EE:FF", 11 * 19 + 13, 3},
        {true, "QR Code", 21, 2},             {true, "ZD-LABEL", 21, 3},
        {true, "https://farm.invalid/qr?sn=FARM-CAM-001&cid=FC00040001", 41, 2},
    };
    for (const Case &c : cases) {
        CodeModules m;
        ASSERT_TRUE(c.qr ? CodeModules::qrCode(c.text, m) : CodeModules::code128(c.text, m)) << c.text;
        EXPECT_EQ(m.columns, c.modules) << c.text;
        EXPECT_EQ(m.rows, c.qr ? c.modules : 1) << c.text;
        EXPECT_EQ(m.quietZone, c.qr ? 4 : 10) << c.text;

        const int quiet = m.quietZone * c.dots;
        const int height = c.qr ? m.rows * c.dots : 40;
        QImage image(m.columns * c.dots + 2 * quiet, height + 2 * quiet, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // The inner scope ends the painter before the pixels are read.
            QPainter p(&image);
            m.paint(p, QPoint(quiet, quiet), c.dots, height, Qt::black);
        }
        // This row crosses the first row of modules. Finder patterns in a QR code, and start and
        // stop bars in Code 128, make both its ends dark, so the runs must span the full width:
        // "QR Code" at 2 dots has quiet 8 and runs from 8 to 8 + 42 = 50.
        const auto runs = darkRuns(image, quiet + c.dots / 2);
        ASSERT_FALSE(runs.empty()) << c.text;
        EXPECT_EQ(runs.front().first, quiet) << c.text;
        EXPECT_EQ(runs.back().first + runs.back().second, quiet + m.columns * c.dots) << c.text;
        // A module rounded to an uneven width would leave a remainder here.
        for (const auto &r : runs)
            EXPECT_EQ(r.second % c.dots, 0) << c.text << " run at " << r.first;
        EXPECT_EQ(decode(image, QString("modules-%1").arg(c.dots)), c.text) << c.text;
    }
}

TEST_F(LabelImages, CodeModulesRefusals)
{
    CodeModules m;
    EXPECT_FALSE(CodeModules::qrCode("", m));
    EXPECT_FALSE(CodeModules::qrCode(QString(1300, 'x'), m));
    EXPECT_FALSE(CodeModules::code128("", m));
    // One object goes through all three refusals and must still hold no symbol.
    EXPECT_TRUE(m.isEmpty());
}
