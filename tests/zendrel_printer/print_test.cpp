// Printing through a private print server: the PDF the printer receives is
// measured with poppler's tools and its codes are read back with zbarimg.
#include "FileChooser.h"
#include "print_server.h"
#include "printer_fixture.h"
#include "tool_output.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <cstdlib>

extern "C" void cupsSetServer(const char *server);

namespace {

// Qt writes PDF page sizes in whole points: the page holds the whole label,
// across within a point more, and down within a few more, which keep a
// renderer's rows on the printer's dots.
void expectPageHolds(const QSizeF &points, double widthMm, double heightMm)
{
    // A 60 x 40 mm label is 170.08 x 113.39 points, so a page 171 wide and 114 to 117 high passes,
    // while one 170 wide would cut the label.
    const double width = widthMm / 25.4 * 72, height = heightMm / 25.4 * 72;
    EXPECT_GE(points.width(), width);
    EXPECT_LT(points.width(), width + 1);
    EXPECT_GE(points.height(), height);
    EXPECT_LT(points.height(), height + 4);
}

QString run(const QString &program, const QStringList &args)
{
    return toolOutput(program, args);
}

// One print server serves the whole suite, while each test gets a dialog of its own from
// PrinterFixture. Jobs of earlier tests stay in the server's directory, so a test finds its own by
// the count taken before printing.
class Printing : public PrinterFixture
{
protected:
    static void SetUpTestSuite() { printserver::start(); }
    static void TearDownTestSuite() { printserver::stop(); }

    // Prints as the main window does and waits for the job to reach the printer.
    QString print(const LabelInfo &info)
    {
        // Counted before the signal: a job that arrived ahead of a later count would be taken for
        // an old one, and the wait would run out.
        const int before = printserver::jobCount();
        dialog->setLabelInfo(info);
        emit dialog->signalPrint();
        return printserver::waitForJob(before);
    }

