/*
 * Runs a private CUPS server for a test process and turns the jobs it keeps into things a test can
 * check: images, text and codes. start() points the process at the server, and stop() removes the
 * server's directory with the jobs in it. In between, a test takes jobCount(), prints, and hands
 * that count to waitForJob(), whose path feeds render() and textOf(); codesIn() then reads the
 * image that render() wrote.
 */
#include "print_server.h"
#include "tool_output.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

extern "C" void cupsSetServer(const char *server);

namespace printserver {

namespace {

QString serverDir()
{
    // The process id keeps test programs that run at the same time apart, while repeated calls
    // within one process give the same path.
    return QDir::temp().filePath(QString("zd-cupsd-%1").arg(getpid()));
}

QStringList jobs()
{
    return QDir(serverDir() + "/out").entryList({"job-*.pdf"}, QDir::Files, QDir::Name);
}

} // namespace

void start()
{
    const QString sock = toolOutput(CUPSD_SCRIPT, {"start", serverDir()}).trimmed();
    ASSERT_FALSE(sock.isEmpty());
    // Before the first printer is made: the print system reads it once.
    setenv("CUPS_SERVER", sock.toLocal8Bit().constData(), 1);
    // Null drops a server name set earlier, so that CUPS falls back to its default, which
    // CUPS_SERVER now gives.
    cupsSetServer(nullptr);
}

void stop()
{
    unsetenv("PRINTER");
    toolOutput(CUPSD_SCRIPT, {"stop", serverDir()});
    QDir(serverDir()).removeRecursively();
}

void useQueue(const QString &queue)
{
    setenv("PRINTER", queue.toLocal8Bit().constData(), 1);
}

int jobCount()
{
    return jobs().size();
}

QString waitForJob(int before)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {
        // Job names count up in step with their numbers below 10; sort by number.
        QStringList now = jobs();
        if (now.size() > before) {
            // By name job-10.pdf would come before job-9.pdf; compared as 10 and 9 it comes last,
            // so last() is the newest job.
            std::sort(now.begin(), now.end(), [](const QString &a, const QString &b) {
                return a.mid(4).section('.', 0, 0).toInt() < b.mid(4).section('.', 0, 0).toInt();
            });
            return serverDir() + "/out/" + now.last();
        }
        QThread::msleep(50);
    }
    ADD_FAILURE() << "no job reached the printer";
    return QString();
}

const char *name(Rendering r)
{
    switch (r) {
    case Rendering::PopplerGrey: return "pdftoppm -gray";
    case Rendering::GhostscriptGrey: return "gs pnggray";
    case Rendering::PopplerMono: return "pdftoppm -mono";
    case Rendering::GhostscriptMono: return "gs pngmono";
    }
    return "";
}

QImage render(const QString &pdf, Rendering r, int dpi, const QString &png)
{
    const QString res = QString::number(dpi);
    // pdftoppm adds .png itself, so "page.png" is cut to "page"; gs is given the whole name, and
    // both write the same file.
    const QString base = QString(png).remove(QRegularExpression("\\.png$"));
    switch (r) {
    case Rendering::PopplerGrey:
        toolOutput("pdftoppm", {"-r", res, "-gray", "-png", "-singlefile", pdf, base});
        break;
    case Rendering::PopplerMono:
        toolOutput("pdftoppm", {"-r", res, "-mono", "-aa", "no", "-aaVector", "no", "-png", "-singlefile", pdf, base});
        break;
    case Rendering::GhostscriptGrey:
    case Rendering::GhostscriptMono:
        toolOutput("gs", {"-q", "-dSAFER", "-sDEVICE=" + QString(r == Rendering::GhostscriptGrey ? "pnggray" : "pngmono"),
                          "-r" + res, "-o", base + ".png", pdf});
        break;
    }
    QImage image(base + ".png");
    EXPECT_FALSE(image.isNull()) << name(r) << " made no " << base.toStdString() << ".png";
    return image;
}

QString textOf(const QString &pdf)
{
    return toolOutput("pdftotext", {pdf, "-"});
}

QStringList codesIn(const QString &png)
{
    // zbarimg ends with 4 when it finds no code: its output alone tells.
    QProcess z;
    z.start("zbarimg", {"-q", png});
    EXPECT_TRUE(z.waitForFinished(60000)) << "zbarimg must be installed";
    return QString::fromUtf8(z.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace printserver
