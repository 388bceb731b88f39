// Where the label's codes go: the editor's verdict on each code (printed, too
// small, off the label, on another code) is the print's, on the 203 and 300
// dpi queues of the test's print server; a code left off is an Error in the
// log and a line for the operator, and the rest of the label prints; text in
// a code's quiet zone is a warning once for the layout, and the editor says
// why the code is framed red.
#include "label_print_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

namespace {

using printserver::Rendering;

// A QR text of 41 modules a side (version 6 at level H).
const char *const kLongQr = "https://example.com/d/zendrel-camera-0123456789abcd";

// Keeps a rasterised label for a look when ZD_LABEL_LOOK_DIR names a folder.
void keepForALook(const QString &png, const QString &name)
{
    const QString folder = qEnvironmentVariable("ZD_LABEL_LOOK_DIR");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QFile::remove(folder + "/" + name);
    QFile::copy(png, folder + "/" + name);
}

// The "not printed" lines of `log` that name `code`.
QStringList leftOffLines(const QString &log, const QString &code)
{
    QStringList lines;
    const QRegularExpression line("\\(ptdlg\\) (" + QRegularExpression::escape(code) + " [^\\n]*; not printed)");
    auto it = line.globalMatch(log);
    while (it.hasNext())
        lines << it.next().captured(1);
    return lines;
}

class Placement : public LabelPrintFixture
{
protected:
    // Prints and renders the page at `dpi` as a 1-bit printer does.
    QImage printed(const LabelInfo &info, int dpi, const QString &name, QString *log, QStringList *codes)
    {
        const QString pdf = print(info, log);
        EXPECT_FALSE(pdf.isEmpty());
        const QString png = dir.filePath(name);
        const QImage page = printserver::render(pdf, Rendering::PopplerMono, dpi, png);
        *codes = printserver::codesIn(png);
        keepForALook(png, name);
        return page;
    }

    // The editor frames code `index` red, in the code's own picture and on
    // its quiet zone's edge as the dialog shows it (the two agree).
    bool framedRed(int index)
    {
        const QLabel *code = dialog->element(index).label;
        const QLabel *zone = dialog->findChild<QLabel *>(QString("quietZone%1").arg(index));
        EXPECT_TRUE(zone && zone->isVisible());
        EXPECT_TRUE(zone && zone->geometry().contains(code->geometry())) << "zone around the code";
        if (!zone)
            return false;
        const bool frame = code->pixmap(Qt::ReturnByValue).toImage().pixelColor(0, 0) == QColor(208, 0, 0);
        const QImage shown = dialog->grab(QRect(zone->mapTo(dialog.get(), QPoint(0, 0)), zone->size())).toImage();
        const QColor edge = shown.pixelColor(shown.width() - 1, shown.height() / 2);
        EXPECT_EQ(edge.red() > 150 && edge.green() < 100, frame) << "zone edge " << edge.name().toStdString();
        return frame;
    }

