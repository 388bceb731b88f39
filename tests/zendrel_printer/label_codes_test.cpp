// The label's codes as label printers print them: each queue of the test's
// print server gives its resolution in its PPD; every job is rasterised at that
// resolution in grey and in 1-bit, by poppler and by ghostscript, and read back
// with zbarimg; bars and modules are measured in the printer's dots.
#include "label_print_fixture.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>

#include <cmath>
#include <vector>

namespace {

using printserver::Rendering;

const char *const kQrRead = "QR-Code:QR-ID-42";
const char *const kBarcodeRead = "CODE-128:AA:BB:CC:DD:EE:0F";

// The dark runs between `from` and `to` along row `y` (or column `y` when `down`).
std::vector<std::pair<int, int>> darkRuns(const QImage &image, int y, int from, int to, bool down = false)
{
    auto dark = [&](int i) { return qGray(down ? image.pixel(y, i) : image.pixel(i, y)) < 128; };
    std::vector<std::pair<int, int>> runs;
    for (int i = from; i < to;) {
        if (!dark(i)) {
            ++i;
            continue;
        }
        const int start = i;
        while (i < to && dark(i))
            ++i;
        runs.emplace_back(start, i - start);
    }
    return runs;
}

class LabelCodes : public LabelPrintFixture
{
protected:
    // The smallest value of `box` from its minimum upwards, in steps of `step`,
    // for which the editor lays out without a line containing `tooSmall`.
    double smallestAccepted(const char *box, double step, const QString &tooSmall)
    {
        auto *spin = child<QDoubleSpinBox>(box);
        for (double v = spin->minimum(); v <= spin->maximum() + 1e-9; v += step) {
            spin->setValue(v);
            if (!refresh().contains(tooSmall))
                return spin->value();
        }
        ADD_FAILURE() << box << " never accepted";
        return spin->maximum();
    }
};

// The camera's label with the default sizes of its codes (an 8 mm QR code, a
// barcode 8 mm high as wide as its modules need) and with the smallest sizes
// the editor accepts for the queue's printer: the QR text and the Code 128
// value read back from every rendering at the queue's resolution.
TEST_F(LabelCodes, CodesReadBackInEveryRenderingOfEachPrinter)
{
    struct Case { const char *queue; int dpi; bool smallest; };
    const Case cases[] = {{"label-203", 203, false}, {"label-203", 203, true}, {"label-300", 300, false},
                          {"label-300", 300, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.queue) + (c.smallest ? " smallest sizes" : " default sizes"));
        onQueue(c.queue);
        load(writeLayout({"LabelWidth=70", "LabelHeight=40", "QRcodePos=@Point(40 40)", "SNPos=@Point(250 40)",
                          "MacPos=@Point(250 90)", "CloudIDChecked=0", "DateChecked=0", "CustomizeBarcodeChecked=true",
                          "CustomizeBarcodeContext=[MAC]", "CustomizeBarcodePos=@Point(60 220)"}));
        if (c.smallest) {
            const QString printer = QString("too small for a %1-dpi printer").arg(c.dpi);
            const double qr = smallestAccepted("doubleSpinBox_qrCodeWidthHeight", 0.1, "ID QR code " + printer);
            child<QCheckBox>("checkBox_recommendedWidth")->setChecked(false);
            child<QDoubleSpinBox>("doubleSpinBox_barcodeHeight")->setValue(1);
            const double bar = smallestAccepted("doubleSpinBox_barcodeWidth", 1, "barcode " + printer);
            // Above the boxes' minimum: the step below was refused, so these are the edge.
            EXPECT_GT(qr, 1.0);
            EXPECT_GT(bar, 1.0);
            EXPECT_FALSE(refresh().contains("too small"));
        }
        QString log;
        const QString pdf = print(labelCamera(), &log);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_FALSE(log.contains("too small")) << log.toStdString();
        for (Rendering r : printserver::kRenderings) {
            const QString png = dir.filePath(QString("label-%1.png").arg(int(r)));
            printserver::render(pdf, r, c.dpi, png);
            const QStringList found = printserver::codesIn(png);
            EXPECT_TRUE(found.contains(kQrRead)) << printserver::name(r) << ": " << found.join(' ').toStdString();
            EXPECT_TRUE(found.contains(kBarcodeRead)) << printserver::name(r) << ": " << found.join(' ').toStdString();
        }
    }
}

