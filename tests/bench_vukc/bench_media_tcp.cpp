// TCP side of the media benchmark: the test camera's stream engine, padded
// to the wanted bit rate and stamping each frame with its send time, sends
// its messages over one TCP connection instead of the camera transport.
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
#include "media_encode.h"
#include "stream_engine.h"
#include "testcam_frontend.h"

namespace bench {

namespace {

// Counts the pictures handed over and refused.
struct Counter {
    std::atomic<uint64_t> sent{0}, dropped{0};
    bool count(uint8_t frameType, bool ok)
    {
        if (frameType == testcam::kWireFrameI || frameType == testcam::kWireFrameP)
            ++(ok ? sent : dropped);
        return ok;
    }
};

// The same messages over one TCP connection, from a queue bounded as the
// camera's send queue is, by a writer thread so the engine never waits on the socket.
class TcpSender {
public:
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
        if (fd_ >= 0)
            shutdown(fd_, SHUT_RDWR);
        if (writer_.joinable())
            writer_.join();
        if (fd_ >= 0)
            close(fd_);
    }
    bool send(std::vector<uint8_t> m)
    {
        {
            std::lock_guard<std::mutex> g(mu_);
            if (broken_ || q_.size() >= testcam::kMaxQueued || bytes_ + m.size() > testcam::kMaxQueuedBytes)
                return false;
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
                if (q_.empty())
                    return;
                m = std::move(q_.front());
                q_.pop_front();
                bytes_ -= m.size();
            }
            const uint32_t len = (uint32_t)m.size();
            memcpy(&head[kMarkerLen], &len, 4);
            if (!writeAll(fd_, head.data(), head.size()) || !writeAll(fd_, m.data(), m.size())) {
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

void reply(const std::string &s)
{
    printf("%s\n", s.c_str());
    fflush(stdout);
}

} // namespace

// bench_vukc_media --tcp-sender: reads the station's lines and runs one
// stream at a time.
int tcpSenderMain()
{
    signal(SIGPIPE, SIG_IGN);
    Counter counter;
    std::unique_ptr<TcpSender> tcp;
    std::unique_ptr<testcam::StreamEngine> engine;
    reply("ready");
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string cmd;
        unsigned port = 0, kbps = 0;
        in >> cmd;
        if (cmd == "tcp" && in >> port >> kbps) {
            if (engine)
                engine->stop();
            engine.reset();
            testcam::StreamConfig cfg;
            cfg.bitrateKbps = kbps;
            cfg.ptsSendUs = true;
            counter.sent = counter.dropped = 0;
            tcp = std::make_unique<TcpSender>();
            if (!tcp->open((uint16_t)port)) {
                reply("error cannot connect");
                continue;
            }
            TcpSender *t = tcp.get();
            engine = std::make_unique<testcam::StreamEngine>(
                [&counter, t](uint8_t, uint8_t, uint8_t ft, std::vector<uint8_t> m) {
                    return counter.count(ft, t->send(std::move(m)));
                },
                cfg);
            engine->start();
            engine->liveStart(0, 0, 2, testcam::StreamEngine::kLiveBoth);
            reply("ok " + std::to_string(cpuSeconds()));
        } else if (cmd == "stop") {
            if (engine)
                engine->stop();
            engine.reset();
            // The TCP sender goes on with what it holds until the next run.
            char b[128];
            snprintf(b, sizeof b, "stats %llu %llu %.4f", (unsigned long long)counter.sent.load(),
                     (unsigned long long)counter.dropped.load(), cpuSeconds());
            reply(b);
        } else {
            reply("error unknown line");
        }
    }
    engine.reset();
    tcp.reset();
    return 0;
}

} // namespace bench
