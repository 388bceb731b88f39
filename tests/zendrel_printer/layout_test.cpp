// The layout editor, offscreen: the form, the layout, the position editor and the layout files.
#include "LabelEditDialog.h"
#include "printer_fixture.h"
#include "FileChooser.h"
#include "../support/stderr_capture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <algorithm>

namespace {

using Layout = PrinterFixture;

// The spin boxes hold millimetres while setLabelPos and labelPos speak in pixels at 300 dpi, so
// the dialog converts both ways: mm = pixels * 25.4 / 300.
TEST(LabelEditDialogTest, RangesInMillimetresAndPositionInPixels)
{
    LabelEditDialog d;
    // The range is the label's size in mm. The largest position is one millimetre less, so a 30 x
    // 15 label allows 29.0 and 14.0, and the tooltips state the same limits.
    d.setPosRange(30, 15);
    auto *x = d.findChild<QDoubleSpinBox *>("doubleSpinBox_posX");
    auto *y = d.findChild<QDoubleSpinBox *>("doubleSpinBox_posY");
    EXPECT_EQ(x->toolTip(), "0.0-29.0");
    EXPECT_EQ(y->toolTip(), "0.0-14.0");
    EXPECT_EQ(x->maximum(), 29.0);
    EXPECT_EQ(y->maximum(), 14.0);
    EXPECT_FALSE(d.findChild<QLineEdit *>("lineEdit_text")->isEnabled());

    // 118 pixels are 9.99 mm and 59 pixels are 4.995 mm, hence the tolerance in the two checks
    // that follow.
    d.setLabelPos(QPoint(118, 59)); // shown in mm
    EXPECT_NEAR(x->value(), 10.0, 0.05);
    EXPECT_NEAR(y->value(), 5.0, 0.05);
    x->setValue(10.0);
    y->setValue(14.0);
    d.findChild<QPushButton *>("pushButton_ok")->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.labelPos(), QPoint(118, 165)); // 10 mm and 14 mm, rounded to the nearest pixel

    // A dialog that was never given a position still answers (0, 0) after Cancel.
    LabelEditDialog cancelled;
    cancelled.findChild<QPushButton *>("pushButton_cancel")->click();
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.labelPos(), QPoint(0, 0));
}

TEST_F(Layout, PositionEditorPlacesAnElementAndAnImageOutsideCapturesTheCorner)
{
    // The layout file asks for pixels, so the element must sit at exactly (20, 20) before the
    // editor moves it. The assertion stops the test if loading failed, since the later positions
    // would then prove nothing.
    load(writeLayout({"LabelWidth=30", "LabelHeight=15", "QRcodeChecked=1", "QRcodeWidthHeight=8", "QRcodePos=@Point(20 20)"}));
    QLabel *qr = dialog->element(PrinterDialog::IdQrCode).label;
    ASSERT_EQ(qr->pos(), QPoint(20, 20));

    // 5 mm is 59.06 pixels and 2 mm is 23.6, which round to (59, 24). The editor writes the layout
    // as well as the widget, without waiting for a refresh.
    placeWithEditor(PrinterDialog::IdQrCode, 5.0, 2.0);
    EXPECT_EQ(qr->pos(), QPoint(59, 24));
    EXPECT_EQ(dialog->layoutPara().QRcodePos, QPoint(59, 24));

    // 29 mm across a 30 mm label: the 8 mm code sticks out.
    placeWithEditor(PrinterDialog::IdQrCode, 29.0, 2.0);
    // 29 mm rounds to pixel 343. The code is 94 pixels wide, so it would end at 437 on a label of
    // 354. The widget and the captured layout differ here until the preview applies the layout.
    EXPECT_EQ(qr->pos(), QPoint(343, 24)) << "stays where it was put";
    EXPECT_EQ(dialog->layoutPara().QRcodePos, QPoint(0, 0));
    click("pushButton_preview");
    EXPECT_EQ(qr->pos(), QPoint(0, 0)) << "the next refresh moves it to the corner";
}

TEST_F(Layout, DraggedTextIsCapturedByRefresh)
{
    load(writeLayout({"SNChecked=1", "SNPos=@Point(10 10)"}));
    QLabel *sn = dialog->element(PrinterDialog::SerialNumber).label;
    dialog->show();
    // The drag works on a shown window, so the test waits until the window is exposed before
    // moving anything.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    drag(sn, QPoint(50, 30));
    // The end point is read back from the widget instead of being assumed to be (50, 30). The next
    // assertion matters because a drag that did nothing would satisfy the later checks too.
    const QPoint dragged = sn->pos();
    ASSERT_NE(dragged, QPoint(10, 10));
    EXPECT_EQ(dialog->layoutPara().SNPos, QPoint(10, 10)) << "not captured before a refresh";
    click("pushButton_preview");
    EXPECT_EQ(dialog->layoutPara().SNPos, dragged);
    EXPECT_EQ(sn->pos(), dragged);
}

