#pragma once
// The test's own print server (tools/cupsd) for a whole test program: label
// printers of 203, 300 and 600 dots per inch that keep each job as a PDF, and
// the renderings of a job as label printers print it.
#include <QImage>
#include <QString>
#include <QStringList>

namespace printserver {

void start();
void stop();
// Makes `queue` ("label-203", ...) the default printer of printers made from now on.
void useQueue(const QString &queue);
// Waits for a job after the `before` jobs and gives its PDF, or an empty path.
QString waitForJob(int before);
int jobCount();

// The ways a label printer's driver turns the page into dots.
enum class Rendering { PopplerGrey, GhostscriptGrey, PopplerMono, GhostscriptMono };
const Rendering kRenderings[] = {Rendering::PopplerGrey, Rendering::GhostscriptGrey, Rendering::PopplerMono,
                                 Rendering::GhostscriptMono};
const char *name(Rendering r);
// The page at `dpi`, written to `png` and loaded.
QImage render(const QString &pdf, Rendering r, int dpi, const QString &png);
// The text pdftotext finds on the page.
QString textOf(const QString &pdf);
// Every code zbarimg reads in the image file, as "type:text" lines.
QStringList codesIn(const QString &png);

} // namespace printserver
