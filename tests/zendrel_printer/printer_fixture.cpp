#include "printer_fixture.h"
#include "FileChooser.h"
#include "QUIHelper.h"
#include "../support/stderr_capture.h"

#include <QFile>
#include <QPushButton>
#include <QTextStream>

LabelInfo labelCamera()
{
    LabelInfo info;
    info.cloudId = "CLOUD77";
    info.qrCode = "QR-ID-42";
    info.serialNumber = "SN9000";
    info.mac = "aa:bb:cc:dd:ee:0f";
    return info;
}

void PrinterFixture::SetUp()
{
    ASSERT_TRUE(dir.isValid());
    QUIHelper::setMessageBoxTestMode(true, 0);
    AppConfig::resetToStartValues();
    dialog = std::make_unique<PrinterDialog>(nullptr);
}

void PrinterFixture::TearDown()
{
    dialog.reset();
    FileChooser::setOpenHandler(nullptr);
    FileChooser::setSaveHandler(nullptr);
}

QString PrinterFixture::writeLayout(const QStringList &lines, const QString &name)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QTextStream out(&f);
    out << "[Printer]\n";
    for (const QString &l : lines)
        out << l << "\n";
    return path;
}

void PrinterFixture::load(const QString &path)
{
    FileChooser::setOpenHandler([path](QWidget *, const QString &, const QString &, const QString &) { return path; });
    click("pushButton_load");
}

void PrinterFixture::click(const char *button)
{
    child<QPushButton>(button)->click();
}

QString PrinterFixture::boxesDuring(const std::function<void()> &fn)
{
    return stderrDuring(fn);
}