TEST_F(Layout, TextsFormatsAndBarcodeContent)
{
    // The MAC is given in lower case to show that the texts convert it to upper case, and the QR
    // text is left empty to bring out its default.
    LabelInfo info;
    info.mac = "aa:bb:cc:dd:ee:0f";
    info.serialNumber = "SN12345";
    info.qrCode = "";
    struct Case { int macFormat; const char *barcode; const char *macText; const char *barcodeText; };
    // Format 0 keeps the colons and format 1 drops them. The placeholder is recognised in any of
    // the three spellings tried, but only as the entire content: with a trailing space it stays
    // literal text.
    const Case cases[] = {
        {0, "[mac]", "MAC: AA:BB:CC:DD:EE:0F", "AA:BB:CC:DD:EE:0F"},
        {1, "[MAC]", "MAC: AABBCCDDEE0F", "AABBCCDDEE0F"},
        {2, "[Mac]", "MAC: AA:BB:CC:DD:EE:0F", "AA:BB:CC:DD:EE:0F"}, // no such format: the first one
        {0, "[MAC] ", "MAC: AA:BB:CC:DD:EE:0F", "[MAC] "},
    };
    for (const Case &c : cases) {
        // The barcode content is quoted because an INI value without quotes loses its trailing
        // space, which the last case depends on. DateFormat=7 is out of range on purpose.
        load(writeLayout({"MacChecked=1", QString("MacFormat=%1").arg(c.macFormat), "CustomizeBarcodeChecked=true",
                          QString("CustomizeBarcodeContext=\"%1\"").arg(c.barcode), "DateChecked=1", "DateFormat=7",
                          "SNChecked=1"}));
        dialog->setLabelInfo(info);
        EXPECT_EQ(dialog->element(PrinterDialog::Mac).text, c.macText) << c.macFormat;
        EXPECT_EQ(dialog->element(PrinterDialog::CustomBarcode).text, c.barcodeText) << c.barcode;
        // The layout holds the corrected format number, not the 7 from the file, so a later save
        // would write the valid one.
        EXPECT_EQ(dialog->layoutPara().DateFormat, 0);
        EXPECT_EQ(dialog->element(PrinterDialog::Date).text, QDate::currentDate().toString("yyyy-MM-dd"));
        EXPECT_EQ(dialog->element(PrinterDialog::SerialNumber).text, "SN: SN12345");
        // The default replaces the empty text in the dialog's own label data, so labelInfo and the
        // QR element agree.
        EXPECT_EQ(dialog->labelInfo().qrCode, "QR Code") << "an empty QR text";
        EXPECT_EQ(dialog->element(PrinterDialog::IdQrCode).text, "QR Code");
    }
}

TEST_F(Layout, KeepTheAspectRatioDisablesAndFillsTheWidth)
{
    load(writeLayout({"CustomizeBarcodeChecked=true", "CustomizeBarcodeContext=ABC123", "BarcodeRecommendedWidth=false",
                      "BarcodeWidth=30", "BarcodeHeight=5"}));
    auto *width = child<QDoubleSpinBox>("doubleSpinBox_barcodeWidth");
    EXPECT_TRUE(width->isEnabled());
    EXPECT_EQ(dialog->element(PrinterDialog::CustomBarcode).label->width(), 354); // 30 mm at 300 dpi

    // Ticking the box disables the width field at once, but the new width is only worked out by
    // the preview that follows.
    child<QCheckBox>("checkBox_recommendedWidth")->setChecked(true);
    EXPECT_FALSE(width->isEnabled());
    click("pushButton_preview");
    const QLabel *bar = dialog->element(PrinterDialog::CustomBarcode).label;
    EXPECT_TRUE(bar->isVisibleTo(dialog.get()));
    // The width actually drawn is turned back into whole millimetres by cutting off the fraction:
    // a bar of 200 pixels is 16.93 mm and is stored as 16. The disabled field shows that same
    // number.
    EXPECT_EQ(dialog->layoutPara().BarcodeWidth, int(bar->width() / 300.0 * 25.4));
    EXPECT_EQ(width->value(), dialog->layoutPara().BarcodeWidth);
    // Without this check, a barcode that was never drawn could pass the two comparisons above with
    // zeros.
    EXPECT_GT(width->value(), 0);
}

