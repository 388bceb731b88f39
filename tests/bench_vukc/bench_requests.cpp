// Command round trip of the camera client against the test camera on
// loopback, beside a plain TCP request and reply of the same sizes (64-byte
// header, the same request and reply payloads) in the same run.
//   bench_vukc_requests [seconds per configuration, default 3] [SESSIONSxTHREADS ...]
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "bench_util.h"
#include "vukc_api.h"

namespace {

// Both TCP ends frame with this length, so request and reply match the camera protocol's header in
// size; only bytes 0 to 11 carry meaning there, the rest is filler.
constexpr size_t kHeaderLen = 64;
// The camera serves on several threads, as the TCP server has one per connection.
constexpr int kCameraThreads = 8;

struct Shape {
    int sessions;
    int threadsPerSession;
};
const Shape kShapes[] = {{1, 1}, {1, 8}, {16, 4}, {64, 4}};

// The %c between the numbers must read an x, so "16x4" gives 16, 'x', 4, while "16" or "16-4" is
// refused. Both counts must lie in 1 to 64; s may be partly written when the result is false.
bool parseShape(const char *text, Shape &s)
{
    char x = 0;
    return sscanf(text, "%d%c%d", &s.sessions, &x, &s.threadsPerSession) == 3 && x == 'x' && s.sessions > 0 &&
           s.sessions <= 64 && s.threadsPerSession > 0 && s.threadsPerSession <= 64;
}

struct Result {
    double p50us = 0, p99us = 0, perSec = 0;
    // Calls that returned false inside the measured time; they count neither in perSec nor in the
    // percentiles.
    uint64_t failed = 0;
    double camCpu = 0, stationCpu = 0; // % of one core over the measured time
};

// Runs fn(caller index) on every caller for warm-up then measuring time and
// gathers the latencies of the calls that returned true.
template <class Fn> Result drive(int callers, double seconds, pid_t camera, Fn fn)
{
    std::atomic<int> phase{0}; // 0 warm-up, 1 measure, 2 stop
    // Each caller writes only its own element of lat and failed, so they need no lock; the main
    // thread reads them after the joins.
    std::vector<std::vector<uint64_t>> lat((size_t)callers);
    std::vector<uint64_t> failed((size_t)callers, 0);
    std::vector<std::thread> th;
    for (int c = 0; c < callers; ++c)
        th.emplace_back([&, c] {
            // Room taken during warm-up keeps the vector from reallocating between measured calls,
            // up to 200000 samples per caller.
            lat[(size_t)c].reserve(200000);
            while (phase.load() < 2) {
                const int ph = phase.load();
                const uint64_t t0 = bench::nowUs();
                const bool ok = fn(c);
                const uint64_t t1 = bench::nowUs();
                // A call counts only if it both began and ended in phase 1. One begun in warm-up
                // and finished while measuring is dropped, as is one still running when the phase
                // turns to 2.
                if (ph != 1 || phase.load() != 1)
                    continue;
                if (ok)
                    lat[(size_t)c].push_back(t1 - t0);
                else
                    ++failed[(size_t)c];
            }
        });
    usleep(300 * 1000);
    // Clock and CPU counters are read just before the phase changes, so the warm-up stays out of
    // the figures.
    const uint64_t start = bench::nowUs();
    const double cam0 = camera > 0 ? bench::cpuSecondsOf(camera) : 0, self0 = bench::cpuSeconds();
    phase = 1;
    usleep((useconds_t)(seconds * 1e6));
    phase = 2;
    // Taken before the joins: a caller may still be waiting in its last call for seconds, and that
    // time must not stretch the measured span.
    const double wall = (double)(bench::nowUs() - start) / 1e6;
    const double cam1 = camera > 0 ? bench::cpuSecondsOf(camera) : 0, self1 = bench::cpuSeconds();
    for (auto &t : th)
        t.join();
    std::vector<uint64_t> all;
    Result r;
    for (int c = 0; c < callers; ++c) {
        all.insert(all.end(), lat[(size_t)c].begin(), lat[(size_t)c].end());
        r.failed += failed[(size_t)c];
    }
    // With 30000 good calls in 3.0 s this gives 10000 per second. CPU time is divided by the same
    // span, so 4.5 CPU seconds in 3 s shows as 150 %, one and a half cores.
    r.perSec = (double)all.size() / wall;
    r.camCpu = (cam1 - cam0) / wall * 100;
    r.stationCpu = (self1 - self0) / wall * 100;
    // percentile sorts all in place and picks the nearest rank: for 200 samples p99 is index 0.99
    // * 199 + 0.5, cut to 197. Without samples it gives 0.
    r.p50us = bench::percentile(all, 0.50);
    r.p99us = bench::percentile(all, 0.99);
    return r;
}

// memcpy keeps the host's byte order, which is enough because both ends of the connection run in
// this process.
void put32(uint8_t *p, uint32_t v)
{
    memcpy(p, &v, 4);
}
uint32_t get32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// The TCP side: a server answering every request (tag at 0, payload length
// at 8 of the 64-byte header) with the same header and a reply payload.
class TcpServer {
public:
    explicit TcpServer(uint32_t replyLen) : replyLen_(replyLen)
    {
        // listenLoopback fills port_ and has the socket listening before the thread starts, so a
        // session may connect as soon as the constructor returns.
        fd_ = bench::listenLoopback(port_);
        accepter_ = std::thread([this] { acceptLoop(); });
    }
    // The shutdown wakes accept4 with an error and the accept thread ends. Only after that join is
    // conns_ sure not to grow, so it can be walked without a lock. A serve thread ends when its
    // client closes, so every TcpSession must be gone before the server is, or the joins wait on.
    ~TcpServer()
    {
        shutdown(fd_, SHUT_RDWR);
        accepter_.join();
        close(fd_);
        for (auto &t : conns_)
            t.join();
    }
    uint16_t port() const { return port_; }

private:
    void acceptLoop()
    {
        for (;;) {
            const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            conns_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int c)
    {
        int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::vector<uint8_t> in(kHeaderLen), out(kHeaderLen + replyLen_, 0x5a);
        for (;;) {
            if (!bench::readAll(c, in.data(), kHeaderLen))
                break;
            // The resize keeps the header already read and makes room for the payload it
            // announces. The buffer never falls below kHeaderLen, so the next header always fits.
            in.resize(kHeaderLen + get32(&in[8]));
            if (!bench::readAll(c, in.data() + kHeaderLen, in.size() - kHeaderLen))
                break;
            // The tag goes back unchanged, which is how the client's reader finds the caller.
            memcpy(out.data(), in.data(), 8);
            put32(&out[8], replyLen_);
            if (!bench::writeAll(c, out.data(), out.size()))
                break;
        }
        close(c);
    }

    uint32_t replyLen_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread accepter_;
    std::vector<std::thread> conns_;
};

// One TCP connection shared by several callers, as a client session is:
// requests carry a tag, a reader thread hands each reply to its caller.
class TcpSession {
public:
    // The slots are built in place at their final number and never resized, since a mutex cannot
    // be moved. The reader starts last, when everything it uses exists.
    TcpSession(uint16_t port, int callers, uint32_t reqLen) : slots_((size_t)callers), reqLen_(reqLen)
    {
        fd_ = bench::connectLoopback(port);
        if (fd_ >= 0)
            reader_ = std::thread([this] { readLoop(); });
    }
    ~TcpSession()
    {
        if (fd_ < 0)
            return;
        // Shutdown makes the reader's blocked read return; the descriptor is closed only after the
        // join, so the reader cannot touch a reused number.
        shutdown(fd_, SHUT_RDWR);
        reader_.join();
        close(fd_);
    }
    // The caller index serves as tag and slot number, so one index may have only one call under
    // way at a time. Without a connection the write fails and the call returns false.
    bool call(int caller)
    {
        Slot &s = slots_[(size_t)caller];
        std::vector<uint8_t> msg(kHeaderLen + reqLen_, 0x33);
        const uint64_t tag = (uint64_t)caller;
        memcpy(msg.data(), &tag, 8);
        put32(&msg[8], reqLen_);
        {
            // Cleared before the request is written, because the reply can arrive before this
            // thread starts to wait; clearing it later could wipe out that reply.
            std::lock_guard<std::mutex> g(s.mu);
            s.done = false;
        }
        {
            // The lock covers the whole message, so requests of callers sharing the connection
            // never mix in the byte stream.
            std::lock_guard<std::mutex> g(writeMu_);
            if (!bench::writeAll(fd_, msg.data(), msg.size()))
                return false;
        }
        std::unique_lock<std::mutex> g(s.mu);
        // The predicate also catches a reply that came before the wait began. After 5 s without
        // one the result is false and drive counts a failure.
        return s.cv.wait_for(g, std::chrono::seconds(5), [&] { return s.done; });
    }

private:
    struct Slot {
        std::mutex mu;
        std::condition_variable cv;
        bool done = false;
    };
    void readLoop()
    {
        std::vector<uint8_t> b(kHeaderLen);
        for (;;) {
            b.resize(kHeaderLen);
            if (!bench::readAll(fd_, b.data(), kHeaderLen))
                return;
            b.resize(kHeaderLen + get32(&b[8]));
            if (!bench::readAll(fd_, b.data() + kHeaderLen, b.size() - kHeaderLen))
                return;
            uint64_t tag;
            memcpy(&tag, b.data(), 8);
            // The tag indexes slots_, so a value outside it is skipped; its payload has already
            // been read, and the stream stays in step.
            if (tag >= slots_.size())
                continue;
            Slot &s = slots_[(size_t)tag];
            std::lock_guard<std::mutex> g(s.mu);
            s.done = true;
            s.cv.notify_one();
        }
    }