// Module sizes at 203, 300 and 600 dpi: on the 1-bit page every bar, space
// and QR module is a whole number of the printer's dots, that number being as
// many as the element holds.
TEST_F(LabelCodes, BarsAndModulesAreWholePrinterDots)
{
    // "ZD-LABEL": a QR code of 21 x 21 modules (version 1, alphanumeric) and a
    // Code 128 of 10 characters of 11 modules with its stop of 13: 123 modules.
    const int qrModules = 21, barModules = 123;
    struct Case { const char *queue; int dpi; int dots; };
    const Case cases[] = {{"label-203", 203, 2}, {"label-203", 203, 3}, {"label-300", 300, 2},
                          {"label-300", 300, 4}, {"label-600", 600, 2}, {"label-600", 600, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 dpi, %2 dots a module").arg(c.dpi).arg(c.dots).toStdString());
        onQueue(c.queue);
        // Sizes that hold `dots` dots a module and less than one more.
        const double qrMm = std::ceil((c.dots * qrModules + 1) * 25.4 / c.dpi * 10) / 10;
        const int barMm = int(std::ceil((c.dots * barModules + 2) * 25.4 / c.dpi));
        load(writeLayout({"LabelWidth=70", "LabelHeight=40", "SNChecked=0", "MacChecked=0", "CloudIDChecked=0",
                          "DateChecked=0", "CustomizeQRcodeChecked=1", "CustomizeQRcodeContext=ZD-LABEL",
                          "CustomizeQRcodePos=@Point(40 40)", QString("QRcodeWidthHeight=%1").arg(qrMm),
                          "QRcodeChecked=0", "CustomizeBarcodeChecked=true", "CustomizeBarcodeContext=ZD-LABEL",
                          "BarcodeRecommendedWidth=false", QString("BarcodeWidth=%1").arg(barMm), "BarcodeHeight=5",
                          "CustomizeBarcodePos=@Point(40 200)"}));
        const QString pdf = print(labelCamera());
        ASSERT_FALSE(pdf.isEmpty());
        const double s = c.dpi / 300.0;
        for (Rendering r : {Rendering::PopplerMono, Rendering::GhostscriptMono}) {
            SCOPED_TRACE(printserver::name(r));
            const QString png = dir.filePath("edges.png");
            const QImage page = printserver::render(pdf, r, c.dpi, png);
            ASSERT_FALSE(page.isNull());
            const QStringList found = printserver::codesIn(png);
            EXPECT_TRUE(found.contains("QR-Code:ZD-LABEL")) << found.join(' ').toStdString();
            EXPECT_TRUE(found.contains("CODE-128:ZD-LABEL")) << found.join(' ').toStdString();

            // The barcode along the middle of its bars: from its first bar to its last, 123 modules.
            const int barY = int((200 + 5 / 25.4 * 300 / 2) * s);
            const auto bars = darkRuns(page, barY, 0, page.width());
            ASSERT_FALSE(bars.empty());
            EXPECT_EQ(bars.back().first + bars.back().second - bars.front().first, barModules * c.dots);
            for (const auto &b : bars) {
                EXPECT_EQ(b.second % c.dots, 0) << "bar at " << b.first << " is " << b.second << " dots";
                EXPECT_EQ((b.first - bars.front().first) % c.dots, 0) << "bar at " << b.first;
            }

            // The QR code: 21 modules a side, each row and column of modules in whole dots.
            const QRect area(int(30 * s), int(30 * s), int((qrMm / 25.4 * 300 + 20) * s), int((qrMm / 25.4 * 300 + 20) * s));
            const QRect box = darkBox(page, area);
            EXPECT_EQ(box.width(), qrModules * c.dots);
            EXPECT_EQ(box.height(), qrModules * c.dots);
            for (int m = 0; m < qrModules; ++m) {
                for (bool down : {false, true}) {
                    const int line = (down ? box.left() : box.top()) + m * c.dots + c.dots / 2;
                    const int from = down ? box.top() : box.left();
                    for (const auto &run : darkRuns(page, line, from, from + qrModules * c.dots, down)) {
                        EXPECT_EQ(run.second % c.dots, 0) << (down ? "column " : "row ") << m << " at " << run.first;
                        EXPECT_EQ((run.first - from) % c.dots, 0) << (down ? "column " : "row ") << m;
                    }
                }
            }
        }
    }
}

// An element too small for its code on the printer: the editor and the print
// say so in the log, and the page carries no code there, nor any ink.
TEST_F(LabelCodes, ElementTooSmallIsLoggedAndPrintsNoCode)
{
    onQueue("label-203");
    QString editorLog = logDuring([&] {
        load(writeLayout({"LabelWidth=70", "LabelHeight=40", "SNChecked=0", "MacChecked=0", "CloudIDChecked=0",
                          "DateChecked=0", "QRcodeWidthHeight=5", "QRcodePos=@Point(40 40)",
                          "CustomizeBarcodeChecked=true", "CustomizeBarcodeContext=[MAC]",
                          "BarcodeRecommendedWidth=false", "BarcodeWidth=30", "BarcodeHeight=5",
                          "CustomizeBarcodePos=@Point(40 200)"}));
    });
    // "QR-ID-42": 21 modules (version 1, alphanumeric), two dots each are 42 dots, 5.3 mm;
    // the MAC's Code 128: 17 characters, start and check of 11 modules, stop 13: 222 modules.
    const char *const qrLine = "ID QR code too small for a 203-dpi printer: 21 modules need 42 dots (5.3 mm)";
    const char *const barLine = "barcode too small for a 203-dpi printer: 222 modules need 444 dots (55.6 mm)";
    editorLog += logDuring([&] { dialog->setLabelInfo(labelCamera()); });
    EXPECT_TRUE(editorLog.contains(qrLine)) << editorLog.toStdString();
    EXPECT_TRUE(editorLog.contains(barLine)) << editorLog.toStdString();

    QString log;
    const QString pdf = print(labelCamera(), &log);
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_TRUE(log.contains(qrLine)) << log.toStdString();
    EXPECT_TRUE(log.contains(barLine)) << log.toStdString();
    for (Rendering r : printserver::kRenderings) {
        const QString png = dir.filePath("small.png");
        const QImage page = printserver::render(pdf, r, 203, png);
        EXPECT_TRUE(printserver::codesIn(png).isEmpty()) << printserver::name(r);
        EXPECT_TRUE(darkBox(page, page.rect()).isNull()) << printserver::name(r) << ": ink on a label of codes only";
    }
}

} // namespace