    // The note under the label says that code `name` is framed red for `text`.
    bool noteFor(const QString &name, const QString &text)
    {
        const QLabel *notes = child<QLabel>("label_codeNotes");
        const bool said =
            notes->text().contains(QString("The %1 is framed red: the text \"%2\" lies in its quiet zone").arg(name, text));
        EXPECT_EQ(notes->isVisible(), !notes->text().isEmpty()) << notes->text().toStdString();
        return said && notes->isVisible();
    }
};

// Around the smallest size a 41-module QR code takes on each printer, and at
// the label's edges: wherever the editor shows the code the print has it and
// it reads back; wherever the editor says it is left off the print logs the
// same line, hands the operator a line, and puts no ink on the label.
TEST_F(Placement, EditorVerdictIsThePrintsAtEveryPositionAndSize)
{
    struct Row { const char *queue; int dpi; double mm; QPoint at; };
    QVector<Row> rows;
    for (double mm : {10.1, 10.2, 10.3, 10.4})
        for (int at : {30, 31, 36, 37})
            rows.push_back({"label-203", 203, mm, QPoint(at, at)});
    for (double mm : {6.8, 6.9, 7.0})
        for (int at : {30, 31})
            rows.push_back({"label-300", 300, mm, QPoint(at, at)});
    // 70 x 40 mm is 826 x 472 pixels; a 12 mm code is 141 pixels.
    for (const char *queue : {"label-203", "label-300"}) {
        const int dpi = QString(queue).mid(6).toInt();
        for (const QPoint &at : {QPoint(685, 200), QPoint(686, 200), QPoint(300, 331), QPoint(300, 332)})
            rows.push_back({queue, dpi, 12, at});
    }

    QString queue;
    QMap<QString, QPair<int, int>> printedAndLeftOff;
    for (const Row &r : rows) {
        const QString name = QString("%1-%2mm-at-%3-%4.png").arg(r.queue).arg(r.mm).arg(r.at.x()).arg(r.at.y());
        SCOPED_TRACE(name.toStdString());
        if (queue != r.queue)
            onQueue(queue = r.queue);
        LabelInfo info = labelCamera();
        info.qrCode = kLongQr;
        const QString editorLog = logDuring([&] {
            load(writeLayout({"LabelWidth=70", "LabelHeight=40", "SNChecked=0", "MacChecked=0", "CloudIDChecked=0",
                              "DateChecked=0", QString("QRcodeWidthHeight=%1").arg(r.mm),
                              QString("QRcodePos=@Point(%1 %2)").arg(r.at.x()).arg(r.at.y())}));
            dialog->setLabelInfo(info);
        });
        ASSERT_EQ(dialog->element(PrinterDialog::IdQrCode).label->pos(), r.at);
        const QStringList editorSaid = leftOffLines(editorLog, "ID QR code");

        QString log;
        QStringList codes;
        const QImage page = printed(info, r.dpi, name, &log, &codes);
        const QStringList printSaid = leftOffLines(log, "ID QR code");

        // The editor lays out on Load and again on the camera's identity: the last verdict is the one printed.
        EXPECT_EQ(printSaid.isEmpty() ? QString() : printSaid.last(),
                  editorSaid.isEmpty() ? QString() : editorSaid.last());
        EXPECT_EQ(dialog->codesLeftOff().size(), printSaid.size());
        const bool read = codes.contains(QString("QR-Code:") + kLongQr);
        EXPECT_NE(read, !printSaid.isEmpty()) << codes.join(' ').toStdString() << log.toStdString();
        if (!printSaid.isEmpty())
            EXPECT_TRUE(darkBox(page, page.rect()).isNull()) << "no ink where the code was left off";
        auto &count = printedAndLeftOff[QString("%1 %2").arg(r.queue).arg(r.mm == 12 ? "edge" : "size")];
        (printSaid.isEmpty() ? count.first : count.second)++;
    }
    // Each group of rows straddles its limit.
    for (auto it = printedAndLeftOff.begin(); it != printedAndLeftOff.end(); ++it) {
        EXPECT_GT(it.value().first, 0) << it.key().toStdString() << " printed";
        EXPECT_GT(it.value().second, 0) << it.key().toStdString() << " left off";
    }
}

// The station's default 30 x 15 mm label with both QR codes, the serial and
// the MAC, and a Code 128 of the MAC that keeps its own width: 222 modules,
// wider than the label on either printer. Opening the editor does not move it
// onto the QR codes; the print leaves it off with its Error and the operator's
// line, and the rest of the label prints: both QR codes read back in every
// rendering and no ink runs off the label.
TEST_F(Placement, ABarcodeWiderThanTheLabelIsLeftOffAndTheRestPrints)
{
    struct Case { const char *queue; int dpi; const char *needs; };
    const Case cases[] = {{"label-203", 203, "55.7"}, {"label-300", 300, "37.6"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queue);
        onQueue(c.queue);
        load(writeLayout({"LabelWidth=30", "LabelHeight=15", "FontSize=1.5", "QRcodeWidthHeight=8",
                          "QRcodePos=@Point(8 8)", "CustomizeQRcodeChecked=1", "CustomizeQRcodeContext=CUSTOM-QR",
                          "CustomizeQRcodePos=@Point(135 8)", "SNPos=@Point(8 124)", "MacPos=@Point(8 150)",
                          "CloudIDChecked=0", "DateChecked=0", "CustomizeBarcodeChecked=true",
                          "CustomizeBarcodeContext=[MAC]", "BarcodeRecommendedWidth=true", "BarcodeHeight=3",
                          "CustomizeBarcodePos=@Point(10 100)"}));
        const QString editorLog = logDuring([&] { dialog->showDialog(); });
        EXPECT_EQ(dialog->layoutPara().CustomizeBarcodePos, QPoint(10, 100)) << "not moved onto the QR codes";
        const QString line = QString("barcode does not fit on the label: 222 modules need %1 x 3.0 mm from "
                                     "(0.8, 8.5) mm, the label is 30.0 x 15.0 mm (354 x 177 pixels); not printed")
                                 .arg(c.needs);
        EXPECT_EQ(leftOffLines(editorLog, "barcode"), QStringList{line}) << editorLog.toStdString();
        EXPECT_TRUE(editorLog.contains("Warning (ptdlg) " + line)) << editorLog.toStdString();
        dialog->hide();

        QString log;
        const QString pdf = print(labelCamera(), &log);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_EQ(leftOffLines(log, "barcode"), QStringList{line});
        EXPECT_TRUE(log.contains("Error (ptdlg) " + line)) << log.toStdString();
        EXPECT_EQ(dialog->codesLeftOff(),
                  QStringList{QString("The barcode was left off the label: it does not fit there, its 222 modules "
                                      "need %1 x 3.0 mm from (0.8, 8.5) mm on a label of 30.0 x 15.0 mm")
                                  .arg(c.needs)});
        for (Rendering r : printserver::kRenderings) {
            SCOPED_TRACE(printserver::name(r));
            const QString png = dir.filePath("default.png");
            const QImage page = printserver::render(pdf, r, c.dpi, png);
            if (r == Rendering::PopplerMono)
                keepForALook(png, QString("default-label-%1.png").arg(c.queue));
            const QStringList found = printserver::codesIn(png);
            EXPECT_TRUE(found.contains("QR-Code:QR-ID-42")) << found.join(' ').toStdString();
            EXPECT_TRUE(found.contains("QR-Code:CUSTOM-QR")) << found.join(' ').toStdString();
            EXPECT_FALSE(found.join(' ').contains("CODE-128")) << found.join(' ').toStdString();
            // Nothing reaches the label's right or bottom edge: no code runs off it.
            const QRect ink = darkBox(page, page.rect());
            EXPECT_LT(ink.right(), page.width() - 3) << ink.right() << " of " << page.width();
            EXPECT_LT(ink.bottom(), page.height() - 1) << ink.bottom() << " of " << page.height();
        }
        const QString text = printserver::textOf(pdf);
        EXPECT_TRUE(text.contains("SN: SN9000")) << text.toStdString();
        EXPECT_TRUE(text.contains("MAC: AA:BB:CC:DD:EE:0F")) << text.toStdString();
    }
}

// Two QR codes on a 30 x 15 mm label on the 300-dpi printer. Opening the
// editor moves a code that runs off the label to its top-left corner only
// when nothing is there: else it stays and is left off. A code laid on
// another's quiet zone is left off; the one placed first reads back.
TEST_F(Placement, NoCodeIsPutOnAnother)
{
    onQueue("label-300");
    struct Case { QPoint id, custom, customAfter; const char *line; const char *operatorLine; };
    const Case cases[] = {
        {{10, 10}, {300, 20}, {300, 20},
         "customise QR code does not fit on the label: 21 modules need 8.0 x 8.0 mm from (25.4, 1.7) mm, the label is "
         "30.0 x 15.0 mm (354 x 177 pixels); not printed",
         "The customise QR code was left off the label: it does not fit there, its 21 modules need 8.0 x 8.0 mm from "
         "(25.4, 1.7) mm on a label of 30.0 x 15.0 mm"},
        {{200, 40}, {300, 20}, {0, 0}, nullptr, nullptr},
        {{10, 10}, {60, 10}, {60, 10}, "customise QR code would lie on ID QR code with its quiet zone; not printed",
         "The customise QR code was left off the label: it would lie on the ID QR code"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.custom.x() * 1000 + c.id.x());
        load(writeLayout({"LabelWidth=30", "LabelHeight=15", "QRcodeWidthHeight=8",
                          QString("QRcodePos=@Point(%1 %2)").arg(c.id.x()).arg(c.id.y()), "CustomizeQRcodeChecked=1",
                          "CustomizeQRcodeContext=CUSTOM-QR",
                          QString("CustomizeQRcodePos=@Point(%1 %2)").arg(c.custom.x()).arg(c.custom.y()),
                          "SNChecked=0", "MacChecked=0", "CloudIDChecked=0", "DateChecked=0"}));
        const QString editorLog = logDuring([&] { dialog->showDialog(); });
        dialog->hide();
        EXPECT_EQ(dialog->layoutPara().CustomizeQRcodePos, c.customAfter);
        EXPECT_EQ(dialog->layoutPara().QRcodePos, c.id);
        QString log;
        const QString pdf = print(labelCamera(), &log);
        ASSERT_FALSE(pdf.isEmpty());
        const QStringList said = leftOffLines(log, "customise QR code");
        EXPECT_EQ(leftOffLines(editorLog, "customise QR code"), said) << editorLog.toStdString();
        EXPECT_EQ(said, c.line ? QStringList{c.line} : QStringList()) << log.toStdString();
        EXPECT_EQ(dialog->codesLeftOff(), c.operatorLine ? QStringList{c.operatorLine} : QStringList());
        for (Rendering r : {Rendering::PopplerMono, Rendering::GhostscriptMono}) {
            const QString png = dir.filePath("two.png");
            printserver::render(pdf, r, 300, png);
            const QStringList found = printserver::codesIn(png);
            EXPECT_TRUE(found.contains("QR-Code:QR-ID-42")) << found.join(' ').toStdString();
            EXPECT_EQ(found.contains("QR-Code:CUSTOM-QR"), !c.line) << found.join(' ').toStdString();
        }
    }
}

// Text 0.34 mm right of a QR code lies in its quiet zone: the editor warns,
// marks the code, draws its zone over the text and says why; the print keeps
// the code readable and does not repeat the warning. Text clear of the zone
// gives none of these.
TEST_F(Placement, TextInAQuietZoneIsWarnedOfOnceAndExplainedInTheEditor)
{
    onQueue("label-203");
    struct Case { int snX; bool inZone; };
    // The 8 mm code at (10, 10) ends at pixel 104; its zone reaches 4 modules (12 dots, 18 pixels) beyond.
    const Case cases[] = {{108, true}, {140, false}};
    // Said when the layout is loaded, with the label data of that moment.
    const QString warning = "ID QR code quiet zone covers the text \"SN: ";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.snX);
        const QString editorLog = logDuring([&] {
            load(writeLayout({"LabelWidth=30", "LabelHeight=15", "QRcodeWidthHeight=8", "QRcodePos=@Point(10 10)",
                              QString("SNPos=@Point(%1 30)").arg(c.snX), "MacChecked=0", "CloudIDChecked=0",
                              "DateChecked=0"}));
            dialog->setLabelInfo(labelCamera());
        });
        EXPECT_EQ(editorLog.contains("Warning (ptdlg) " + warning), c.inZone) << editorLog.toStdString();

