// Labels: a plan's Print step prints the current camera's label on the
// station's default printer (a private print server whose 203-dpi label
// queue keeps each job as a PDF). Each PDF has the layout's label size, that
// camera's QR text and Code 128 value read back from the page as that printer
// prints it, in grey and in 1-bit, and its serial and MAC as text.
#include "station_fixture.h"

#include "print_server.h"

#include "AppConfig.h"
#include "FileChooser.h"
#include "PrinterDialog.h"
#include "tool_output.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>

#include <signal.h>

extern "C" void cupsSetServer(const char *server);

namespace {

using namespace stationtest;

class LabelTest : public StationTest
{
protected:
    static QString serverDir;

    static void SetUpTestSuite()
    {
        serverDir = QString::fromStdString(workFolder()) + QStringLiteral("/cupsd");
        const QString sock = toolOutput(QStringLiteral(CUPSD_SCRIPT), {QStringLiteral("start"), serverDir}).trimmed();
        ASSERT_FALSE(sock.isEmpty());
        // Before the window makes its printer: the print system reads it once.
        setenv("CUPS_SERVER", sock.toLocal8Bit().constData(), 1);
        cupsSetServer(nullptr);
        // The commonest thermal label printer.
        setenv("PRINTER", "label-203", 1);
    }
    static void TearDownTestSuite()
    {
        unsetenv("PRINTER");
        toolOutput(QStringLiteral(CUPSD_SCRIPT), {QStringLiteral("stop"), serverDir});
    }

    // The operator loads a layout in the label printer dialog: 70 x 40 mm,
    // QR code, serial, MAC and a Code 128 of the MAC.
    void loadLayout()
    {
        const QString path = QString::fromStdString(workFolder()) + QStringLiteral("/printer.ini");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Printer]\nLabelWidth=70\nLabelHeight=40\nFontSize=2\nQRcodeWidthHeight=12\nQRcodeChecked=1\n"
                "QRcodePos=@Point(20 20)\nSNChecked=1\nSNPos=@Point(180 20)\nMacChecked=1\nMacPos=@Point(180 60)\n"
                "CloudIDChecked=0\nDateChecked=0\nProductModelChecked=0\nCustomizeBarcodeChecked=true\n"
                "CustomizeBarcodeContext=[MAC]\nBarcodeRecommendedWidth=true\nBarcodeHeight=8\n"
                "CustomizeBarcodePos=@Point(59 320)\nShowCustomizeBarcodeContext=false\n");
        f.close();
        FileChooser::setOpenHandler([path](QWidget *, const QString &, const QString &, const QString &) { return path; });
        QPushButton *load = FrmZendrelProbe::printerDialog(*window)->findChild<QPushButton *>("pushButton_load");
        ASSERT_NE(load, nullptr);
        load->click();
        FileChooser::setOpenHandler(nullptr);
        EXPECT_EQ(AppConfig::Printer.LabelWidth, 70);
    }

    QStringList jobs() const { return QDir(serverDir + "/out").entryList({"job-*.pdf"}, QDir::Files, QDir::Name); }

    // The codes zbarimg reads on the page as the 203-dpi printer prints it, as
    // "type:text" lines, for each rendering: poppler's and ghostscript's, in
    // grey and in 1-bit.
    QMap<QString, QStringList> codes(const QString &pdf)
    {
        const QString png = serverDir + QStringLiteral("/page.png");
        QMap<QString, QStringList> found;
        for (printserver::Rendering r : printserver::kRenderings) {
            printserver::render(pdf, r, 203, png);
            found[QString::fromLatin1(printserver::name(r))] = printserver::codesIn(png);
        }
        return found;
    }
};
QString LabelTest::serverDir;

TEST_F(LabelTest, EachPrintStepPrintsThatCamerasLabel)
{
    loadLayout();
    setAutoPreview(true);
    usePlan({AutoTestItem{MicTest, 0}, AutoTestItem{Print, 1}});
    ASSERT_TRUE(allConnected()) << "every camera logs in";
    ASSERT_TRUE(click("btnExecute"));

    for (int i = 0; i < 3; ++i) {
        const farm::FarmCamera &cam = cameraFarm().camera(size_t(i));
        const QString serial = QString::fromStdString(cam.serial);
        ASSERT_TRUE(waitUntil([&] { return current() == serial; }, 60000)) << "camera " << i;
        ASSERT_TRUE(waitUntil([&] { return logOf(serial).contains(QStringLiteral("Automated testing ends!")); }, 60000))
            << logTexts().join('\n').toStdString();
        EXPECT_TRUE(logOf(serial).contains(QStringLiteral("Print Label..."))) << logOf(serial).join('\n').toStdString();
        ASSERT_TRUE(waitUntil([&] { return jobs().size() == i + 1; }, 60000)) << "one label per camera";
        const QString pdf = serverDir + "/out/" + jobs().last();

        const QString info = toolOutput(QStringLiteral("pdfinfo"), {pdf});
        const auto size = QRegularExpression("Page size:\\s+([0-9.]+) x ([0-9.]+) pts").match(info);
        ASSERT_TRUE(size.hasMatch()) << info.toStdString();
        // 70 x 40 mm (198.43 x 113.39 pt) in whole points: the page holds the
        // whole label, across within a point more, down within a few more.
        const double width = size.captured(1).toDouble(), height = size.captured(2).toDouble();
        EXPECT_GE(width, 198.43);
        EXPECT_LT(width, 198.43 + 1);
        EXPECT_GE(height, 113.39);
        EXPECT_LT(height, 113.39 + 4);

        const QString mac = QString::fromStdString(cam.mac).toUpper();
        const auto found = codes(pdf);
        ASSERT_EQ(found.size(), 4);
        for (auto r = found.begin(); r != found.end(); ++r) {
            const std::string read = r.key().toStdString() + ": " + r.value().join(' ').toStdString();
            EXPECT_TRUE(r.value().contains("QR-Code:" + QString::fromStdString(cam.qrText))) << read;
            EXPECT_TRUE(r.value().contains("CODE-128:" + mac)) << read;
        }
        const QString text = toolOutput(QStringLiteral("pdftotext"), {pdf, "-"});
        EXPECT_TRUE(text.contains(serial)) << text.toStdString();
        EXPECT_TRUE(text.contains(mac)) << text.toStdString();

        ASSERT_TRUE(cameraFarm().unplug(size_t(i), SIGTERM));
    }
    ASSERT_TRUE(click("btnExecute"));
}

} // namespace