TEST_F(Layout, LoadSaveAsRoundTripKeyByKey)
{
    const QStringList lines = {
        "LabelWidth=42.5", "LabelHeight=21", "FontSize=2.5", "CloudIDChecked=0", "CloudIDPos=@Point(1 2)",
        "QRcodeChecked=1", "QRcodePos=@Point(3 4)", "QRcodeWidthHeight=9", "SNChecked=1", "SNPos=@Point(5 6)",
        "DateChecked=0", "DatePos=@Point(7 8)", "DateFormat=3", "MacChecked=1", "MacPos=@Point(9 10)", "MacFormat=1",
        "ProductModelChecked=1", "ProductModelPos=@Point(11 12)", "ProductModelContext=IPC-X1", "ShowInEnglish=1",
        "DoubleRow=1", "Copies=2", "CustomizeQRcodeChecked=1", "CustomizeQRcodePos=@Point(13 14)",
        "CustomizeQRcodeContext=qr text", "CustomizeChecked_1=1", "CustomizePos_1=@Point(15 16)",
        "CustomizeContext_1=first", "CustomizeChecked_2=0", "CustomizePos_2=@Point(17 18)", "CustomizeContext_2=second",
        "BarcodeWidth=25", "BarcodeHeight=6", "BarcodeRecommendedWidth=false", "CustomizeBarcodeChecked=true",
        "ShowCustomizeBarcodeContext=false", "CustomizeBarcodeContext=B123", "CustomizeBarcodePos=@Point(19 20)",
        "CustomizeBarcodeContextPos=@Point(21 22)"};
    load(writeLayout(lines));
    EXPECT_EQ(AppConfig::Printer.LabelWidth, 42.5) << "Load also replaces the settings store's layout";

    const QString out = dir.filePath("saved-as.ini");
    // The handler stands in for the file dialog and returns the path to save to, so no window has
    // to be answered.
    FileChooser::setSaveHandler([out](QWidget *, const QString &, const QString &, const QString &) { return out; });
    click("pushButton_saveAs");

    QSettings saved(out, QSettings::IniFormat);
    saved.beginGroup("Printer");
    for (const QString &line : lines) {
        // The key is the text before the first equals sign, so an entry such as LabelWidth=42.5 is
        // looked up as LabelWidth in both files.
        const QString key = line.section('=', 0, 0);
        QSettings original(dir.filePath("layout.ini"), QSettings::IniFormat);
        // Values are compared as text, so a flag loaded as 1 has to be saved as 1: writing it as a
        // bool would read back as "true" and fail.
        EXPECT_EQ(saved.value(key).toString(), original.value("Printer/" + key).toString()) << key.toStdString();
    }
    // The raw bytes are read as well because these three flags must be spelled as words on disk,
    // unlike the flags stored as 0 or 1.
    QFile raw(out);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    const QByteArray text = raw.readAll();
    for (const char *word : {"BarcodeRecommendedWidth=false", "CustomizeBarcodeChecked=true",
                             "ShowCustomizeBarcodeContext=false"})
        EXPECT_TRUE(text.contains(word)) << word;

    // Cancel in the file dialog does nothing.
    FileChooser::setOpenHandler([](QWidget *, const QString &, const QString &, const QString &) { return QString(); });
    click("pushButton_load");
    EXPECT_EQ(dialog->layoutPara().LabelWidth, 42.5);
}