        // The zone drawn around the code, marked in red where it takes in the text.
        dialog->showDialog();
        EXPECT_EQ(framedRed(PrinterDialog::IdQrCode), c.inZone);
        EXPECT_EQ(noteFor("ID QR code", "SN: SN9000"), c.inZone);
        if (c.inZone) {
            const QString png = dir.filePath("editor.png");
            ASSERT_TRUE(dialog->grab().save(png));
            keepForALook(png, "editor-text-in-quiet-zone.png");
        }
        dialog->hide();

        QString log;
        const QString pdf = print(labelCamera(), &log);
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_FALSE(log.contains(warning)) << "said once, by the editor, for this layout" << log.toStdString();
        EXPECT_TRUE(dialog->codesLeftOff().isEmpty());
        const QString png = dir.filePath("zone.png");
        printserver::render(pdf, Rendering::PopplerMono, 203, png);
        EXPECT_TRUE(printserver::codesIn(png).contains("QR-Code:QR-ID-42"));
        if (c.inZone)
            keepForALook(png, "label-203-text-in-quiet-zone.png");
    }
}

// The red frame, the zone's red edge and the note follow every move of a
// code or a text, dragged or placed with the position editor, as soon as it
// is made: not only at the next Refresh Preview.
TEST_F(Placement, TheRedFrameAndItsNoteFollowEachMoveAtOnce)
{
    onQueue("label-203");
    struct Row { const char *how; int element; bool editor; QPoint from, to; };
    // The 8 mm code at (10, 10) has its zone end 18 pixels beyond its right edge at 122: the text at
    // (140, 70) is clear of it; the code at (40, 10), or the text at (110, 70), is in it.
    const QPoint codeClear(10, 10), codeOn(40, 10), textClear(140, 70), textOn(110, 70);
    const Row rows[] = {
        {"drag the code onto the text", PrinterDialog::IdQrCode, false, codeClear, codeOn},
        {"drag the code off the text", PrinterDialog::IdQrCode, false, codeOn, codeClear},
        {"drag the text onto the code", PrinterDialog::SerialNumber, false, textClear, textOn},
        {"drag the text off the code", PrinterDialog::SerialNumber, false, textOn, textClear},
        {"position editor, the code onto the text", PrinterDialog::IdQrCode, true, {9, 9}, {40, 9}}, // 0.8, 3.4 mm
        {"position editor, the code off the text", PrinterDialog::IdQrCode, true, {40, 9}, {9, 9}},
    };
    const auto warned = [&](const QPoint &code, const QPoint &text) { return code.x() + 112 > text.x(); };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.how);
        const bool codeMoves = r.element == PrinterDialog::IdQrCode;
        const QPoint code = codeMoves ? r.from : codeClear, text = codeMoves ? textClear : r.from;
        load(writeLayout({"LabelWidth=30", "LabelHeight=15", "QRcodeWidthHeight=8",
                          QString("QRcodePos=@Point(%1 %2)").arg(code.x()).arg(code.y()),
                          QString("SNPos=@Point(%1 %2)").arg(text.x()).arg(text.y()), "MacChecked=0",
                          "CloudIDChecked=0", "DateChecked=0"}));
        dialog->setLabelInfo(labelCamera());
        dialog->showDialog();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        QLabel *moved = dialog->element(r.element).label;
        // Where the layout put it, then moved, then moved back.
        for (const QPoint &to : {r.from, r.to, r.from}) {
            if (moved->pos() != to) {
                if (r.editor)
                    placeWithEditor(r.element, to.x() * 25.4 / 300, to.y() * 25.4 / 300);
                else
                    drag(moved, to);
            }
            ASSERT_EQ(moved->pos(), to);
            const bool inZone = codeMoves ? warned(to, text) : warned(code, to);
            EXPECT_EQ(framedRed(PrinterDialog::IdQrCode), inZone) << to.x();
            EXPECT_EQ(noteFor("ID QR code", "SN: SN9000"), inZone) << to.x();
            if (inZone && codeMoves && !r.editor && to == r.to) {
                const QString png = dir.filePath("dragged.png");
                ASSERT_TRUE(dialog->grab().save(png));
                keepForALook(png, "editor-code-dragged-onto-text.png");
            }
        }
        dialog->hide();
    }
}

