// The SDK as the station runs it, against N test camera processes on
// loopback inside a network namespace of the benchmark's own: time from
// init to every camera found, to every camera connected, the station's
// resident memory per connected camera, and its CPU while every camera is
// connected and only heartbeats flow.
//
//   bench_kevrin_sdk [cameras=16] [idle seconds=10]
//
// The station's schedule: lanSearchOnce right after init and then every
// 5000 ms; each found camera is connected on a pool of 32 threads.
#include <net/if.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KNetDevice.h"
#include "KNetSdk.h"
#include "camera_process.h"

namespace {

const char *kPassword = "Bench-pass 1";
// Camera i listens on this port plus i, so the limit of 1000 cameras ends at 42999.
constexpr uint16_t kFirstPort = 42000;
constexpr int kConnectThreads = 32;
constexpr int kSearchIntervalMs = 5000;

// The monotonic clock is not moved by changes to the system time, so differences between two calls
// are true durations.
double nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// User and system time of all threads of this process; the camera processes are not counted.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// A line of /proc/self/status in KiB ("VmRSS", "RssAnon", ...).
long statusKiB(const char *key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    // The colon makes the match exact, so a key cannot hit a longer name that starts with it.
    // atol() then skips the blanks and stops at the unit; a key that is not found gives -1.
    const std::string want = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(want, 0) == 0)
            return atol(line.c_str() + want.size());
    return -1;
}

int threadCount()
{
    // The Threads line has no unit, so the same parser returns a plain count.
    return int(statusKiB("Threads"));
}

// A new network namespace has only a loopback interface, and that is down, so it must be brought
// up before any socket can use it. Returns false when the process lacks the right to unshare or
// when the interface cannot be raised.
bool enterOwnNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    // The current flags are read first so that IFF_UP is added to them instead of replacing them.
    // The comma expression only lets the chain go on after the assignment.
    const bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, true) &&
                    ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    if (s >= 0)
        close(s);
    return up;
}

std::string tempFile(const std::string &stem, const std::string &text)
{
    std::string path = "/tmp/" + stem + "-XXXXXX";
    // mkstemp() replaces the X characters in path itself, so path then holds the real name. An
    // empty string is returned if no file could be made.
    const int fd = mkstemp(&path[0]);
    if (fd < 0)
        return std::string();
    close(fd);
    std::ofstream(path) << text;
    return path;
}

// State shared by the search slot, the connection threads and main(), with m guarding every field.
// The maps are keyed by serial number and hold nowMs() times or, for failed, the error code. cv
// announces new work, finished attempts and the stop alike, so each waiter checks its own
// condition again.
struct Station {
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, double> foundAt;
    std::map<std::string, double> connectedAt;
    std::map<std::string, int> failed;
    std::deque<KDevSrchUserData> toConnect;
    std::vector<std::unique_ptr<KNetDevice>> devices;
    // Durations of all attempts, failed ones included.
    std::vector<double> connectMs;
    bool stop = false;
};

} // namespace

