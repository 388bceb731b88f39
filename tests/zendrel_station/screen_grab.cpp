#include "screen_grab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace stationtest {

namespace {

// Runs ffmpeg to its end with the event loop running; its output, or empty.
QByteArray ffmpeg(const QStringList &args, int ms = 60000)
{
    QProcess p;
    QByteArray out;
    QObject::connect(&p, &QProcess::readyReadStandardOutput, [&] { out += p.readAllStandardOutput(); });
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-loglevel", "error"} + args);
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << "ffmpeg must be installed";
        return QByteArray();
    }
    QElapsedTimer t;
    t.start();
    while (p.state() != QProcess::NotRunning && t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p.waitForFinished(10);
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        ADD_FAILURE() << "ffmpeg did not end within " << ms << " ms";
        return QByteArray();
    }
    out += p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg: " << p.readAllStandardError().toStdString();
        return QByteArray();
    }
    return out;
}

QImage rgbImage(const QByteArray &raw, int at, int width, int height)
{
    return QImage(reinterpret_cast<const uchar *>(raw.constData()) + at, width, height, width * 3,
                  QImage::Format_RGB888)
        .copy();
}

bool white(QRgb c)
{
    return qMin(qRed(c), qMin(qGreen(c), qBlue(c))) > 180;
}

bool black(QRgb c)
{
    return qMax(qRed(c), qMax(qGreen(c), qBlue(c))) < 70;
}

} // namespace

QByteArray greyBytes(const QImage &grey)
{
    QByteArray out;
    for (int y = 0; y < grey.height(); ++y)
        out.append(reinterpret_cast<const char *>(grey.constScanLine(y)), grey.width());
    return out;
}

std::vector<QByteArray> recordingFrames()
{
    const QByteArray all = ffmpeg({"-i", QStringLiteral(TESTPATTERN_PATH), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    std::vector<QByteArray> frames;
    const int bytes = kRecWidth * kRecHeight * 3;
    for (int at = 0; at + bytes <= all.size(); at += bytes)
        frames.push_back(greyBytes(rgbImage(all, at, kRecWidth, kRecHeight).convertToFormat(QImage::Format_Grayscale8)));
    return frames;
}

QImage recordingFrame()
{
    const QByteArray one = ffmpeg({"-i", QStringLiteral(TESTPATTERN_PATH), "-frames:v", "1", "-f", "rawvideo",
                                   "-pix_fmt", "rgb24", "-"});
    if (one.size() < kRecWidth * kRecHeight * 3)
        return QImage();
    return rgbImage(one, 0, kRecWidth, kRecHeight);
}

double meanDifference(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return std::numeric_limits<double>::max();
    long long sum = 0;
    for (int i = 0; i < a.size(); ++i)
        sum += std::abs(int(uchar(a[i])) - int(uchar(b[i])));
    return double(sum) / a.size();
}

double closestFrame(const QByteArray &grey, const std::vector<QByteArray> &frames)
{
    double best = std::numeric_limits<double>::max();
    for (const QByteArray &f : frames)
        best = std::min(best, meanDifference(grey, f));
    return best;
}

QImage grabScreen()
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    const QByteArray raw = ffmpeg({"-f", "x11grab", "-draw_mouse", "0", "-video_size",
                                   QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "-i",
                                   qEnvironmentVariable("DISPLAY"), "-frames:v", "1", "-f", "rawvideo", "-pix_fmt",
                                   "rgb24", "-"});
    if (raw.size() != size.width() * size.height() * 3)
        return QImage();
    return rgbImage(raw, 0, size.width(), size.height());
}

QByteArray pictureAt(const QImage &grab, const QRect &rect)
{
    return greyBytes(grab.copy(rect)
                         .scaled(kRecWidth, kRecHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         .convertToFormat(QImage::Format_Grayscale8));
}

QRect fittedRect(const QRect &area)
{
    QRect r(QPoint(0, 0), QSize(kRecWidth, kRecHeight).scaled(area.size(), Qt::KeepAspectRatio));
    r.moveCenter(area.center());
    return r;
}

// The chart's disc is white inside the black bar at the picture's left and
// black inside the white bar at its right; the rows above the colour band
// cross both edges. An ellipse centred on the area, A x² + B y² = 1, is fitted
// to the edge points by least squares.
double circleWidthOverHeight(const QImage &grab, const QRect &area)
{
    const QPointF centre = QRectF(area).center();
    const double halfHeight = area.height() / 2.0;
    double suu = 0, suv = 0, svv = 0, su = 0, sv = 0;
    int points = 0;
    auto add = [&](double x, double y) {
        const double u = (x - centre.x()) * (x - centre.x()), v = (y - centre.y()) * (y - centre.y());
        suu += u * u;
        suv += u * v;
        svv += v * v;
        su += u;
        sv += v;
        ++points;
    };
    for (int y = int(centre.y() - 0.55 * halfHeight); y <= int(centre.y() + 0.4 * halfHeight); ++y) {
        for (int x = area.left(); x < centre.x(); ++x)
            if (white(grab.pixel(x, y))) {
                add(x, y + 0.5);
                break;
            }
        bool inWhite = false;
        for (int x = area.right(); x > centre.x(); --x) {
            const QRgb c = grab.pixel(x, y);
            if (!inWhite) {
                inWhite = white(c);
            } else if (black(c)) {
                add(x + 1, y + 0.5);
                break;
            }
        }
    }
    const double det = suu * svv - suv * suv;
    if (points < 20 || det <= 0)
        return 0;
    const double a = (su * svv - sv * suv) / det, b = (sv * suu - su * suv) / det;
    if (a <= 0 || b <= 0)
        return 0;
    return std::sqrt(b / a);
}

double meanGrey(const QImage &grab, const QRect &rect)
{
    const QRect r = rect.intersected(grab.rect());
    if (r.isEmpty())
        return 0;
    long long sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qGray(grab.pixel(x, y));
    return double(sum) / (double(r.width()) * r.height());
}

QString shotPath(const QString &name)
{
    const QString dir = QStringLiteral(SCREENSHOT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

} // namespace stationtest
