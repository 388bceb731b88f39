// The whole station on the LAN of a farm of N test cameras: the program
// started as main() starts it (settings, log, workers, SDK, search, the
// window full screen), timed from that start to every camera listed in the
// station's device registry and to every camera connected; then, with every
// camera connected and only heartbeats flowing, the station's resident
// memory and threads and the CPU of station and farm over an idle spell.
//
//   bench_station_scale [cameras=128] [idle seconds=10]
//
// Runs as root under an X server (xcb), from a folder of its own: the
// program keeps its settings and log beside itself. The last line is one
// "result" line of key=value pairs for scripts.
#include "AppMain.h"
#include "AppParts.h"
#include "IPCHelper.h"
#include "bench_station.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <stdio.h>
#include <stdlib.h>

#include <map>

namespace {

using stationbench::nowMs;

// Polls the registry on the GUI thread until every farm camera is listed
// and connected, then measures the idle station and ends the event loop.
class ScaleWatch : public QObject
{
public:
    ScaleWatch(const farm::CameraFarm &cams, int idleSeconds, double t0, QObject *parent)
        : QObject(parent), m_cams(cams), m_idleSeconds(idleSeconds), m_t0(t0)
    {
    }

    void begin()
    {
        m_poll.setInterval(2);
        connect(&m_poll, &QTimer::timeout, this, [this] { poll(); });
        m_poll.start();
        m_windowMs = nowMs() - m_t0;
    }

private:
    static constexpr double kGiveUpMs = 180000;

    void poll()
    {
        const double t = nowMs() - m_t0;
        const QHash<QString, IPCHelper::Device> devices = IPCHelper::getDevices();
        for (size_t i = 0; i < m_cams.size(); ++i) {
            const QString serial = QString::fromStdString(m_cams.camera(i).serial);
            const IPCHelper::Device d = devices.value(serial);
            if (!d)
                continue;
            if (!m_listed.count(serial))
                m_listed[serial] = t;
            if (!m_connected.count(serial) && IPCHelper::getDeviceConnectStatus(d) == KCS_CONNECTED)
                m_connected[serial] = t;
        }
        if (m_connected.size() == m_cams.size() || t > kGiveUpMs) {
            m_poll.stop();
            m_rssConnected = stationbench::selfStatus("VmRSS");
            m_cpu0 = stationbench::selfCpuMs();
            m_farm0 = stationbench::farmCpuMs();
            m_idle0 = nowMs();
            QTimer::singleShot(m_idleSeconds * 1000, this, [this] { finish(); });
        }
    }

    void finish()
    {
        const double wall = nowMs() - m_idle0;
        const double stationCpu = (stationbench::selfCpuMs() - m_cpu0) / wall * 100.0;
        const double farmCpu = (stationbench::farmCpuMs() - m_farm0) / wall * 100.0;
        int still = 0;
        const QHash<QString, IPCHelper::Device> devices = IPCHelper::getDevices();
        for (size_t i = 0; i < m_cams.size(); ++i) {
            const IPCHelper::Device d = devices.value(QString::fromStdString(m_cams.camera(i).serial));
            still += d && IPCHelper::getDeviceConnectStatus(d) == KCS_CONNECTED;
        }
        const long rssIdle = stationbench::selfStatus("VmRSS");
        std::vector<double> listed, connected;
        for (const auto &e : m_listed)
            listed.push_back(e.second);
        for (const auto &e : m_connected)
            connected.push_back(e.second);
        const double allListed = listed.size() == m_cams.size() ? stationbench::percentile(listed, 1) : -1;
        const double allConnected = connected.size() == m_cams.size() ? stationbench::percentile(connected, 1) : -1;

        printf("station with %zu cameras (load %s)\n", m_cams.size(), stationbench::loadAverage().c_str());
        printf("  window shown %.0f ms after start\n", m_windowMs);
        printf("  listed    %zu: first %.0f ms, p50 %.0f ms, all %.0f ms after start\n", listed.size(),
               stationbench::percentile(listed, 0), stationbench::percentile(listed, 0.5), allListed);
        printf("  connected %zu: first %.0f ms, p50 %.0f ms, all %.0f ms after start\n", connected.size(),
               stationbench::percentile(connected, 0), stationbench::percentile(connected, 0.5), allConnected);
        printf("  RSS %ld KiB when all connected, %ld KiB after %d s idle; %ld threads\n", m_rssConnected, rssIdle,
               m_idleSeconds, stationbench::selfStatus("Threads"));
        printf("  idle CPU over %d s: station %.2f %%, farm %.2f %% of one core; %d of %zu still connected\n",
               m_idleSeconds, stationCpu, farmCpu, still, m_cams.size());
        printf("result cameras=%zu listed_ms=%.0f connected_ms=%.0f rss_kib=%ld rss_idle_kib=%ld station_cpu=%.2f "
               "farm_cpu=%.2f still=%d threads=%ld\n",
               m_cams.size(), allListed, allConnected, m_rssConnected, rssIdle, stationCpu, farmCpu, still,
               stationbench::selfStatus("Threads"));
        fflush(stdout);
        QCoreApplication::exit(0);
    }

    const farm::CameraFarm &m_cams;
    const int m_idleSeconds;
    const double m_t0;
    QTimer m_poll;
    double m_windowMs = 0;
    std::map<QString, double> m_listed, m_connected;
    long m_rssConnected = 0;
    double m_cpu0 = 0, m_farm0 = 0, m_idle0 = 0;
};

} // namespace

int main(int argc, char **argv)
{
    const int cameras = argc > 1 ? atoi(argv[1]) : 128;
    const int idleSeconds = argc > 2 ? atoi(argv[2]) : 10;
    if (cameras < 0 || cameras > 1000 || idleSeconds < 1) {
        fprintf(stderr, "usage: bench_station_scale [cameras 0..1000] [idle seconds]\n");
        return 2;
    }
    std::unique_ptr<farm::CameraFarm> cams = stationbench::startFarm(cameras, farm::defaultCamera);
    if (!cams)
        return 1;

    AppParts parts = appParts();
    const auto makeWindow = parts.createWindow;
    const double t0 = nowMs();
    parts.createWindow = [&] {
        std::unique_ptr<QWidget> window = makeWindow();
        // The application owns it: it goes with the event loop.
        (new ScaleWatch(*cams, idleSeconds, t0, qApp))->begin();
        return window;
    };
    // The program's own arguments: none.
    int appArgc = 1;
    appMain(appArgc, argv, parts);
    const size_t clean = cams->stopAll();
    return clean == cams->size() ? 0 : 3;
}