// The station's default layout puts every element at the label's top-left
// corner, in the ID QR code's quiet zone: each text there is logged once for
// the layout, not again at each re-layout nor for each camera printed; a
// changed layout is logged once more. The editor says why the code is red.
TEST_F(Placement, QuietZoneWarningsAreLoggedOncePerLayout)
{
    const QString inZone = "quiet zone covers the text";
    QString log = logDuring([&] {
        onQueue("label-300");
        load(writeLayout({"LabelWidth=30"}));
        dialog->showDialog();
        dialog->hide();
    });
    EXPECT_EQ(log.count(inZone), 4) << "date, ID, serial number and MAC" << log.toStdString();
    const QLabel *notes = child<QLabel>("label_codeNotes");
    EXPECT_TRUE(notes->isVisibleTo(dialog.get()));
    EXPECT_EQ(notes->text().count("The ID QR code is framed red"), 4) << notes->text().toStdString();

    auto printCameras = [&] {
        for (int camera = 0; camera < 3; ++camera) {
            LabelInfo info = labelCamera();
            info.serialNumber = QString("SN900%1").arg(camera);
            info.mac = QString("aa:bb:cc:dd:ee:%1").arg(camera, 2, 10, QChar('0'));
            QString printLog;
            ASSERT_FALSE(print(info, &printLog).isEmpty());
            EXPECT_EQ(printLog.count(inZone), 0) << camera << printLog.toStdString();
        }
    };
    printCameras();

    // The serial number moved clear of the code: the other three are said again, once.
    log = logDuring([&] {
        load(writeLayout({"LabelWidth=30", "SNPos=@Point(200 100)"}));
        dialog->showDialog();
        dialog->hide();
    });
    EXPECT_EQ(log.count(inZone), 3) << log.toStdString();
    EXPECT_FALSE(log.contains("covers the text \"SN:")) << log.toStdString();
    printCameras();
}

