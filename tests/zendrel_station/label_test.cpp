// Labels: a plan's Print step prints the current camera's label on the
// station's default printer (a private print server whose queue keeps each
// job as a PDF). Each PDF has the layout's label size, that camera's QR text
// and Code 128 value read back from the page, and its serial and MAC as text.
#include "station_fixture.h"

#include "AppConfig.h"
#include "FileChooser.h"
#include "PrinterDialog.h"
#include "tool_output.h"

#include <QDir>
#include <QFile>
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
    }
    static void TearDownTestSuite() { toolOutput(QStringLiteral(CUPSD_SCRIPT), {QStringLiteral("stop"), serverDir}); }

    // The operator loads a layout in the label printer dialog: 60 x 40 mm,
    // QR code, serial, MAC and a Code 128 of the MAC.
    void loadLayout()
    {
        const QString path = QString::fromStdString(workFolder()) + QStringLiteral("/printer.ini");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Printer]\nLabelWidth=60\nLabelHeight=40\nFontSize=2\nQRcodeWidthHeight=12\nQRcodeChecked=1\n"
                "QRcodePos=@Point(20 20)\nSNChecked=1\nSNPos=@Point(180 20)\nMacChecked=1\nMacPos=@Point(180 60)\n"
                "CloudIDChecked=0\nDateChecked=0\nProductModelChecked=0\nCustomizeBarcodeChecked=true\n"
                "CustomizeBarcodeContext=[MAC]\nBarcodeRecommendedWidth=true\nBarcodeHeight=8\n"
                "CustomizeBarcodePos=@Point(150 320)\nShowCustomizeBarcodeContext=false\n");
        f.close();
        FileChooser::setOpenHandler([path](QWidget *, const QString &, const QString &, const QString &) { return path; });
        QPushButton *load = FrmZendrelProbe::printerDialog(*window)->findChild<QPushButton *>("pushButton_load");
        ASSERT_NE(load, nullptr);
        load->click();
        FileChooser::setOpenHandler(nullptr);
        EXPECT_EQ(AppConfig::Printer.LabelWidth, 60);
    }

    QStringList jobs() const { return QDir(serverDir + "/out").entryList({"job-*.pdf"}, QDir::Files, QDir::Name); }

    // Every code zbarimg reads on the page as a 300-dpi label printer prints it,
    // each dot black or white, as "type:text" lines.
    QStringList codes(const QString &pdf)
    {
        const QString png = serverDir + QStringLiteral("/page");
        toolOutput(QStringLiteral("pdftoppm"),
                   {"-r", "300", "-aa", "no", "-aaVector", "no", "-png", "-singlefile", pdf, png});
        return toolOutput(QStringLiteral("zbarimg"), {"-q", png + ".png"}).split('\n', Qt::SkipEmptyParts);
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
        // 60 x 40 mm in points, whole points as the PDF holds them.
        EXPECT_NEAR(size.captured(1).toDouble(), 170.08, 0.5);
        EXPECT_NEAR(size.captured(2).toDouble(), 113.39, 0.5);

        const QString mac = QString::fromStdString(cam.mac).toUpper();
        const QStringList found = codes(pdf);
        EXPECT_TRUE(found.contains("QR-Code:" + QString::fromStdString(cam.qrText))) << found.join(' ').toStdString();
        EXPECT_TRUE(found.contains("CODE-128:" + mac)) << found.join(' ').toStdString();
        const QString text = toolOutput(QStringLiteral("pdftotext"), {pdf, "-"});
        EXPECT_TRUE(text.contains(serial)) << text.toStdString();
        EXPECT_TRUE(text.contains(mac)) << text.toStdString();

        ASSERT_TRUE(cameraFarm().unplug(size_t(i), SIGTERM));
    }
    ASSERT_TRUE(click("btnExecute"));
}

} // namespace
