// Camera side of the media benchmark: the test camera's front end answers
// the login and requests; a stream engine padded to the wanted bit rate
// sends through it (or over TCP), stamping each frame with its send time.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "bench_media.h"
#include "bench_util.h"
#include "lumv_log.h"
#include "media_encode.h"
#include "stream_engine.h"
#include "testcam_frontend.h"

namespace bench {

namespace {

// Runs a test camera whose streams are steered by text lines on standard input. cameraMain() keeps
// the front end's loop on the main thread and gives the input to control() on a second one. For a
// run, control() builds a stream engine whose send callback stamps and counts each message and
// passes it to the front end or to a TcpSender. The "stop" line ends the engine and reports the
// counts with the CPU time. Both a signal and the end of the input set g_stop, the flag handed to
// the front end's loop.
volatile sig_atomic_t g_stop = 0;

// Only sets the flag, as little else is allowed in a signal handler.
void onSignal(int)
{
    g_stop = 1;
}

// Writes the send time into a picture or sound message; counts pictures.
struct Stamper {
    // Atomic because the engine's send callback raises them while control() resets and reads them.
    std::atomic<uint64_t> sent{0}, dropped{0};
    // The length check is what lets stamp() write: the pts takes bytes 72 to 79 and a message that
    // passes has at least 104.
    bool isMedia(uint8_t frameType, const std::vector<uint8_t> &m) const
    {
        return frameType != testcam::kWireFrameCmd && m.size() >= kMediaMinLen;
    }
    void stamp(std::vector<uint8_t> &m) const
    {
        const uint64_t t = nowUs();
        memcpy(&m[kPtsAt], &t, 8);
    }
    // Hands ok back unchanged, so it can wrap the send call and the engine still learns the
    // result. Sound passes through uncounted.
    bool count(uint8_t frameType, bool ok)
    {
        if (frameType == testcam::kWireFrameI || frameType == testcam::kWireFrameP)
            ++(ok ? sent : dropped);
        return ok;
    }
};

// The same messages over one TCP connection, from a queue bounded as the
// camera's is, by a writer thread so the engine never waits on the socket.
class TcpSender {
public:
    // The thread starts only once fd_ is valid. After a failed connect there is no thread and fd_
    // stays negative, so the destructor skips both.
    bool open(uint16_t port)
    {
        fd_ = connectLoopback(port);
        if (fd_ < 0)
            return false;
        writer_ = std::thread([this] { run(); });
        return true;
    }
    // What is still queued goes with it.
    ~TcpSender()
    {
        {
            std::lock_guard<std::mutex> g(mu_);
            closing_ = true;
            q_.clear();
        }
        cv_.notify_one();
        // Wakes a writer blocked in the middle of a write, which the condition variable cannot
        // reach. The descriptor is closed only after the join, so the writer never uses a number
        // that has been given to another file.
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR);
        if (writer_.joinable())
            writer_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    // Never waits for the socket: with a full queue or a broken connection the message is dropped
    // and the caller gets false, which is counted as a refusal. The message being written has
    // already left the queue and is not part of the limits.
    bool send(std::vector<uint8_t> m)
    {
        {
            std::lock_guard<std::mutex> g(mu_);
            if (broken_ || q_.size() >= kMaxQueued || bytes_ + m.size() > kMaxQueuedBytes)
                return false;
            // The size has to be added before the move, which leaves m empty.
            bytes_ += m.size();
            q_.push_back(std::move(m));
        }
        cv_.notify_one();
        return true;
    }

private:
    void run()
    {
        std::vector<uint8_t> head(kMarker, kMarker + kMarkerLen);
        head.resize(kMarkerLen + 4);
        for (;;) {
            std::vector<uint8_t> m;
            {
                std::unique_lock<std::mutex> g(mu_);
                cv_.wait(g, [this] { return closing_ || !q_.empty(); });
                // The wait ends on an empty queue only when closing_ is set, so this is the normal
                // way out.
                if (q_.empty())
                    return;
                m = std::move(q_.front());
                q_.pop_front();
                bytes_ -= m.size();
            }
            // Marker and length make a 14-byte head; only the last 4 bytes change. On a
            // little-endian host a 300-byte message has the length bytes 2C 01 00 00.
            const uint32_t len = (uint32_t)m.size();
            memcpy(&head[kMarkerLen], &len, 4);
            if (!writeAll(fd_, head.data(), head.size()) || !writeAll(fd_, m.data(), m.size())) {
                // The writer ends here for good, so send() must refuse from now on instead of
                // filling a queue that is no longer emptied.
                std::lock_guard<std::mutex> g(mu_);
                broken_ = true;
                return;
            }
        }
    }

