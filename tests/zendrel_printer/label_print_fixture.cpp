/*
 * Runs the dialog of the base fixture against a print queue and turns its log into return values.
 * The log appender is attached before the base set-up and removed after the base tear-down, so
 * lines from both are caught.
 */
#include "label_print_fixture.h"
#include "Logger.h"

#include <algorithm>

void LabelPrintFixture::SetUp()
{
    cuteLogger->registerCategoryAppender(QStringLiteral("main"), &logged);
    PrinterFixture::SetUp();
}

void LabelPrintFixture::TearDown()
{
    PrinterFixture::TearDown();
    cuteLogger->removeAppender(&logged);
}

void LabelPrintFixture::onQueue(const QString &queue)
{
    printserver::useQueue(queue);
    dialog = std::make_unique<PrinterDialog>(nullptr);
}

QString LabelPrintFixture::print(const LabelInfo &info, QString *log)
{
    // Counted before the signal, so that a job arriving at once still counts as new.
    const int before = printserver::jobCount();
    dialog->setLabelInfo(info);
    const QString said = logDuring([&] { emit dialog->signalPrint(); });
    if (log)
        *log = said;
    return printserver::waitForJob(before);
}

QString LabelPrintFixture::refresh()
{
    return logDuring([&] { click("pushButton_preview"); });
}

QString LabelPrintFixture::logDuring(const std::function<void()> &fn)
{
    const int before = logged.lines().size();
    fn();
    // Only lines past the earlier count are returned, so nothing has to be cleared between calls.
    return logged.lines().mid(before).join(QLatin1Char('\n'));
}

QRect darkBox(const QImage &image, const QRect &area)
{
    QRect box;
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}