// A queue whose PPD states no resolution: codes are sized for 203 dpi, with
// one Warning that says so, and a code too small there is left off.
TEST_F(Placement, APrinterStatingNoResolutionIsTakenAt203Dpi)
{
    QString log = logDuring([&] {
        onQueue("label-plain");
        load(writeLayout({"LabelWidth=70", "LabelHeight=40", "SNChecked=0", "MacChecked=0", "CloudIDChecked=0",
                          "DateChecked=0", "QRcodeWidthHeight=1.8", "QRcodePos=@Point(40 40)",
                          "CustomizeBarcodeChecked=true", "CustomizeBarcodeContext=[MAC]",
                          "BarcodeRecommendedWidth=false", "BarcodeWidth=10", "BarcodeHeight=5",
                          "CustomizeBarcodePos=@Point(40 200)"}));
    });
    LabelInfo info = labelCamera();
    info.qrCode = kLongQr;
    QString printLog;
    const QString pdf = print(info, &printLog);
    ASSERT_FALSE(pdf.isEmpty());
    log += printLog;
    EXPECT_EQ(log.count("Warning (ptdlg) printer \"label-plain\" states no resolution; label codes are sized for "
                        "203 dpi"),
              1)
        << log.toStdString();
    EXPECT_EQ(dialog->workingResolution(), 203);
    EXPECT_TRUE(printLog.contains("ID QR code too small for a 203-dpi printer: 41 modules need 82 dots (10.3 mm)"))
        << printLog.toStdString();
    EXPECT_TRUE(printLog.contains("barcode too small for a 203-dpi printer: 222 modules need 444 dots (55.6 mm)"))
        << printLog.toStdString();
    EXPECT_EQ(dialog->codesLeftOff().size(), 2);
    const QString png = dir.filePath("plain.png");
    const QImage page = printserver::render(pdf, Rendering::PopplerMono, 203, png);
    EXPECT_TRUE(darkBox(page, page.rect()).isNull()) << "nothing unreadable printed";
}

} // namespace
