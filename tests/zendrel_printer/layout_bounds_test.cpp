// A label layout file is outside input: every number in it that the editor
// would not accept is brought into its range, or takes its default when it is
// no number at all, with a Warning naming the key and the value used; the
// layout then shows, is edited, saved and printed without a sanitizer report.
#include "label_print_fixture.h"
#include "FileChooser.h"

#include <QSettings>

#include <climits>

namespace {

using LayoutBounds = LabelPrintFixture;

// One hostile line of a 30 x 15 mm layout (354 x 177 pixels) with an 8 mm ID
// QR code: the field it lands in, as the dialog then holds it, and the Warning.
struct Row
{
    // Takes the place of the base layout's line with the same key, or is added when the base has
    // none.
    QString line;
    // Applied to the dialog's layout and to the settings store, and again after the edit and the
    // reload, so all of them are compared as the same text.
    std::function<QString(const PrinterPara &)> field;
    QString used;
    QString warning;
};

// Written as the Warnings write a point, so it serves for the expected field as well as for the
// expected log line.
QString point(const QPoint &p)
{
    return QString("(%1, %2)").arg(p.x()).arg(p.y());
}

// For a value that was read as a number but lies out of range; the category ptdlg sets it apart
// from the apcfg line of noNumber().
QString outside(const QString &key, const QString &read, const QString &used)
{
    return QString("Warning (ptdlg) label layout %1=%2 is outside what the editor accepts; %3 is used")
        .arg(key, read, used);
}

QString noNumber(const QString &key, const QString &read, const QString &used)
{
    return QString("Warning (apcfg) printer layout %1=%2 is not a number; the default %3 is used").arg(key, read, used);
}

// One dialog serves all rows in turn. Each row is loaded, edited, saved, read back and printed, so
// a bounded value must hold through the whole round and not only at loading.
TEST_F(LayoutBounds, HostileNumbersAreBoundedWithAWarningAndTheLabelPrints)
{
    onQueue("label-300");
    auto qrPos = [](const PrinterPara &p) { return point(p.QRcodePos); };
    auto snPos = [](const PrinterPara &p) { return point(p.SNPos); };
    // QString::number writes a double with six significant digits, so a width left at 70.04 would
    // show as "70.04" and not pass for 70.
    auto width = [](const PrinterPara &p) { return QString::number(p.LabelWidth); };
    auto height = [](const PrinterPara &p) { return QString::number(p.LabelHeight); };
    auto font = [](const PrinterPara &p) { return QString::number(p.FontSize); };
    auto qrSide = [](const PrinterPara &p) { return QString::number(p.QRcodeWidthHeight); };
    auto copies = [](const PrinterPara &p) { return QString::number(p.Copies); };
    auto date = [](const PrinterPara &p) { return QString::number(p.DateFormat); };
    auto mac = [](const PrinterPara &p) { return QString::number(p.MacFormat); };
    auto barWidth = [](const PrinterPara &p) { return QString::number(p.BarcodeWidth); };
    auto barHeight = [](const PrinterPara &p) { return QString::number(p.BarcodeHeight); };
    const QString max = QString::number(INT_MAX), min = QString::number(INT_MIN);
    // A position is bounded to the label's last pixel, 353 across and 176 down, not to the last
    // place where the code fits: 8 mm is 94 pixels, so a code at 353 sticks out. Only the
    // coordinate out of range moves, as the 10 in the first row shows. Size decides between the
    // two Warnings: 1e300 still fits a double and is bounded to 70, while 1e999 does not and takes
    // the default 30. MacFormat goes to 0 even from INT_MAX.
    const QVector<Row> rows = {
        {"QRcodePos=@Point(2147483600 10)", qrPos, "(353, 10)", outside("QRcodePos", "(2147483600, 10)", "(353, 10)")},
        {"QRcodePos=@Point(" + max + " " + max + ")", qrPos, "(353, 176)",
         outside("QRcodePos", point(QPoint(INT_MAX, INT_MAX)), "(353, 176)")},
        {"QRcodePos=@Point(" + min + " -1)", qrPos, "(0, 0)", outside("QRcodePos", point(QPoint(INT_MIN, -1)), "(0, 0)")},
        {"SNPos=@Point(-1 -1)", snPos, "(0, 0)", outside("SNPos", "(-1, -1)", "(0, 0)")},
        {"SNPos=here", snPos, "(0, 0)", noNumber("SNPos", "here", "(0, 0)")},
        // The settings library reads a coordinate past int's range, or no whole number, as 0.
        {"QRcodePos=@Point(99999999999 5)", qrPos, "(0, 0)", noNumber("QRcodePos", "@Point(99999999999 5)", "(0, 0)")},
        {"QRcodePos=@Point(nan 5)", qrPos, "(0, 0)", noNumber("QRcodePos", "@Point(nan 5)", "(0, 0)")},
        {"SNPos=@Point(1e308 1)", snPos, "(0, 0)", noNumber("SNPos", "@Point(1e308 1)", "(0, 0)")},
        // And a damaged "@Variant" as no value at all.
        {"SNPos=@Variant(junk)", snPos, "(0, 0)", noNumber("SNPos", "@Variant(junk)", "(0, 0)")},
        {"LabelWidth=@Variant(\\0\\0\\0\\x7f)", width, "30",
         noNumber("LabelWidth", "@Variant(\\x00\\x00\\x00\\x7f)", "30")},
        {"LabelWidth=" + max, width, "70", outside("LabelWidth", max, "70")},
        {"LabelWidth=70.04", width, "70", outside("LabelWidth", "70.04", "70")},
        {"LabelWidth=1e300", width, "70", outside("LabelWidth", "1e+300", "70")},
        {"LabelWidth=-1", width, "1", outside("LabelWidth", "-1", "1")},
        {"LabelWidth=nan", width, "30", noNumber("LabelWidth", "nan", "30")},
        {"LabelWidth=1e999", width, "30", noNumber("LabelWidth", "1e999", "30")},
        {"LabelHeight=" + min, height, "1", outside("LabelHeight", min, "1")},
        {"LabelHeight=fifteen", height, "15", noNumber("LabelHeight", "fifteen", "15")},
        {"FontSize=inf", font, "2", noNumber("FontSize", "inf", "2")},
        {"FontSize=-1", font, "1", outside("FontSize", "-1", "1")},
        {"QRcodeWidthHeight=" + max, qrSide, "30", outside("QRcodeWidthHeight", max, "30")},
        {"Copies=" + max, copies, "2", outside("Copies", max, "2")},
        {"Copies=" + min, copies, "1", outside("Copies", min, "1")},
        {"Copies=two", copies, "1", noNumber("Copies", "two", "1")},
        {"DateFormat=-1", date, "0", outside("DateFormat", "-1", "0")},
        {"MacFormat=" + max, mac, "0", outside("MacFormat", max, "0")},
        {"BarcodeWidth=99999999999", barWidth, "10", noNumber("BarcodeWidth", "99999999999", "10")},
        {"BarcodeWidth=-1", barWidth, "1", outside("BarcodeWidth", "-1", "1")},
        {"BarcodeHeight=" + max, barHeight, "55", outside("BarcodeHeight", max, "55")},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.line.toStdString());
        // These values all suit a 30 x 15 mm label. A row that shrinks the label can put the
        // positions outside it as well: at 1 mm it is 11 pixels wide, and x = 100 is past its
        // edge.
        QStringList lines = {"LabelWidth=30", "LabelHeight=15", "QRcodeWidthHeight=8", "QRcodePos=@Point(100 20)",
                             "SNPos=@Point(200 100)", "MacChecked=0", "CloudIDChecked=0", "DateChecked=0"};
        const QString key = r.line.section('=', 0, 0);
        // The base line goes first, so the key stands once in the file and the hostile value is
        // the one read. Matching with the "=" keeps keys that merely begin alike.
        lines.erase(std::remove_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(key + "="); }),
                    lines.end());
        lines << r.line;
        const QString log = logDuring([&] { load(writeLayout(lines)); });
        EXPECT_EQ(r.field(dialog->layoutPara()), r.used);
        // Exactly once: a missing Warning fails, and so does one given twice. Other Warnings in
        // the log are let through here.
        EXPECT_EQ(log.count(r.warning), 1) << log.toStdString();
        EXPECT_EQ(r.field(AppConfig::Printer), r.used) << "the settings store keeps the bounded value";

        // Edited (a code sticking out goes to the corner), saved as and read back without a word.
        dialog->showDialog();
        // Applies the form's values as a user's edit would, which may move an element.
        click("pushButton_preview");
        dialog->hide();
        // Taken after the edit, since the reload must give back what was saved, and that can
        // differ from `used`.
        const QString edited = r.field(dialog->layoutPara());
        const QString out = dir.filePath("saved.ini");
        // Answers the save dialog with a path, so no window waits for a user. `out` is captured by
        // value because the handler stays set after this turn of the loop has ended.
        FileChooser::setSaveHandler([out](QWidget *, const QString &, const QString &, const QString &) { return out; });
        click("pushButton_saveAs");
        const QString again = logDuring([&] { load(out); });
        // The two texts cover both kinds of Warning, so a saved layout must need no bounding at
        // all.
        EXPECT_FALSE(again.contains("label layout")) << again.toStdString();
        EXPECT_FALSE(again.contains("printer layout")) << again.toStdString();
        EXPECT_EQ(r.field(dialog->layoutPara()), edited);

        QString printLog;
        const QString pdf = print(labelCamera(), &printLog);
        // A failed ASSERT leaves the whole test, so the rows after it do not run; the EXPECTs
        // above let the row go on.
        ASSERT_FALSE(pdf.isEmpty());
        const QString png = dir.filePath("bounded.png");
        printserver::render(pdf, printserver::Rendering::PopplerMono, 300, png);
        // Either outcome is accepted, since a label bounded to 1 mm cannot hold an 8 mm code. The
        // log, the page and codesLeftOff() must agree on it, though: a code reported as not
        // printed must be absent from the page, and one not reported must read back.
        const bool leftOff = printLog.contains("ID QR code") && printLog.contains("not printed");
        EXPECT_EQ(printserver::codesIn(png).contains("QR-Code:QR-ID-42"), !leftOff) << printLog.toStdString();
        EXPECT_EQ(dialog->codesLeftOff().isEmpty(), !leftOff);
    }
}

} // namespace