    int fd_ = -1;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::vector<uint8_t>> q_;
    size_t bytes_ = 0;
    bool closing_ = false, broken_ = false;
    std::thread writer_;
};

// Reads the station's lines and runs one stream at a time.
void control(testcam::FrontEnd &fe, const std::string &record)
{
    // The engine is declared last and so destroyed first, since its callback refers to st and tcp.
    Stamper st;
    std::unique_ptr<TcpSender> tcp;
    std::unique_ptr<testcam::StreamEngine> engine;
    uint64_t peer = 0;
    auto reply = [](const std::string &s) {
        printf("%s\n", s.c_str());
        fflush(stdout);
    };
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        in >> cmd;
        if (cmd == "peer") {
            peer = (uint64_t)std::max(0LL, lastRecorded(record, "peer"));
            reply("peer " + std::to_string(peer));
        } else if (cmd == "live" || cmd == "tcp") {
            unsigned port = 0, kbps = 0;
            if (cmd == "tcp")
                in >> port;
            in >> kbps;
            testcam::StreamConfig cfg;
            cfg.bitrateKbps = kbps;
            // A run must have been ended by "stop" before the next one starts: the engine's
            // callback reaches the sender through the tcp variable, which is emptied here.
            st.sent = st.dropped = 0;
            tcp.reset();
            testcam::StreamEngine::SendFn send;
            if (cmd == "tcp") {
                tcp = std::make_unique<TcpSender>();
                if (!tcp->open((uint16_t)port)) {
                    reply("error cannot connect");
                    continue;
                }
                // The stamp is written before queueing, so time spent in the queue is part of the
                // measured latency.
                send = [&st, &tcp](uint8_t, uint8_t, uint8_t ft, std::vector<uint8_t> m) {
                    if (st.isMedia(ft, m))
                        st.stamp(m);
                    return st.count(ft, tcp->send(std::move(m)));
                };
            } else {
                // peer is copied, so a "peer" line has to come before "live"; a later one takes
                // effect with the next run.
                send = [&st, &fe, peer](uint8_t ch, uint8_t stream, uint8_t ft, std::vector<uint8_t> m) {
                    if (st.isMedia(ft, m))
                        st.stamp(m);
                    return st.count(ft, fe.send(peer, ch, stream, ft, std::move(m)));
                };
            }
            engine = std::make_unique<testcam::StreamEngine>(send, cfg);
            engine->start();
            engine->liveStart(0, 0, 2, testcam::StreamEngine::kLiveBoth);
            // The CPU time here is the base for the one in "stats": 1.50 and then 2.00 over 5 s
            // means 10 % of a core.
            reply("ok " + std::to_string(cpuSeconds()));
        } else if (cmd == "stop") {
            if (engine) {
                engine->stop();
                engine.reset();
            }
            // The TCP sender goes on with what it holds until the next run.
            char b[128];
            // Read after the engine has stopped. A "stop" without a running engine still gets an
            // answer, with the counts as they stand.
            snprintf(b, sizeof b, "stats %llu %llu %.4f", (unsigned long long)st.sent.load(),
                     (unsigned long long)st.dropped.load(), cpuSeconds());
            reply(b);
        }
    }
    if (engine)
        engine->stop();
    g_stop = 1;
}

void quietLog(lumv_log_level_e level, const char *text)
{
    // Errors go to stderr because stdout carries the replies that the other process parses.
    if (level <= LUMV_LOG_LEVEL_ERROR)
        fprintf(stderr, "%s", text);
}

} // namespace

// bench_vukc_media --camera PORT PASSWORD-FILE RECORD-FILE
int cameraMain(int argc, char **argv)
{
    if (argc != 5)
        return 2;
    // A program name and three option pairs make 7 entries; the count passed to parseOptions() has
    // to follow any change here.
    const char *fake[] = {"testcam", "--port", argv[2], "--password-file", argv[3], "--record", argv[4]};
    testcam::Options opt;
    std::string err;
    if (!testcam::parseOptions(7, const_cast<char **>(fake), opt, err)) {
        fprintf(stderr, "camera side: %s\n", err.c_str());
        return 2;
    }
    lumv_log_set_callback(quietLog);
    testcam::FrontEnd fe(opt);
    if (!fe.open(err)) {
        fprintf(stderr, "camera side: %s\n", err.c_str());
        return 1;
    }
    // Installed before "listening" is printed, so a parent that waits for that line can already
    // end the process by signal.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Writing to a closed pipe or socket then fails with an error instead of killing the process.
    signal(SIGPIPE, SIG_IGN);
    std::thread ctl([&fe, &opt] { control(fe, opt.recordFile); });
    printf("listening 127.0.0.1:%u\n", (unsigned)opt.port);
    fflush(stdout);
    fe.run(g_stop);
    // Ends here: the control thread may still wait on its input.
    fflush(stdout);
    // ctl is never joined, and returning would destroy a joinable thread, which calls
    // std::terminate. _exit() skips destructors and stdio flushing, hence the flush just before.
    _exit(0);
}

} // namespace bench
