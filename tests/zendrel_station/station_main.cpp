// The main() of the station suite: a network namespace with the farm's veth
// pair, a farm of eight test cameras on it, a private working folder, then
// the application on the X server the test command started (xcb platform).
// Each test of the suite runs in a process of its own (one CTest entry each),
// so every test meets a fresh farm and a fresh station. The process ends only
// once every thread the station started has ended, except the stream
// transport's, which live as long as the process.
#include "station_fixture.h"
#include "vukc_sadp.h"
#include "zd_log_latch.h"

#include "../support/worker_threads_end.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QDir>

#include <net/if.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

std::string g_folder;
std::unique_ptr<farm::CameraFarm> g_farm;

void removeFolder()
{
    if (!g_folder.empty())
        QDir(QString::fromStdString(g_folder)).removeRecursively();
}

// The private folder: HOME, XDG folders and the current directory, so the
// station's files stay out of the build tree and the user's home.
bool enterFolder()
{
    char tmpl[] = "/tmp/zendrel-station-XXXXXX";
    if (!mkdtemp(tmpl))
        return false;
    g_folder = tmpl;
    atexit(removeFolder);
    setenv("HOME", tmpl, 1);
    setenv("XDG_CONFIG_HOME", (g_folder + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_folder + "/cache").c_str(), 1);
    // No system bus: the machine's login manager must not reach the window.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + g_folder + "/no-system-bus").c_str(), 0);
    return chdir(tmpl) == 0;
}

// The searches stay started after the device SDK's release, for a later
// start to reuse; at the end they stop, and their thread with them.
void stopSearches()
{
    struct if_nameindex *names = if_nameindex();
    for (struct if_nameindex *n = names; n && n->if_name; ++n) {
        vukc_sadp_stop(VUKC_SADP_KIND_BROADCAST, n->if_name);
        vukc_sadp_stop(VUKC_SADP_KIND_SNIFFER, n->if_name);
    }
    if (names)
        if_freenameindex(names);
}

// Threads of outside libraries that live as long as the process: Qt's desktop
// bus thread (ended by Qt's exit handlers) and GLib's, should a desktop theme
// start them.
bool outsideThread(const QString &name)
{
    static const QStringList names = {QStringLiteral("QDBusConnection"), QStringLiteral("gmain"),
                                      QStringLiteral("gdbus"), QStringLiteral("dconf worker")};
    return names.contains(name);
}

// The names of the threads still running besides this one, the outside
// libraries', the stream transport's and the log latch's (both ended at exit).
std::string threadsOfTheStation()
{
    std::string out;
    for (const auto &thread : testsupport::otherThreads()) {
        if (outsideThread(thread.second) || thread.second.startsWith(QLatin1String("ss-"))
            || thread.second == QLatin1String(ZD_LOG_LATCH_THREAD_NAME))
            continue;
        out += (out.empty() ? "" : ", ") + thread.second.toStdString() + " (" + thread.first.toStdString() + ")";
    }
    return out;
}

// Qt's worker threads are detached: QThread::wait() returns while the thread
// is still leaving the process, and one leaving while the process exits
// stalls the leak checker of sanitizer builds in its thread registry. The
// process ends only once every thread of the station has left.
std::string threadsLeft(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::string left = threadsOfTheStation();
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = threadsOfTheStation();
    }
    return left;
}

} // namespace

namespace stationtest {

farm::CameraFarm &cameraFarm()
{
    return *g_farm;
}

std::string workFolder()
{
    return g_folder;
}

} // namespace stationtest

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    // Before any thread: the namespace is the process's own.
    const std::string why = farm::enterNamespace();
    if (!why.empty()) {
        fprintf(stderr, "station suite: %s\n", why.c_str());
        return 1;
    }
    if (!enterFolder()) {
        fprintf(stderr, "station suite: no private folder\n");
        return 1;
    }
    g_farm = std::make_unique<farm::CameraFarm>(TESTCAM_PATH, g_folder + "/farm", stationtest::kFarmPassword);
    std::vector<farm::FarmCamera> cams;
    for (int i = 0; i < stationtest::kCameras; ++i)
        cams.push_back(stationtest::farmCamera(i));
    std::string err;
    if (!g_farm->start(cams, err, 30000)) {
        fprintf(stderr, "station suite: %s\n", err.c_str());
        return 1;
    }
    const std::string logins = g_folder + "/logins.ini";
    if (!g_farm->writeLogins(logins)) {
        fprintf(stderr, "station suite: cannot write %s\n", logins.c_str());
        return 1;
    }
    setenv("ZENDREL_ADAPTERS", farm::kStationAdapter, 1);
    setenv("ZENDREL_DEPLOY_CONF", g_farm->deployPath().c_str(), 1);
    setenv("ZENDREL_LOGINS_CONF", logins.c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    int rc;
    {
        QApplication app(argc, argv);
        rc = RUN_ALL_TESTS();
    }
    stopSearches();
    const size_t clean = g_farm->stopAll();
    if (clean != g_farm->size()) {
        fprintf(stderr, "station suite: %zu of %zu cameras ended cleanly\n", clean, g_farm->size());
        rc = rc ? rc : 1;
    }
    g_farm.reset();
    const std::string left = threadsLeft(20000);
    if (!left.empty()) {
        // Exiting beside them could hang; the leak check is skipped instead.
        fprintf(stderr, "station suite: threads still running at the end: %s\n", left.c_str());
        removeFolder();
        fflush(nullptr);
        _exit(1);
    }
    return rc;
}