    int fd_ = -1;
    std::vector<Slot> slots_;
    uint32_t reqLen_;
    std::mutex writeMu_;
    std::thread reader_;
};

} // namespace

int main(int argc, char **argv)
{
    const double seconds = argc > 1 ? atof(argv[1]) : 3.0;
    std::vector<Shape> shapes;
    for (int i = 2; i < argc; ++i) {
        Shape s{};
        if (!parseShape(argv[i], s)) {
            // One bad shape empties the whole list, which together with argc > 2 leads to the
            // usage text instead of a run with the default shapes.
            shapes.clear();
            break;
        }
        shapes.push_back(s);
    }
    if (seconds <= 0 || seconds > 60 || (argc > 2 && shapes.empty())) {
        fprintf(stderr, "usage: bench_vukc_requests [seconds per configuration, up to 60] [SESSIONSxTHREADS ...]\n"
                        "       (up to 64 sessions; default shapes 1x1 1x8 16x4 64x4)\n");
        return 2;
    }
    if (shapes.empty())
        shapes.assign(std::begin(kShapes), std::end(kShapes));
    // Must come before any socket, thread or child: the network namespace is inherited by what is
    // started afterwards, so cameras and clients end up on the same loopback.
    bench::prepareProcess();
    // Sets the environment variable naming the key file, so it precedes the cameras and vukc_init.
    // Declared before the cameras, it is also destroyed after them, and its files outlive their
    // processes.
    bench::Workdir wd(bench::kPassword);
    if (!wd.ok())
        return 1;
    // The request's size comes from a camera that records what it takes; the
    // measured camera records nothing.
    const uint16_t probePort = bench::freePort(SOCK_DGRAM);
    auto probeCam = bench::startCamera(wd, probePort, {"--record", wd.record()});
    const uint16_t port = bench::freePort(SOCK_DGRAM);
    auto cam = bench::startCamera(wd, port, {"--threads", std::to_string(kCameraThreads)});
    if (probeCam->waitLine("listening", 5000).empty() || cam->waitLine("listening", 5000).empty()) {
        fprintf(stderr, "the test camera did not start\n");
        return 1;
    }
    vukc_param_s p{};
    p.role = VUK_ROLE_PC;
    // Equals the most sessions parseShape lets through.
    p.conn_max_num = 64;
    p.log_cb = [](uint8_t, const char *) {}; // the figures only
    if (vukc_init(&p) != VUK_OK) {
        fprintf(stderr, "vukc_init failed\n");
        return 1;
    }
    // Sizes of the request: what the camera received, and its reply.
    void *probe = nullptr;
    if (bench::connectCamera(probePort, &probe) != VUK_OK) {
        fprintf(stderr, "cannot connect to the test camera\n");
        return 1;
    }
    uint8_t rsp[4096];
    // Goes in as the buffer's size and is used afterwards as the reply's length, which sets the
    // TCP server's payload.
    uint32_t rspLen = sizeof rsp;
    const int first = vukc_get_datetime(probe, 0, rsp, &rspLen);
    vukc_disconnect(probe);
    // The record is written by another process, so it gets a moment before its last line is read.
    usleep(100 * 1000);
    const long long reqLen = bench::lastRecorded(wd.record(), "len");
    if (first != VUK_OK || reqLen < 0) {
        fprintf(stderr, "the date and time request failed: %d\n", first);
        return 1;
    }
    // Ends the probe camera so it takes no CPU time during the measurements.
    probeCam.reset();
    printf("request: 64-byte header + %lld bytes; reply: 64-byte header + %u bytes; %.1f s per configuration\n\n",
           reqLen, rspLen, seconds);

    TcpServer server(rspLen);
    printf("CPU: %% of one core; cam: the test camera process; stn: this process (for tcp both ends)\n");
    printf("%-14s %-7s %10s %10s %12s %8s %7s %7s\n", "sessions x thr", "path", "p50 us", "p99 us", "requests/s",
           "failed", "cam %", "stn %");
    struct Row {
        Shape s;
        Result cam, tcp;
    };
    std::vector<Row> rows;
    for (const Shape &s : shapes) {
        Row row{s, {}, {}};
        std::vector<void *> sessions((size_t)s.sessions, nullptr);
        bool connected = true;
        // After the first failure the && skips the remaining connects.
        for (void *&h : sessions)
            connected = connected && bench::connectCamera(port, &h) == VUK_OK;
        if (!connected) {
            fprintf(stderr, "cannot connect %d sessions\n", s.sessions);
            return 1;
        }
        const int callers = s.sessions * s.threadsPerSession;
        // Callers are numbered across sessions: with 16 x 4 there are 64, and caller 6 uses
        // session 6 / 4 = 1. On the TCP side its slot there is 6 % 4 = 2.
        row.cam = drive(callers, seconds, cam->pid(), [&](int c) {
            uint8_t b[4096];
            // Set anew for each call, since the call may change it.
            uint32_t n = sizeof b;
            return vukc_get_datetime(sessions[(size_t)(c / s.threadsPerSession)], 0, b, &n) == VUK_OK;
        });
        // The client sessions close before the TCP run, so they cannot add to its CPU figure; the
        // block below likewise ends the TCP sessions before the next shape.
        for (void *h : sessions)
            vukc_disconnect(h);
        {
            std::vector<std::unique_ptr<TcpSession>> tcp;
            for (int i = 0; i < s.sessions; ++i)
                tcp.push_back(std::make_unique<TcpSession>(server.port(), s.threadsPerSession, (uint32_t)reqLen));
            // Camera 0 means no other process to measure: the server's threads run here, so
            // stationCpu holds both ends and the cam column prints a dash.
            row.tcp = drive(callers, seconds, 0, [&](int c) {
                return tcp[(size_t)(c / s.threadsPerSession)]->call(c % s.threadsPerSession);
            });
        }
        char name[32];
        snprintf(name, sizeof name, "%d x %d", s.sessions, s.threadsPerSession);
        printf("%-14s %-7s %10.0f %10.0f %12.0f %8llu %7.0f %7.0f\n", name, "client", row.cam.p50us, row.cam.p99us,
               row.cam.perSec, (unsigned long long)row.cam.failed, row.cam.camCpu, row.cam.stationCpu);
        printf("%-14s %-7s %10.0f %10.0f %12.0f %8llu %7s %7.0f\n", "", "tcp", row.tcp.p50us, row.tcp.p99us,
               row.tcp.perSec, (unsigned long long)row.tcp.failed, "-", row.tcp.stationCpu);
        fflush(stdout);
        rows.push_back(row);
    }
    printf("\nratios client / tcp\n%-14s %10s %10s %12s\n", "sessions x thr", "p50", "p99", "requests/s");
    for (const Row &r : rows) {
        char name[32];
        snprintf(name, sizeof name, "%d x %d", r.s.sessions, r.s.threadsPerSession);
        // For latency a value above 1 means the client is slower, 60 us against 40 us giving 1.50;
        // for requests/s it means the client is faster. A zero TCP figure gives 0 instead of a
        // division by zero.
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        printf("%-14s %10.2f %10.2f %12.3f\n", name, ratio(r.cam.p50us, r.tcp.p50us), ratio(r.cam.p99us, r.tcp.p99us),
               ratio(r.cam.perSec, r.tcp.perSec));
    }
    vukc_release();
    return 0;
}