int main(int argc, char **argv)
{
    const int cameras = argc > 1 ? atoi(argv[1]) : 16;
    const int idleSeconds = argc > 2 ? atoi(argv[2]) : 10;
    // atoi() gives 0 for text that is not a number, so such an argument ends here too.
    if (cameras < 1 || cameras > 1000 || idleSeconds < 1) {
        fprintf(stderr, "usage: bench_kevrin_sdk [cameras 1..1000] [idle seconds]\n");
        return 2;
    }
    // unshare() moves only the calling thread, and later threads and processes inherit its
    // namespace. It therefore has to come before the application object, the cameras and the pool.
    if (!enterOwnNetwork()) {
        fprintf(stderr, "needs a network namespace of its own (run as root)\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string deploy = tempFile("bench-sdk-deploy", "[deploy]\npasswordKey=8899aabbccddeeff0011223344556677\n"
                                                            "packetKey=0f0e0d0c0b0a09080706050403020100\n");
    // The environment is set before the camera processes start and before init(), because a
    // process already running would not see a later change.
    setenv("ZENDREL_DEPLOY_CONF", deploy.c_str(), 1);
    setenv("TESTCAM_PASSWORD", kPassword, 1);
    setenv("ZENDREL_ADAPTERS", "lo", 1);

    std::vector<std::string> files = {deploy};
    std::vector<std::unique_ptr<searchtest::CameraProcess>> cams;
    std::map<std::string, uint16_t> portOf;
    for (int i = 0; i < cameras; ++i) {
        char serial[32], mac[32];
        snprintf(serial, sizeof serial, "BENCH-%04d", i);
        // The index fills the last two bytes: camera 300 is 0x012c and gets the ending 01:2c.
        snprintf(mac, sizeof mac, "02:00:00:be:%02x:%02x", (i >> 8) & 0xff, i & 0xff);
        const std::string json =
            tempFile("bench-sdk-search", std::string("{\"SerialNo\":\"") + serial + "\",\"MAC\":\"" + mac + "\"}");
        files.push_back(json);
        const uint16_t port = uint16_t(kFirstPort + i);
        portOf[serial] = port;
        cams.emplace_back(new searchtest::CameraProcess(
            {TESTCAM_PATH, "--port", std::to_string(port), "--search-if", "lo", "--search-json", json}, false,
            [](pid_t) { return true; }));
    }
    // All cameras are started first and waited for afterwards, so they come up in parallel. The
    // clock starts later, which keeps their start-up out of the results.
    for (auto &c : cams)
        if (!c->ready(20000)) {
            fprintf(stderr, "a test camera did not start\n");
            return 1;
        }

    Station st;
    KNetSdk *sdk = KNetSdk::Instance();
    QObject context;
    // The direct connection runs the slot in the thread that emits the signal. A queued one would
    // never be delivered, as main() runs no event loop.
    QObject::connect(
        sdk, &KNetSdk::sig_deviceSrched, &context,
        [&st](const KDevSrchUserData &r) {
            std::lock_guard<std::mutex> g(st.m);
            // Repeated searches can report the same camera again; only the first answer is timed
            // and queued, so each serial is connected once.
            if (st.foundAt.count(r.SerialNo))
                return;
            st.foundAt[r.SerialNo] = nowMs();
            st.toConnect.push_back(r);
            st.cv.notify_all();
        },
        Qt::DirectConnection);

    // The connection pool: each found camera gets its handle and connects.
    std::vector<std::thread> pool;
    for (int i = 0; i < kConnectThreads; ++i)
        pool.emplace_back([&] {
            for (;;) {
                KDevSrchUserData r;
                {
                    std::unique_lock<std::mutex> g(st.m);
                    st.cv.wait(g, [&] { return st.stop || !st.toConnect.empty(); });
                    // Stop is tested before the queue is used, so cameras still waiting are
                    // dropped at shutdown.
                    if (st.stop)
                        return;
                    r = st.toConnect.front();
                    st.toConnect.pop_front();
                }
                // The lock is released by now, so up to 32 connects run at once and the search
                // slot is not held up by them.
                std::unique_ptr<KNetDevice> d(new KNetDevice(KLanP2PCmdProto(r.CmdProto), r.ChannelNum, r.StreamCount));
                d->setUserData(r);
                d->setParam(QString::fromLatin1(r.Address), portOf[r.SerialNo]);
                d->setUserName("admin");
                d->setPassword(kPassword);
                const double begin = nowMs();
                const KRetError result = d->connect(5, 0);
                const double end = nowMs();
                std::lock_guard<std::mutex> g(st.m);
                st.connectMs.push_back(end - begin);
                if (result == KRET_OK)
                    st.connectedAt[r.SerialNo] = end;
                else
                    st.failed[r.SerialNo] = int(result);
                // The handle is kept even after a failure; letting it go out of scope here would
                // destroy a connected device before the idle phase.
                st.devices.push_back(std::move(d));
                st.cv.notify_all();
            }
        });

    // The baseline is taken with the pool already created, so its 32 threads are in both thread
    // counts and do not appear as growth caused by the SDK.
    const long rssBefore = statusKiB("VmRSS");
    const int threadsBefore = threadCount();
    const double t0 = nowMs();
    // Zero means success; any other value is the error code printed here.
    if (KRetError r = sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 5)) {
        fprintf(stderr, "init answered %d\n", int(r));
        return 1;
    }
    const double initMs = nowMs() - t0;
    double nextSearch = nowMs();
    int searches = 0;
    {
        std::unique_lock<std::mutex> g(st.m);
        // Failures count as answers too, so one refused camera does not hold the loop. The 60
        // second cap ends it when some cameras are never found.
        while (int(st.connectedAt.size() + st.failed.size()) < cameras && nowMs() - t0 < 60000) {
            if (nowMs() >= nextSearch) {
                // The search slot takes the same mutex, so holding it here would block answers
                // during the search, and would deadlock if one arrived on this thread.
                g.unlock();
                sdk->lanSearchOnce();
                ++searches;
                g.lock();
                // Counting on from the planned time keeps the searches on a 5000 ms grid, without
                // adding the delay of each pass.
                nextSearch += kSearchIntervalMs;
            }
            // The short timeout lets the loop notice a due search even when no camera reports
            // anything.
            st.cv.wait_for(g, std::chrono::milliseconds(20));
        }
    }
    double allFound = 0, allConnected = 0;
    {
        std::lock_guard<std::mutex> g(st.m);
        for (auto &f : st.foundAt)
            allFound = std::max(allFound, f.second - t0);
        for (auto &c : st.connectedAt)
            allConnected = std::max(allConnected, c.second - t0);
    }
    const long rssConnected = statusKiB("VmRSS");
    const int threadsConnected = threadCount();

    // Idle: every camera connected, heartbeats only.
    const double cpu0 = cpuMs(), wall0 = nowMs();
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    // CPU time over wall time: 50 ms used in 10000 ms gives 0.5 %. Several busy threads together
    // can exceed 100 %.
    const double idleCpu = (cpuMs() - cpu0) / (nowMs() - wall0) * 100.0;
    int stillConnected = 0;
    {
        std::lock_guard<std::mutex> g(st.m);
        for (auto &d : st.devices)
            stillConnected += d->getConnectStatus() == KCS_CONNECTED;
    }

    std::vector<double> connects;
    {
        std::lock_guard<std::mutex> g(st.m);
        connects = st.connectMs;
    }
    std::sort(connects.begin(), connects.end());
    // The index is rounded down: with 16 samples p50 takes index 7 and p99 index 14, so p99 can be
    // below the maximum. An empty list gives 0.
    auto pct = [&](double q) { return connects.empty() ? 0.0 : connects[size_t(q * double(connects.size() - 1))]; };

    printf("cameras %d: init %.1f ms, searches %d\n", cameras, initMs, searches);
    printf("  found   %zu, all within %.0f ms of init\n", st.foundAt.size(), allFound);
    printf("  connected %zu (failed %zu), all within %.0f ms of init; connect p50 %.1f ms, p99 %.1f ms, max %.1f ms\n",
           st.connectedAt.size(), st.failed.size(), allConnected, pct(0.5), pct(0.99),
           connects.empty() ? 0.0 : connects.back());
    printf("  station RSS %ld KiB before init, %ld KiB connected: %.2f MiB per camera\n", rssBefore, rssConnected,
           double(rssConnected - rssBefore) / 1024.0 / cameras);
    printf("  threads %d before init, %d connected\n", threadsBefore, threadsConnected);
    printf("  idle CPU over %d s: %.2f %% of one core; %d of %d still connected\n", idleSeconds, idleCpu,
           stillConnected, cameras);
    fflush(stdout);

    {
        // Setting stop under the mutex prevents a worker from missing the wake-up between testing
        // its condition and going to sleep.
        std::lock_guard<std::mutex> g(st.m);
        st.stop = true;
        st.cv.notify_all();
    }
    // Joining waits for connects still under way, after which no thread touches the station. The
    // devices then go before the SDK is released, and the camera objects are cleared only after
    // that.
    for (std::thread &t : pool)
        t.join();
    st.devices.clear();
    sdk->release();
    cams.clear();
    for (const std::string &f : files)
        unlink(f.c_str());
    return 0;
}