TEST_F(Layout, FilesThatAreNoLayoutChangeNothing)
{
    // 33 is the width that has to survive the failed loads below, both in the dialog and in the
    // shared settings store.
    load(writeLayout({"LabelWidth=33"}));
    QFile other(dir.filePath("other.ini"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // This is a readable INI file with a familiar key, but in the General group instead of
    // Printer, so a matching key name is not enough to make it a layout.
    other.write("[General]\nLabelWidth=12\n");
    other.close();
    // The three paths are a file with the wrong group, a file that does not exist and a folder.
    // All of them end in the same message.
    for (const QString &path : {other.fileName(), dir.filePath("missing.ini"), dir.path()}) {
        const QString boxes = boxesDuring([&] { load(path); });
        EXPECT_TRUE(boxes.contains("Not a label layout file")) << boxes.toStdString();
        EXPECT_EQ(dialog->layoutPara().LabelWidth, 33);
        EXPECT_EQ(AppConfig::Printer.LabelWidth, 33);
    }

    // The message boxes raised during the save are gathered as text, which is then searched for
    // the general failure and for its exact reason.
    const QString boxes = boxesDuring([&] {
        FileChooser::setSaveHandler([this](QWidget *, const QString &, const QString &, const QString &) {
            return dir.filePath("layout.ini/x.ini"); // a folder that is a file
        });
        click("pushButton_saveAs");
    });
    EXPECT_TRUE(boxes.contains("could not be saved")) << boxes.toStdString();
    // The box says why.
    EXPECT_EQ(boxes.split('\n').filter("msgbox warning: Alert: The label layout could not be saved: ")
                  .filter(dir.filePath("layout.ini") + " is not a folder")
                  .size(),
              1)
        << boxes.toStdString();
}

TEST_F(Layout, UncheckedBoxIsNotSavedWithoutRefresh)
{
    load(writeLayout({"QRcodeChecked=1"}));
    // Clearing the box changes only the form. Save As writes the layout as last applied, so
    // without a preview click the file still has the code switched on.
    child<QCheckBox>("checkBox_qrCode")->setChecked(false);
    const QString out = dir.filePath("unapplied.ini");
    FileChooser::setSaveHandler([out](QWidget *, const QString &, const QString &, const QString &) { return out; });
    click("pushButton_saveAs");
    EXPECT_EQ(QSettings(out, QSettings::IniFormat).value("Printer/QRcodeChecked").toInt(), 1);
}

} // namespace

namespace {

// The preview shows a code on the grey of the label area, each module whole
// pixels of the label at 300 dpi, centred in its element; an element too small
// for its code shows only the grey, as the label then carries no code there.
TEST_F(Layout, PreviewShowsTheCodeOnGreyAndOnlyGreyInARedFrameWhenTooSmall)
{
    // Grey is the background an element shows around and between its modules; the red is the frame
    // of an element whose code cannot be drawn.
    const QColor grey("#B1B1B1");
    const QColor mark(208, 0, 0);
    struct Case { const char *side; int pixels; bool code; };
    // "QR Code": 21 modules; 8 mm is 94 pixels, 4 a module and 5 to spare on each side.
    const Case cases[] = {{"8", 94, true}, {"1", 11, false}};
    for (const Case &c : cases) {
        // The size verdict is logged while the layout is applied, so the capture has to surround
        // the load.
        const QString log = stderrDuring([&] {
            load(writeLayout({"QRcodeChecked=1", QString("QRcodeWidthHeight=%1").arg(c.side), "QRcodePos=@Point(20 20)",
                              "SNChecked=0", "MacChecked=0", "CloudIDChecked=0", "DateChecked=0"}));
        });
        const QLabel *qr = dialog->element(PrinterDialog::IdQrCode).label;
        const QImage image = qr->pixmap(Qt::ReturnByValue).toImage();
        // Sizes are cut down to whole pixels: 8 mm is 94.49 and becomes 94, 1 mm is 11.8 and
        // becomes 11. Eleven pixels cannot give 21 modules even one pixel each. The pixel probes
        // below rely on these sizes.
        ASSERT_EQ(image.size(), QSize(c.pixels, c.pixels)) << c.side;
        EXPECT_EQ(image.pixelColor(0, 0), c.code ? grey : mark) << c.side;
        EXPECT_EQ(log.contains("ID QR code too small for a 300-dpi printer"), !c.code) << log.toStdString();
        if (c.code) {
            // Pixel 4 is the last spare one, since the code starts at pixel 5.
            EXPECT_EQ(image.pixelColor(4, 4), grey);
            // The finder pattern's outer ring is one module, 4 pixels, then a light module.
            for (int x = 5; x < 9; ++x)
                EXPECT_EQ(image.pixelColor(x, 5), QColor(Qt::black)) << x;
            // The ring covers pixels 5 to 8, so (9, 9) is the first pixel of the light module
            // inside it.
            EXPECT_EQ(image.pixelColor(9, 9), grey);
            // 21 modules of 4 pixels from 5 end at pixel 88, so this is the far corner of the last
            // module, which is light for this text.
            EXPECT_EQ(image.pixelColor(88, 88), grey);
        } else {
            // The smallest distance to the four edges decides the colour: below 2 is frame. In the
            // 11-pixel picture, rows and columns 0, 1, 9 and 10 are red and the 7 x 7 middle is
            // grey.
            const int w = image.width(), h = image.height();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(image.pixelColor(x, y), std::min({x, y, w - 1 - x, h - 1 - y}) < 2 ? mark : grey)
                        << x << "," << y;
        }
    }
}

} // namespace
