// The label print from the window on a 203-dpi label printer of the test's own
// print server: a code left off the label is an error line in the camera's
// test log after "Print Label...", and the rest of the label prints.
#include "manual_fixture.h"
#include "print_server.h"

#include "FileChooser.h"
#include "PrinterDialog.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

class LabelPrintTest : public ManualTest
{
protected:
    static void SetUpTestSuite()
    {
        printserver::start();
        printserver::useQueue("label-203");
    }
    static void TearDownTestSuite() { printserver::stop(); }

    // The operator loads a 30 x 15 mm layout: the ID QR code, the serial, and
    // a Code 128 of the MAC that keeps its own width, wider than the label.
    void loadLayout(PrinterDialog *printer)
    {
        const QString path = dir.filePath("layout.ini");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Printer]\nLabelWidth=30\nLabelHeight=15\nFontSize=1.5\nQRcodeWidthHeight=8\nQRcodePos=@Point(8 8)\n"
                "SNPos=@Point(8 124)\nMacChecked=0\nCloudIDChecked=0\nDateChecked=0\nCustomizeBarcodeChecked=true\n"
                "CustomizeBarcodeContext=[MAC]\nBarcodeRecommendedWidth=true\nBarcodeHeight=3\n"
                "CustomizeBarcodePos=@Point(10 100)\n");
        f.close();
        FileChooser::setOpenHandler([path](QWidget *, const QString &, const QString &, const QString &) { return path; });
        printer->findChild<QPushButton *>("pushButton_load")->click();
        FileChooser::setOpenHandler(nullptr);
    }

    QTemporaryDir dir;
};

TEST_F(LabelPrintTest, ACodeLeftOffTheLabelIsAnErrorLineInTheCamerasTestLog)
{
    addCamera(4, "MAN-LABEL-1", wintest::kDevPassword);
    makeWindow();
    window->show();
    setCurrentDevice(registered("MAN-LABEL-1", true));
    PrinterDialog *printer = FrmZendrelProbe::printerDialog(*window);
    loadLayout(printer);

    const int before = printserver::jobCount();
    click("btnPrint");
    ASSERT_FALSE(printserver::waitForJob(before).isEmpty()) << "the rest of the label prints";
    ASSERT_EQ(printer->codesLeftOff().size(), 1);
    const QString leftOff = printer->codesLeftOff().first();
    EXPECT_TRUE(leftOff.startsWith("The barcode was left off the label: it does not fit there, its 222 modules need"))
        << leftOff.toStdString();
    EXPECT_TRUE(log.has("Error (ptdlg) barcode does not fit on the label: 222 modules need")) << log.all().toStdString();

    using Row = QPair<int, QString>;
    const Row printing(0, "Print Label..."), error(2, leftOff);
    QVector<Row> rows;
    EXPECT_TRUE(waitUntil([&] { return (rows = FrmZendrelProbe::logRows(*window)).contains(error); }, 5000));
    EXPECT_LT(rows.indexOf(printing), rows.indexOf(error));
    EXPECT_NE(rows.indexOf(printing), -1);
    EXPECT_EQ(FrmZendrelProbe::logSerial(*window), "MAN-LABEL-1");
}

} // namespace
