// Live pictures of 1 and 4 test cameras through the device SDK and the media
// library, each in a 640x360 widget: CPU per stream, pictures per second per
// stream and the time from the camera's send to the painting (p50, p99), for
// the recording as it is and padded to 8000 kbit/s. The cameras stamp each
// frame with its send time (--pts-send-us, microseconds of CLOCK_MONOTONIC),
// so camera and station must share the host.
//   bench_melvane_live [seconds]
#include "KNetSdk.h"
#include "KText.h"
#include "LiveVideoWidget.h"
#include "Melvane.h"
#include "camera.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Measures what live view costs: for each mix of bit rate and stream count, run() starts that many
// test cameras, logs in to each through a KNetDevice and plays it in its own LiveVideoWidget.
// After a warm-up it drives the Qt event loop for the measuring time, while a handler on the
// painted signal turns each picture's pts into a latency sample. CPU time and picture counts are
// differences across that same window, printed as one table row. The SDK and the media library are
// set up once in main() and released after the last run.
const char *const kPassword = "bench pass 1";

uint64_t nowUs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

double cpuSeconds()
{
    // RUSAGE_SELF adds up user and system time of all threads of this process, library threads
    // included, but not of child processes.
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The GUI thread's event loop for ms, idle when there is nothing to do.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Works on a copy, so sorting leaves the caller's samples in order. The rank is truncated and held
// to the last index: five samples at 0.5 give 2.5, so index 2, the middle one; p = 1 gives the
// largest.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

bool run(int streams, int kbps, int seconds)
{
    // The order matters when an early return leaves a partial set-up: the widgets are destroyed
    // before the devices, and the devices before the cameras.
    std::vector<std::unique_ptr<ipctest::Camera>> cameras;
    std::vector<QSharedPointer<KNetDevice>> devices;
    std::vector<std::unique_ptr<LiveVideoWidget>> widgets;
    std::vector<double> latencyMs;
    bool measuring = false;
    for (int i = 0; i < streams; ++i) {
        ipctest::CameraSetup s;
        // Each camera gets its own loopback address, last byte 101 + i, so that all of them can be
        // reached at the same port, 9101.
        s.address = "127.0.0." + std::to_string(101 + i);
        s.serial = "BENCH-" + std::to_string(i);
        s.password = kPassword;
        s.extra = {"--pts-send-us", "--bitrate-kbps", std::to_string(kbps)};
        cameras.emplace_back(new ipctest::Camera(s));
        if (!cameras.back()->ready()) {
            std::fprintf(stderr, "camera %d did not start\n", i);
            return false;
        }
        KDevSrchUserData r;
        kSetText(r.SerialNo, QString::fromStdString(s.serial));
        kSetText(r.Address, QString::fromStdString(s.address));
        r.NetProtocolSet = 0x80;
        r.VUKPVersion = 0x20002;
        r.ChannelNum = 1;
        r.StreamCount = 2;
        QSharedPointer<KNetDevice> d(new KNetDevice(KPROTO_VUKC, 1, 2));
        d->setUserData(r);
        d->setParam(QString::fromStdString(s.address), 9101);
        d->setUserName(QStringLiteral("admin"));
        d->setPassword(QString::fromLatin1(kPassword));
        if (d->connect(5, 0) != KRET_OK) {
            std::fprintf(stderr, "camera %d did not connect\n", i);
            return false;
        }
        devices.push_back(d);
        widgets.emplace_back(new LiveVideoWidget(KTRANS_VUKP));
        LiveVideoWidget *w = widgets.back().get();
        w->resize(640, 360);
        WidgetPara wp = w->getWidgetPara();
        wp.showStreamInfo = false;
        w->setWidgetPara(wp);
        // The flag and the vector have no lock, so the signal has to arrive on the GUI thread. The
        // unsigned difference is read as signed: a pts 5 us ahead of the clock gives -0.005 ms,
        // not a huge number.
        QObject::connect(w, &AbstractVideoWidget::sig_picturePainted, [&](quint64 pts) {
            if (measuring)
                latencyMs.push_back(double(int64_t(nowUs() - pts)) / 1000.0);
        });
        w->show();
        if (!w->init(d, 0, 1) || !w->start() || !w->playStart(0)) {
            std::fprintf(stderr, "widget %d did not start\n", i);
            return false;
        }
    }
    runEvents(3000); // the first key frame and a steady state
    // The warm-up pictures are already in the counters, so only the growth from here on is
    // reported.
    std::vector<quint64> before;
    for (auto &w : widgets)
        before.push_back(w->pictureCount());
    const double cpu0 = cpuSeconds();
    QElapsedTimer wall;
    wall.start();
    measuring = true;
    runEvents(seconds * 1000);
    measuring = false;
    // The rates divide by the time that really passed, as the event loop may return later than
    // asked.
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double cpu = cpuSeconds() - cpu0;
    double pictures = 0;
    for (size_t i = 0; i < widgets.size(); ++i)
        pictures += double(widgets[i]->pictureCount() - before[i]);
    // Both rates are per stream: 2 s of CPU in 10 s over 4 streams is 5.0 %, and 1000 pictures are
    // 25.0 per second. The percentiles pool the samples of all streams.
    std::printf("| %d | %s | %.1f | %.1f | %.1f | %.1f | %zu |\n", streams,
                kbps ? (std::to_string(kbps) + " kbit/s").c_str() : "as recorded",
                100.0 * cpu / elapsed / streams, pictures / elapsed / streams, percentile(latencyMs, 0.5),
                percentile(latencyMs, 0.99), latencyMs.size());
    std::fflush(stdout);
    // Every widget is stopped and destroyed before the devices it was initialised with are
    // disconnected.
    for (auto &w : widgets)
        w->stop(true);
    widgets.clear();
    for (auto &d : devices)
        d->disconnect();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform when QApplication is constructed, so this has to come first. A
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ipctest::prepareEnvironment();
    QApplication app(argc, argv);
    if (!ipctest::netnsProblem().empty()) {
        std::fprintf(stderr, "%s\n", ipctest::netnsProblem().c_str());
        return 1;
    }
    // Text that is not a number reads as 0 and is raised to 1 second.
    const int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    if (KNetSdk::Instance()->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 4) != KRET_OK || !Melvane::init())
        return 1;
    std::printf("| streams | bit rate | CPU %% per stream | pictures/s per stream | send-to-paint p50 ms | p99 ms | "
                "samples |\n|---|---|---|---|---|---|---|\n");
    bool ok = true;
    // A rate of 0 plays the recording unpadded. run() stands left of the &&, so a failed
    // configuration does not keep the later ones from running.
    for (int kbps : {0, 8000})
        for (int streams : {1, 4})
            ok = run(streams, kbps, seconds) && ok;
    Melvane::release();
    KNetSdk::Instance()->release();
    return ok ? 0 : 1;
}
