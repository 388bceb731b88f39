#pragma once
// A label printer dialog on a queue of the test's own print server, printing
// as the main window does, with what it logs.
#include "MemoryAppender.h"
#include "print_server.h"
#include "printer_fixture.h"

#include <QImage>
#include <QRect>

class LabelPrintFixture : public PrinterFixture
{
protected:
    static void SetUpTestSuite() { printserver::start(); }
    static void TearDownTestSuite() { printserver::stop(); }
    void SetUp() override;
    void TearDown() override;

    // The dialog of a station whose default printer is `queue`.
    void onQueue(const QString &queue);
    // Prints and waits for the job; `log` gets what the print logged.
    QString print(const LabelInfo &info, QString *log = nullptr);
    // What the editor logs when the form's values are applied.
    QString refresh();
    // The program's log lines while `fn` runs, as "Level message" lines.
    QString logDuring(const std::function<void()> &fn);

    MemoryAppender logged;
};

// The smallest rectangle holding every dark pixel of `image` inside `area`.
QRect darkBox(const QImage &image, const QRect &area);
