// Live video and sound from the test camera process to the station's camera
// client at 2, 8, 32 and 64 Mbit/s (testcam --bitrate-kbps: key frame every
// 50, key frames eight times the others), beside the same stream engine's
// messages over TCP with the same framing, in the same run: delivered
// frames/s, per-frame latency (testcam --pts-send-us: the send time in the
// pts, same host clock), drops and CPU of each process. As root the run
// happens in a private network namespace and is repeated with 1 % and 10 %
// of the packets dropped there.
//   bench_vukc_media [seconds per configuration, default 5]
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

#include "bench_media.h"
#include "bench_util.h"
#include "vukc_api.h"

namespace {

using bench::nowUs;

const unsigned kRatesMbit[] = {2, 8, 32, 64};

// What reached the station in one run.
struct Sink {
    std::mutex mu;
    bool on = false;
    uint64_t since = 0; // frames stamped before this belong to an earlier run
    std::vector<uint64_t> videoLat, audioLat;
    uint64_t bytes = 0;

    void reset(uint64_t start)
    {
        std::lock_guard<std::mutex> g(mu);
        on = true;
        since = start;
        videoLat.clear();
        audioLat.clear();
        bytes = 0;
    }
    void close()
    {
        std::lock_guard<std::mutex> g(mu);
        on = false;
    }
    void frame(bool video, uint64_t stamp, size_t len)
    {
        const uint64_t now = nowUs();
        std::lock_guard<std::mutex> g(mu);
        if (!on || stamp < since || stamp > now)
            return;
        (video ? videoLat : audioLat).push_back(now - stamp);
        bytes += len;
    }
};

Sink &sink()
{
    static Sink s;
    return s;
}

void onLive(void *, uint8_t, uint8_t, vuk_frame_s *f, void *)
{
    if (f->type <= VUK_FRAME_VIDEO_B)
        sink().frame(true, f->video.pts, f->length);
    else if (f->type == VUK_FRAME_AUDIO)
        sink().frame(false, f->audio.pts, f->length);
}

// Receives the TCP copy of one run and hands its frames to the sink.
class TcpReceiver {
public:
    TcpReceiver()
    {
        fd_ = bench::listenLoopback(port_);
    }
    ~TcpReceiver()
    {
        end();
        close(fd_);
    }
    uint16_t port() const { return port_; }
    void begin()
    {
        reader_ = std::thread([this] { run(); });
    }
    // Cuts the connection; what has not arrived counts as lost.
    void end()
    {
        stop_ = true;
        if (conn_ >= 0)
            shutdown(conn_, SHUT_RDWR);
        if (reader_.joinable())
            reader_.join();
        if (conn_ >= 0)
            close(conn_);
        conn_ = -1;
        stop_ = false;
    }
    bool framingError() const { return framingError_; }

private:
    void run()
    {
        pollfd p{fd_, POLLIN, 0};
        while (!stop_ && poll(&p, 1, 50) <= 0) {
        }
        if (stop_)
            return;
        conn_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        std::vector<uint8_t> head(bench::kMarkerLen + 4), body;
        while (conn_ >= 0 && bench::readAll(conn_, head.data(), head.size())) {
            uint32_t len;
            memcpy(&len, &head[bench::kMarkerLen], 4);
            if (memcmp(head.data(), bench::kMarker, bench::kMarkerLen) != 0 || len > bench::kMaxTcpFrame) {
                framingError_ = true;
                return;
            }
            body.resize(len);
            if (!bench::readAll(conn_, body.data(), len))
                return;
            if (len < bench::kMediaMinLen)
                continue;
            uint64_t stamp;
            memcpy(&stamp, &body[bench::kPtsAt], 8);
            const uint8_t type = body[bench::kFrameTypeAt];
            if (type <= VUK_FRAME_VIDEO_B || type == VUK_FRAME_AUDIO)
                sink().frame(type <= VUK_FRAME_VIDEO_B, stamp, len - bench::kMediaMinLen);
        }
    }

