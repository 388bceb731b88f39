/*
 * Checks how AppConfig reads the [Printer] group of an INI file into the global AppConfig::Printer
 * and writes it back. A read fills that one shared object and a write saves whatever it holds at
 * that moment, so the tests set fields between the two calls. Results are checked on the fields,
 * on the raw text of the file, or through a separate QSettings, because reading back with the same
 * code would not reveal a changed text form.
 */
#include "config_fixture.h"

#include <QRegularExpression>

namespace {

TEST_F(ConfigTest, PrinterDefaults)
{
    // This test writes no file, so 99 is planted to prove that the read itself puts the default 30
    // back instead of leaving the field as it was.
    AppConfig::Printer.LabelWidth = 99;
    AppConfig::readPrinterConfig(path("printer.ini"));
    const PrinterPara &p = AppConfig::Printer;
    EXPECT_EQ(p.LabelWidth, 30);
    EXPECT_EQ(p.LabelHeight, 15);
    EXPECT_EQ(p.FontSize, 2.0);
    EXPECT_TRUE(p.CloudIDChecked);
    EXPECT_TRUE(p.QRcodeChecked);
    EXPECT_EQ(p.QRcodeWidthHeight, 8.0);
    EXPECT_TRUE(p.SNChecked);
    EXPECT_TRUE(p.DateChecked);
    EXPECT_TRUE(p.MacChecked);
    EXPECT_FALSE(p.ProductModelChecked);
    EXPECT_FALSE(p.ShowInEnglish);
    EXPECT_FALSE(p.DoubleRow);
    EXPECT_EQ(p.Copies, 1);
    EXPECT_FALSE(p.CustomizeBarcodeChecked);
    EXPECT_TRUE(p.BarcodeRecommendedWidth);
    EXPECT_EQ(p.BarcodeWidth, 10);
    EXPECT_EQ(p.BarcodeHeight, 8);
    EXPECT_EQ(p.CustomizeBarcodePos, QPoint(0, 0));
    EXPECT_TRUE(p.CustomizeBarcodeContext.isEmpty());
}

struct FormCase
{
    const char *key;
    const char *written; // the text in the file
};

TEST_F(ConfigTest, PrinterBooleansAreBitsExceptTheThreeBarcodeWords)
{
    // Fills the fields that are not set below with their defaults, which the table relies on for
    // keys such as CloudIDChecked and Copies.
    AppConfig::readPrinterConfig(path("printer.ini"));
    AppConfig::Printer.ShowInEnglish = true;
    AppConfig::Printer.CustomizeBarcodeChecked = true;
    AppConfig::Printer.CloudIDPos = QPoint(12, -3);
    AppConfig::Printer.LabelWidth = 40.5;
    // The comma matters: QSettings takes an unquoted comma as a list separator, so this text comes
    // back whole only if it was written in a form that protects it.
    AppConfig::Printer.ProductModelContext = QStringLiteral("型号 A, B");
    ASSERT_TRUE(AppConfig::writePrinterConfig(path("printer.ini")));
    const QString text = readText("printer.ini");
    const FormCase cases[] = {
        {"CloudIDChecked", "1"},           {"ProductModelChecked", "0"},
        {"ShowInEnglish", "1"},            {"DoubleRow", "0"},
        {"CustomizeBarcodeChecked", "true"}, {"BarcodeRecommendedWidth", "true"},
        {"ShowCustomizeBarcodeContext", "false"}, {"CloudIDPos", "@Point(12 -3)"},
        {"LabelWidth", "40.5"},            {"Copies", "1"},
    };
    for (const FormCase &c : cases) {
        // The leading group stops CustomizeBarcodeContext from matching inside
        // ShowCustomizeBarcodeContext, and the closing newline stops 1 from matching 10. Escaping
        // is needed because the brackets of @Point(12 -3) would form a group and the dot of 40.5
        // would match any character.
        const QRegularExpression line(QStringLiteral("(^|\\n)%1=%2\\n").arg(QLatin1String(c.key),
                                                                             QRegularExpression::escape(QLatin1String(c.written))));
        EXPECT_TRUE(line.match(text).hasMatch()) << c.key << " in\n" << text.toStdString();
    }

    // Both forms read back as booleans, and every field round-trips.
    const PrinterPara written = AppConfig::Printer;
    // Wipes the values set above, so the checks after the read can pass only on what the file
    // holds.
    AppConfig::Printer = PrinterPara();
    AppConfig::readPrinterConfig(path("printer.ini"));
    EXPECT_TRUE(AppConfig::Printer.ShowInEnglish);
    EXPECT_TRUE(AppConfig::Printer.CustomizeBarcodeChecked);
    EXPECT_TRUE(AppConfig::Printer.BarcodeRecommendedWidth);
    EXPECT_FALSE(AppConfig::Printer.ShowCustomizeBarcodeContext);
    EXPECT_EQ(AppConfig::Printer.CloudIDPos, written.CloudIDPos);
    EXPECT_EQ(AppConfig::Printer.LabelWidth, 40.5);
    EXPECT_EQ(AppConfig::Printer.ProductModelContext, written.ProductModelContext);
}

TEST_F(ConfigTest, PrinterReadsBothBooleanFormsAndPoints)
{
    // Gives several keys the boolean form the writer does not use for them, such as false for
    // CloudIDChecked and 0 for BarcodeRecommendedWidth.
    writeText("printer.ini", "[Printer]\nCloudIDChecked=false\nQRcodeChecked=0\nSNChecked=true\n"
                             "DoubleRow=1\nBarcodeRecommendedWidth=0\nCustomizeBarcodeChecked=1\n"
                             "MacPos=@Point(5 7)\nBarcodeWidth=bad\n");
    AppConfig::readPrinterConfig(path("printer.ini"));
    const PrinterPara &p = AppConfig::Printer;
    EXPECT_FALSE(p.CloudIDChecked);
    EXPECT_FALSE(p.QRcodeChecked);
    EXPECT_TRUE(p.SNChecked);
    EXPECT_TRUE(p.DoubleRow);
    EXPECT_FALSE(p.BarcodeRecommendedWidth);
    EXPECT_TRUE(p.CustomizeBarcodeChecked);
    EXPECT_EQ(p.MacPos, QPoint(5, 7));
    // This differs from setup.ini, where a number that does not convert reads as 0.
    EXPECT_EQ(p.BarcodeWidth, PrinterPara().BarcodeWidth) << "no number: the default, with a Warning";
}

TEST_F(ConfigTest, PrinterKeysInTableOrderWithTheLastEightInBarcodeOrder)
{
    const QStringList expected = {
        "LabelWidth", "LabelHeight", "FontSize", "CloudIDChecked", "CloudIDPos", "QRcodeChecked",
        "QRcodePos", "QRcodeWidthHeight", "SNChecked", "SNPos", "DateChecked", "DatePos", "DateFormat",
        "MacChecked", "MacPos", "MacFormat", "ProductModelChecked", "ProductModelPos",
        "ProductModelContext", "ShowInEnglish", "DoubleRow", "Copies", "CustomizeQRcodeChecked",
        "CustomizeQRcodePos", "CustomizeQRcodeContext", "CustomizeChecked_1", "CustomizePos_1",
        "CustomizeContext_1", "CustomizeChecked_2", "CustomizePos_2", "CustomizeContext_2",
        "BarcodeWidth", "BarcodeHeight", "BarcodeRecommendedWidth", "CustomizeBarcodeChecked",
        "ShowCustomizeBarcodeContext", "CustomizeBarcodeContext", "CustomizeBarcodePos",
        "CustomizeBarcodeContextPos"};
    // List comparison is sensitive to order, so a key that is added or moved must be placed in the
    // list above too.
    EXPECT_EQ(AppConfig::printerKeyOrder(), expected);

    // The file holds exactly these keys.
    ASSERT_TRUE(AppConfig::writePrinterConfig(path("printer.ini")));
    QSettings ini(path("printer.ini"), QSettings::IniFormat);
    ini.beginGroup("Printer");
    QStringList inFile = ini.childKeys();
    QStringList sorted = expected;
    // childKeys() does not report the order of lines in the file, so both lists are sorted and
    // this half proves only that the same keys are present.
    inFile.sort();
    sorted.sort();
    EXPECT_EQ(inFile, sorted);
}

TEST_F(ConfigTest, PrinterKeepsUnknownKeysAndGroups)
{
    // One unknown key sits inside the group the writer updates and one in a foreign group, so
    // neither rebuilding [Printer] nor rewriting the whole file would pass.
    writeText("printer.ini", "[Printer]\nLabelWidth=50\nVendorKey=v\n[Layout2]\nX=1\n");
    AppConfig::readPrinterConfig(path("printer.ini"));
    EXPECT_EQ(AppConfig::Printer.LabelWidth, 50);
    ASSERT_TRUE(AppConfig::writePrinterConfig(path("printer.ini")));
    EXPECT_EQ(stored("printer.ini", "Printer/VendorKey").toString(), QStringLiteral("v"));
    EXPECT_EQ(stored("printer.ini", "Layout2/X").toInt(), 1);
}

} // namespace
