// Connection set-up of the camera client: 128 sessions to 4 test camera
// processes on loopback, connected from one thread and then from several at
// once; each figure is the wall time of the whole batch per connection
// beside the latency of the single connects.
//   bench_vukc_connect [rounds per thread count, default 3]
#include <atomic>
#include <memory>
#include <thread>

#include "bench_util.h"
#include "vukc_api.h"

namespace {

// Times how fast the camera client sets up sessions, by thread count. main() starts the camera
// processes, initialises the client once and calls connectAll() several times for each thread
// count. Each call opens all sessions, notes the batch time and the single latencies, then
// disconnects everything so that the next round starts from none. The round with the median batch
// time supplies the printed row.
constexpr int kCameras = 4;
constexpr int kSessions = 128;
const int kThreadCounts[] = {1, 2, 4, 8};

// latUs holds successful connects only, so its size plus failed is kSessions; wallMs covers both
// kinds.
struct Round {
    double wallMs = 0;
    std::vector<uint64_t> latUs;
    int failed = 0;
};

Round connectAll(const std::vector<uint16_t> &ports, int threads)
{
    std::vector<void *> sessions(kSessions, nullptr);
    // Each thread appends to its own vector, so the timed part needs no lock; they are merged
    // after the join.
    std::vector<std::vector<uint64_t>> lat((size_t)threads);
    std::atomic<int> failed{0};
    std::atomic<int> next{0};
    const uint64_t t0 = bench::nowUs();
    std::vector<std::thread> th;
    for (int t = 0; t < threads; ++t)
        th.emplace_back([&, t] {
            // fetch_add hands each index to exactly one thread, which makes the write to
            // sessions[i] exclusive. A thread ends on its first index past the last session, so 8
            // threads leave next at 136. The modulo spreads the sessions evenly: index 5 goes to
            // camera 1, and each camera gets 32.
            for (int i; (i = next.fetch_add(1)) < kSessions;) {
                const uint64_t a = bench::nowUs();
                const int rc = bench::connectCamera(ports[(size_t)(i % kCameras)], &sessions[(size_t)i]);
                const uint64_t b = bench::nowUs();
                if (rc == VUK_OK)
                    lat[(size_t)t].push_back(b - a);
                else
                    ++failed;
            }
        });
    for (auto &x : th)
        x.join();
    Round r;
    // Read after the join and before the disconnects, so the batch time includes starting the
    // threads but no teardown.
    r.wallMs = (double)(bench::nowUs() - t0) / 1000.0;
    r.failed = failed.load();
    for (auto &l : lat)
        r.latUs.insert(r.latUs.end(), l.begin(), l.end());
    for (void *s : sessions)
        if (s)
            vukc_disconnect(s);
    // The cameras let a closed peer go after a short linger.
    usleep(800 * 1000);
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? atoi(argv[1]) : 3;
    if (rounds <= 0 || rounds > 20) {
        fprintf(stderr, "usage: bench_vukc_connect [rounds per thread count, up to 20]\n");
        return 2;
    }
    bench::prepareProcess();
    bench::Workdir wd(bench::kPassword);
    if (!wd.ok())
        return 1;
    std::vector<std::unique_ptr<bench::Child>> cams;
    std::vector<uint16_t> ports;
    for (int i = 0; i < kCameras; ++i) {
        ports.push_back(bench::freePort(SOCK_DGRAM));
        cams.push_back(bench::startCamera(wd, ports.back()));
    }
    // All cameras are launched before the first wait, so their start-up times overlap.
    for (auto &c : cams) {
        if (c->waitLine("listening", 5000).empty()) {
            fprintf(stderr, "a test camera did not start\n");
            return 1;
        }
    }
    vukc_param_s p{};
    p.role = VUK_ROLE_PC;
    // A round keeps all its sessions open until the last connect is done, so the limit must not be
    // below kSessions.
    p.conn_max_num = kSessions;
    p.log_cb = [](uint8_t, const char *) {}; // the figures only
    if (vukc_init(&p) != VUK_OK) {
        fprintf(stderr, "vukc_init failed\n");
        return 1;
    }
    printf("%d sessions to %d test cameras (login version 2), %d rounds each, median round shown\n\n", kSessions,
           kCameras, rounds);
    printf("%-8s %10s %12s %12s %12s %8s\n", "threads", "batch ms", "ms per conn", "conn p50 ms", "conn p99 ms",
           "failed");
    for (int threads : kThreadCounts) {
        std::vector<Round> all;
        for (int r = 0; r < rounds; ++r)
            all.push_back(connectAll(ports, threads));
        // The middle index is 1 for 3 rounds; for 4 it is 2, the slower of the two middle ones.
        std::sort(all.begin(), all.end(), [](const Round &a, const Round &b) { return a.wallMs < b.wallMs; });
        Round &m = all[all.size() / 2];
        // Failures are summed over all rounds, while the other columns come from the median round
        // alone.
        int failed = 0;
        for (const Round &r : all)
            failed += r.failed;
        // A batch of 256 ms shows as 2.000 ms per connection. With several threads this can be
        // well below the p50, since connects overlap.
        printf("%-8d %10.1f %12.3f %12.3f %12.3f %8d\n", threads, m.wallMs, m.wallMs / kSessions,
               bench::percentile(m.latUs, 0.50) / 1000.0, bench::percentile(m.latUs, 0.99) / 1000.0, failed);
        fflush(stdout);
    }
    vukc_release();
    return 0;
}
