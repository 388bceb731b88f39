/*
 * Prepares the process a station benchmark runs in and reads the clocks and counters it reports.
 * startFarm works strictly in order: namespace, private folder, environment, cameras, logins file,
 * then the variables that name the farm's files. The folder's path sits in g_folder, which the
 * exit handler and workFolder share. The CPU readers return running totals, so a caller takes two
 * readings and subtracts them.
 */
#include "bench_station.h"

#include <QDir>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace stationbench {

namespace {

std::string g_folder;

// The farm's own login pair; the station reads it from its logins file.
const char kFarmPassword[] = "bench-farm 8";

void removeFolder()
{
    // QDir reads an empty path as the current folder, so without this test an unset g_folder would
    // delete that one.
    if (!g_folder.empty())
        QDir(QString::fromStdString(g_folder)).removeRecursively();
}

// Fields 14 and 15 (user and system ticks) of a /proc/PID/stat text, with
// its parent (field 4) and command name (field 2).
bool statTicks(const std::string &text, long &parent, std::string &comm, long long &ticks)
{
    // The command name may itself hold blanks and parentheses, so it runs from the first '(' to
    // the last ')'.
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    comm = text.substr(open + 1, close - open - 1);
    char state;
    long pgrp, session, tty, tpgid;
    unsigned long flags, minflt, cminflt, majflt, cmajflt, utime, stime;
    // Scanning starts at field 3, the state, so the thirteenth conversion is field 15.
    if (sscanf(text.c_str() + close + 1, " %c %ld %ld %ld %ld %ld %lu %lu %lu %lu %lu %lu %lu", &state, &parent, &pgrp,
               &session, &tty, &tpgid, &flags, &minflt, &cminflt, &majflt, &cmajflt, &utime, &stime) != 13)
        return false;
    ticks = (long long)(utime + stime);
    return true;
}

} // namespace

double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

long selfStatus(const char *key)
{
    std::ifstream in("/proc/self/status");
    const std::string want = std::string(key) + ":";
    // Matching at position 0 with the colon included keeps a longer key from matching; atol then
    // skips the blanks and stops at the unit, so "VmRSS:  5120 kB" gives 5120.
    for (std::string line; std::getline(in, line);)
        if (line.rfind(want, 0) == 0)
            return atol(line.c_str() + want.size());
    return -1;
}

double selfCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double farmCpuMs()
{
    const long self = long(getpid());
    long long ticks = 0;
    DIR *proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent *e = readdir(proc)) {
        if (e->d_name[0] < '1' || e->d_name[0] > '9')
            continue;
        // A process may end between the listing and this read; its text is then empty and
        // statTicks refuses it.
        std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
        std::string text;
        std::getline(in, text);
        long parent = 0;
        long long t = 0;
        std::string comm;
        // A camera that has ended and been reaped drops out of the sum, so two readings compare
        // only while the same cameras run.
        if (statTicks(text, parent, comm, t) && parent == self && comm == "testcam")
            ticks += t;
    }
    closedir(proc);
    // At 100 ticks a second, 250 ticks make 2500 ms.
    return double(ticks) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

const std::string &workFolder()
{
    return g_folder;
}

std::unique_ptr<farm::CameraFarm> startFarm(int cameras, farm::FarmCamera (*makeCamera)(int))
{
    const std::string why = farm::enterNamespace();
    if (!why.empty()) {
        fprintf(stderr, "bench: %s\n", why.c_str());
        return nullptr;
    }
    char tmpl[] = "/tmp/zendrel-bench-XXXXXX";
    if (!mkdtemp(tmpl)) {
        fprintf(stderr, "bench: no private folder\n");
        return nullptr;
    }
    g_folder = tmpl;
    // Registered once the path is set, so a later failure in this function also removes the folder
    // at a normal exit.
    atexit(removeFolder);
    // The instance lock, the toolkit's files and the current folder are private.
    setenv("HOME", tmpl, 1);
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    setenv("XDG_CONFIG_HOME", (g_folder + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (g_folder + "/cache").c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + g_folder + "/no-system-bus").c_str(), 0);
    if (chdir(tmpl) != 0) {
        fprintf(stderr, "bench: cannot enter %s\n", tmpl);
        return nullptr;
    }

    auto cams = std::make_unique<farm::CameraFarm>(TESTCAM_PATH, g_folder + "/farm", kFarmPassword);
    std::vector<farm::FarmCamera> setup;
    for (int i = 0; i < cameras; ++i)
        setup.push_back(makeCamera(i));
    std::string err;
    if (!cams->start(setup, err, 60000)) {
        fprintf(stderr, "bench: %s\n", err.c_str());
        return nullptr;
    }
    const std::string logins = g_folder + "/logins.ini";
    if (!cams->writeLogins(logins)) {
        fprintf(stderr, "bench: cannot write %s\n", logins.c_str());
        return nullptr;
    }
    setenv("ZENDREL_ADAPTERS", farm::kStationAdapter, 1);
    setenv("ZENDREL_DEPLOY_CONF", cams->deployPath().c_str(), 1);
    setenv("ZENDREL_LOGINS_CONF", logins.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    return cams;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank: with p = 0.5, five values give 2.5, cut to index 2, and four
    // values give 2.0, the upper of the two middle ones. p = 1 gives the last.
    return values[size_t(p * double(values.size() - 1) + 0.5)];
}

} // namespace stationbench