    static QString copiesOf(const QString &pdf)
    {
        // The copy count lies beside the job: job-3.pdf has job-3.copies. A file that can't be
        // opened gives an empty string, which fails the comparison with a count.
        QFile f(QString(pdf).replace(".pdf", ".copies"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }

    static QSizeF pageSizePts(const QString &pdf)
    {
        const QString info = run("pdfinfo", {pdf});
        const auto m = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(info);
        EXPECT_TRUE(m.hasMatch()) << info.toStdString();
        // The line end after the 1 keeps a page count such as 10 from matching. Without a match
        // for the size, the captures are empty and the result is 0 x 0, so the callers' size
        // checks fail too.
        EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.toStdString();
        return QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble());
    }

    // The codes zbarimg reads on the page as the default 300-dpi label printer
    // prints it, as "type:text" lines, the same in every rendering.
    QStringList codes(const QString &pdf)
    {
        // Each rendering overwrites the same page.png and is read at once. The lists are sorted so
        // that the order in which zbarimg reports codes doesn't matter. A difference from the
        // first rendering is recorded without ending the test, and the caller still gets the first
        // list.
        QStringList first;
        for (printserver::Rendering r : printserver::kRenderings) {
            const QString png = dir.filePath("page.png");
            printserver::render(pdf, r, 300, png);
            QStringList found = printserver::codesIn(png);
            found.sort();
            if (r == printserver::kRenderings[0])
                first = found;
            else
                EXPECT_EQ(found.join(' ').toStdString(), first.join(' ').toStdString()) << printserver::name(r);
        }
        return first;
    }
};


// Positions are label pixels at 300 per inch, so the label measures about 709 x 472 of them. The
// texts at x 150 follow each other in steps of 40 pixels, more than the 23.6 pixels of a 2 mm
// font, which keeps the lines apart. The date is switched on, but its text is not checked.
TEST_F(Printing, EveryElementAtItsPlaceWithTextAsHighAsItsFontSize)
{
    load(writeLayout({"LabelWidth=60", "LabelHeight=40", "FontSize=2", "QRcodeWidthHeight=8",
                      "QRcodeChecked=1", "QRcodePos=@Point(20 20)", "CustomizeQRcodeChecked=1",
                      "CustomizeQRcodeContext=CUSTOM-QR", "CustomizeQRcodePos=@Point(20 200)",
                      "SNChecked=1", "SNPos=@Point(150 20)", "MacChecked=1", "MacPos=@Point(150 60)",
                      "CloudIDChecked=1", "CloudIDPos=@Point(150 100)", "DateChecked=1", "DatePos=@Point(150 140)",
                      "ProductModelChecked=1", "ProductModelPos=@Point(150 180)", "ProductModelContext=IPC-X1",
                      "CustomizeChecked_1=1", "CustomizeContext_1=Line one", "CustomizePos_1=@Point(150 220)",
                      "CustomizeChecked_2=1", "CustomizeContext_2=Line two", "CustomizePos_2=@Point(150 260)",
                      "CustomizeBarcodeChecked=true", "CustomizeBarcodeContext=[MAC]", "BarcodeRecommendedWidth=true",
                      "BarcodeHeight=6", "CustomizeBarcodePos=@Point(150 320)", "ShowCustomizeBarcodeContext=true"}));
    const QString pdf = print(labelCamera());
    ASSERT_FALSE(pdf.isEmpty());

    const QSizeF size = pageSizePts(pdf);
    expectPageHolds(size, 60, 40);
    EXPECT_EQ(copiesOf(pdf), "1");

    const QStringList found = codes(pdf);
    EXPECT_TRUE(found.contains("QR-Code:QR-ID-42")) << found.join(' ').toStdString();
    EXPECT_TRUE(found.contains("QR-Code:CUSTOM-QR")) << found.join(' ').toStdString();
    // [MAC] in the barcode's text is filled with the camera's address, which labelCamera() gives
    // in lower case and the label shows in upper case.
    EXPECT_TRUE(found.contains("CODE-128:AA:BB:CC:DD:EE:0F")) << found.join(' ').toStdString();

    const QString text = run("pdftotext", {pdf, "-"});
    for (const char *t : {"SN: SN9000", "MAC: AA:BB:CC:DD:EE:0F", "ID: CLOUD77", "Model: IPC-X1", "Line one", "Line two"})
        EXPECT_TRUE(text.contains(t)) << t << " in " << text.toStdString();

    // "SN:" about 2 mm (5.67 pt) high, its left end at 150 label pixels (36 pt).
    const QString boxes = run("pdftotext", {"-bbox", pdf, "-"});
    // pdftotext gives a box for each word, so "SN:" is matched apart from "SN9000". The captures
    // are the left, top and bottom edges, the last two measured from the top of the page.
    const auto m = QRegularExpression("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"([0-9.]+)\">SN:<")
                       .match(boxes);
    ASSERT_TRUE(m.hasMatch()) << boxes.toStdString();
    const double height = m.captured(3).toDouble() - m.captured(2).toDouble();
    EXPECT_GT(height, 5.67 * 0.8);
    EXPECT_LT(height, 5.67 * 1.6);
    EXPECT_NEAR(m.captured(1).toDouble(), 150 / 300.0 * 72, 1.5);
    // The base line is due at 20 + 23.6 = 43.6 pixels, or 10.5 points; the 2.5 more leave room for
    // the part of the box below it, which makes the limit about 13 points.
    EXPECT_LT(m.captured(3).toDouble(), (20 + 2 / 25.4 * 300) / 300.0 * 72 + 2.5) << "the base line sits FontSize below the place";

    // Embedded under its PostScript name.
    const QString fonts = run("pdffonts", {pdf});
    EXPECT_TRUE(fonts.contains("WenQuanYiMicroHei")) << fonts.toStdString();
}

TEST_F(Printing, DoubleRowAndCopies)
{
    load(writeLayout({"LabelWidth=30", "LabelHeight=15", "QRcodeChecked=1", "QRcodeWidthHeight=8",
                      "QRcodePos=@Point(30 30)", "SNChecked=0", "MacChecked=0", "CloudIDChecked=0", "DateChecked=0",
                      "DoubleRow=1", "Copies=2"}));
    const QString pdf = print(labelCamera());
    ASSERT_FALSE(pdf.isEmpty());
    const QSizeF size = pageSizePts(pdf);
    // 62 mm is two 30 mm labels side by side and 2 mm more. Both are on the one page, so the code
    // is found twice there, whatever the number of copies.
    expectPageHolds(size, 62, 15);
    EXPECT_EQ(copiesOf(pdf), "2") << "copies through the printer's count, one page painted";
    EXPECT_EQ(codes(pdf).count("QR-Code:QR-ID-42"), 2);
}

TEST_F(Printing, SingleLabelSizeAndAnEmptyLabel)
{
    load(writeLayout({"LabelWidth=30", "LabelHeight=15", "QRcodeChecked=0", "SNChecked=0", "MacChecked=0",
                      "CloudIDChecked=0", "DateChecked=0"}));
    const QString pdf = print(labelCamera());
    ASSERT_FALSE(pdf.isEmpty());
    const QSizeF size = pageSizePts(pdf);
    expectPageHolds(size, 30, 15);
    // pdftotext ends a page with a form feed, so even a page without text gives some output.
    EXPECT_TRUE(run("pdftotext", {pdf, "-"}).trimmed().remove('\f').isEmpty());
    EXPECT_TRUE(codes(pdf).isEmpty());
}

// Load, print and Save of a layout with Chinese and accented texts: the label
// and the saved file hold them unchanged, and so does the saved file's print.
TEST_F(Printing, ALayoutWithChineseAndAccentedTextsKeepsThemThroughLoadPrintAndSave)
{
    const QStringList texts = {QString::fromUtf8("型号 IPC-Ä"), QString::fromUtf8("序列号 SN-Ä1"), QString::fromUtf8("Äpfel")};
    // Built as UTF-8 bytes and written directly rather than with writeLayout(), so that no text
    // stream's encoding has a say in them.
    const QByteArray layout = "[Printer]\nLabelWidth=60\nLabelHeight=40\nFontSize=2\nQRcodeChecked=0\nSNChecked=0\n"
                              "MacChecked=0\nCloudIDChecked=0\nDateChecked=0\n"
                              "ProductModelChecked=1\nProductModelPos=@Point(20 20)\nProductModelContext=" +
                              texts[0].toUtf8() + "\nCustomizeChecked_1=1\nCustomizePos_1=@Point(20 120)\nCustomizeContext_1=" +
                              texts[1].toUtf8() + "\nCustomizeChecked_2=1\nCustomizePos_2=@Point(20 220)\nCustomizeContext_2=" +
                              texts[2].toUtf8() + "\n";
    QString file = dir.filePath("layout.ini");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(layout), layout.size());
    }
    // The first turn loads the written file and saves saved-0.ini; the second loads that one and
    // saves saved-1.ini, so text damaged by saving would also show in the second print.
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn == 0 ? "the written layout" : "the saved layout");
        load(file);
        const QString pdf = print(labelCamera());
        ASSERT_FALSE(pdf.isEmpty());
        const QString printed = run("pdftotext", {pdf, "-"});
        for (const QString &t : texts)
            EXPECT_TRUE(printed.contains(t)) << t.toStdString() << " in " << printed.toStdString();

        const QString saved = dir.filePath(QStringLiteral("saved-%1.ini").arg(turn));
        // The path is captured by value, as the handler stays set after this turn's variable is
        // gone.
        FileChooser::setSaveHandler([saved](QWidget *, const QString &, const QString &, const QString &) { return saved; });
        click("pushButton_saveAs");
        QFile f(saved);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        const char *const keys[] = {"ProductModelContext=", "CustomizeContext_1=", "CustomizeContext_2="};
        for (int i = 0; i < texts.size(); ++i)
            EXPECT_TRUE(bytes.contains(keys[i] + texts[i].toUtf8() + '\n')) << keys[i] << " in " << bytes.toStdString();
        file = saved;
    }
}

TEST_F(PrinterFixture, NoDefaultPrinterSaysSoAndPrintsNothing)
{
    // SetUp() has already made a dialog, so a new one is made once the server name leads nowhere.
    // The null at the end restores the default for tests that follow in this process.
    cupsSetServer("/nonexistent/cups.sock");
    dialog = std::make_unique<PrinterDialog>(nullptr);
    const int before = dialog->workingResolution();
    const QString boxes = boxesDuring([&] { emit dialog->signalPrint(); });
    EXPECT_TRUE(boxes.contains("msgbox warning: Alert: No Printer Detected")) << boxes.toStdString();
    EXPECT_EQ(dialog->workingResolution(), before);
    cupsSetServer(nullptr);
}

} // namespace