    int fd_ = -1;
    std::atomic<int> conn_{-1};
    std::atomic<bool> stop_{false};
    bool framingError_ = false;
    uint16_t port_ = 0;
    std::thread reader_;
};

struct Row {
    int loss = 0;
    unsigned mbit = 0;
    bool tcp = false;
    bool ok = false;
    double fps = 0, mbitRecv = 0;
    uint64_t sent = 0, recv = 0, refused = 0;
    double p50 = 0, p99 = 0, audioP50 = 0; // ms
    double camCpu = 0, stationCpu = 0;     // % of one core
};

// Frames the stream is due to send in a time: the client's rows count
// these as sent (the camera process keeps its own count to itself).
constexpr double kFps = 25;

// Start of a run: the sink open, CPU and time from the stream's start (a
// connect under loss may take seconds) to its stop.
struct Span {
    uint64_t t0 = 0, t1 = 0;
    double cpu0 = 0, cpu1 = 0, cam0 = 0, cam1 = 0;
    void fill(Row &r, int loss) const
    {
        const double wall = (double)(t1 - t0) / 1e6;
        // Frames on their way still count.
        usleep(loss ? 3000000 : 1000000);
        sink().close();
        std::lock_guard<std::mutex> g(sink().mu);
        r.recv = sink().videoLat.size();
        r.fps = (double)r.recv / wall;
        r.mbitRecv = (double)sink().bytes * 8 / wall / 1e6;
        r.p50 = bench::percentile(sink().videoLat, 0.5) / 1000;
        r.p99 = bench::percentile(sink().videoLat, 0.99) / 1000;
        r.audioP50 = bench::percentile(sink().audioLat, 0.5) / 1000;
        r.camCpu = (cam1 - cam0) / wall * 100;
        r.stationCpu = (cpu1 - cpu0) / wall * 100;
    }
};

// The test camera process at one bit rate and the station's session to it.
Row runClient(const bench::Workdir &wd, int loss, unsigned mbit, double seconds)
{
    Row r;
    r.loss = loss;
    r.mbit = mbit;
    const uint16_t port = bench::freePort(SOCK_DGRAM);
    bench::Child cam({TESTCAM_PATH, "--port", std::to_string(port), "--deploy", wd.deploy(), "--password-file",
                      wd.passwordFile(), "--bitrate-kbps", std::to_string(mbit * 1000), "--pts-send-us"});
    if (cam.waitLine("listening", 5000).empty()) {
        fprintf(stderr, "the test camera did not start\n");
        return r;
    }
    void *session = nullptr;
    for (int attempt = 0; attempt < 5 && !session; ++attempt)
        if (bench::connectCamera(port, &session) != VUK_OK)
            session = nullptr;
    if (!session) {
        fprintf(stderr, "no session to the test camera at %d %% loss\n", loss);
        return r;
    }
    Span s;
    sink().reset(nowUs());
    s.t0 = nowUs();
    s.cpu0 = bench::cpuSeconds();
    s.cam0 = bench::cpuSecondsOf(cam.pid());
    const int started = vukc_live_start(session, 0, 0);
    if (started == VUK_OK) {
        usleep((useconds_t)(seconds * 1e6));
        if (vukc_live_stop(session, 0, 0) != VUK_OK)
            fprintf(stderr, "live stop failed at %d %% loss\n", loss);
    }
    s.t1 = nowUs();
    s.cpu1 = bench::cpuSeconds();
    s.cam1 = bench::cpuSecondsOf(cam.pid());
    s.fill(r, loss);
    vukc_disconnect(session);
    if (started != VUK_OK) {
        fprintf(stderr, "live start failed: %d\n", started);
        return r;
    }
    r.ok = true;
    r.sent = (uint64_t)((double)(s.t1 - s.t0) / 1e6 * kFps) + 1; // the first at the start
    r.refused = UINT64_MAX;
    return r;
}

// The same stream engine's messages over TCP from the sender child.
Row runTcp(bench::Child &sender, TcpReceiver &receiver, int loss, unsigned mbit, double seconds)
{
    Row r;
    r.loss = loss;
    r.mbit = mbit;
    r.tcp = true;
    sink().reset(nowUs());
    receiver.begin();
    sender.say("tcp " + std::to_string(receiver.port()) + " " + std::to_string(mbit * 1000));
    const std::string ok = sender.waitLine("ok ", 10000);
    Span s;
    s.t0 = nowUs();
    s.cpu0 = bench::cpuSeconds();
    if (sscanf(ok.c_str(), "ok %lf", &s.cam0) != 1)
        fprintf(stderr, "tcp sender: %s\n", ok.c_str());
    usleep((useconds_t)(seconds * 1e6));
    sender.say("stop");
    const std::string after = sender.waitLine("stats ", 10000);
    s.t1 = nowUs();
    s.cpu1 = bench::cpuSeconds();
    unsigned long long sent = 0, refused = 0;
    const bool answered = !ok.empty() && sscanf(after.c_str(), "stats %llu %llu %lf", &sent, &refused, &s.cam1) == 3;
    s.fill(r, loss);
    receiver.end();
    if (!answered) {
        fprintf(stderr, "tcp sender did not answer (%s)\n", ok.c_str());
        return r;
    }
    r.ok = true;
    r.sent = sent;
    r.refused = refused;
    return r;
}

void printRow(const Row &r)
{
    if (!r.ok) {
        printf("%5d%% %5u %-7s   (no result)\n", r.loss, r.mbit, r.tcp ? "tcp" : "client");
        return;
    }
    const std::string refused = r.refused == UINT64_MAX ? "-" : std::to_string(r.refused);
    printf("%5d%% %5u %-7s %7.1f %7.1f %7llu %7llu %7s %7lld %9.2f %9.2f %9.2f %7.1f %7.1f\n", r.loss, r.mbit,
           r.tcp ? "tcp" : "client", r.fps, r.mbitRecv, (unsigned long long)r.sent, (unsigned long long)r.recv,
           refused.c_str(), (long long)r.sent - (long long)r.recv, r.p50, r.p99, r.audioP50, r.camCpu, r.stationCpu);
    fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && strcmp(argv[1], "--tcp-sender") == 0)
        return bench::tcpSenderMain();
    const double seconds = argc > 1 ? atof(argv[1]) : 5.0;
    if (seconds <= 0 || seconds > 60) {
        fprintf(stderr, "usage: bench_vukc_media [seconds per configuration, up to 60]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    const bool netns = bench::enterPrivateNetns();
    if (!netns)
        printf("not root or no network namespace: runs on the host's loopback, the loss runs are skipped\n");
    bench::Workdir wd(bench::kPassword);
    if (!wd.ok())
        return 1;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    self[n] = 0;
    bench::Child sender({self, "--tcp-sender"});
    if (sender.waitLine("ready", 5000).empty()) {
        fprintf(stderr, "the tcp sender did not start\n");
        return 1;
    }
    vukc_param_s p{};
    p.role = VUK_ROLE_PC;
    p.conn_max_num = 4;
    p.live_data_cb = onLive;
    p.log_cb = [](uint8_t, const char *) {}; // the figures only
    if (vukc_init(&p) != VUK_OK) {
        fprintf(stderr, "vukc_init failed\n");
        return 1;
    }
    std::vector<Row> rows;
    {
        TcpReceiver receiver;
        printf("live stream 0/0, 25 frames/s, key frame every 50, with sound; %.1f s per configuration\n"
               "client: a test camera process per bit rate (--bitrate-kbps, --pts-send-us) and the station's session\n"
               "to it; tcp: the same stream engine's messages over one TCP connection\n"
               "fps, Mbit/s: video frames and media bytes delivered; sent: video frames handed to the send path\n"
               "(client: frames due at 25/s over the run); refused: of those, refused by the send path;\n"
               "lost: sent but never delivered (dropped in the transport, or still on the way 1 s (3 s under\n"
               "loss) after the stop); latency: send stamp to the receiver's callback;\n"
               "CPU: %% of one core of the camera side and of the station process\n\n",
               seconds);
        printf("%6s %5s %-7s %7s %7s %7s %7s %7s %7s %9s %9s %9s %7s %7s\n", "loss", "Mbit", "path", "fps", "Mbit/s",
               "sent", "recv", "refused", "lost", "p50 ms", "p99 ms", "audio p50", "cam %", "stn %");
        for (int loss : {0, 1, 10}) {
            if (loss && !netns)
                break;
            if (loss && !bench::setLoss(loss)) {
                fprintf(stderr, "nft refused the loss rule; loss runs skipped\n");
                break;
            }
            for (unsigned mbit : kRatesMbit) {
                rows.push_back(runClient(wd, loss, mbit, seconds));
                printRow(rows.back());
                rows.push_back(runTcp(sender, receiver, loss, mbit, seconds));
                printRow(rows.back());
            }
            if (loss)
                bench::setLoss(0);
        }
    }
    printf("\nratios client / tcp\n%6s %5s %7s %9s %9s %7s %7s\n", "loss", "Mbit", "fps", "p50", "p99", "cam cpu",
           "stn cpu");
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    for (size_t i = 0; i + 1 < rows.size(); i += 2) {
        const Row &c = rows[i], &t = rows[i + 1];
        printf("%5d%% %5u %7.2f %9.2f %9.2f %7.2f %7.2f\n", c.loss, c.mbit, ratio(c.fps, t.fps), ratio(c.p50, t.p50),
               ratio(c.p99, t.p99), ratio(c.camCpu, t.camCpu), ratio(c.stationCpu, t.stationCpu));
    }
    vukc_release();
    return 0;
}
