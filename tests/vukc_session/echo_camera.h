#pragma once
// A camera built on the stream library's server side: it accepts the login
// admin/secret and answers every request on the command stream with the
// request's tag, result 100 (or the request's param when that is 101 to
// 255) and the request payload reversed. Requests whose param is a multiple
// of lateEvery are answered late, from a thread of its own: once the test
// says their caller gave up (gaveUp), or lateMs later at the latest.
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "sservice_server.h"
#include "udp_test_support.h"
#include "vukc_msg_header.h"

namespace vukt {

class EchoCamera {
public:
    explicit EchoCamera(uint32_t lateEvery = 0, int lateMs = 0) : lateEvery_(lateEvery), lateMs_(lateMs)
    {
        port_ = udptest::free_udp_port();
        streams_serviceconf c;
        memset(&c, 0, sizeof c);
        c.servertype = 3;
        c.port = port_;
        c.puserdata = this;
        ss_events e;
        memset(&e, 0, sizeof e);
        e.oncheckauth = [](void *, void *, void *, char *user, char *pass, int, uint8_t *, int) -> int {
            return strcmp(user, "admin") == 0 && strcmp(pass, "secret") == 0 ? 1 : 0;
        };
        e.onmessage_ext = onMessage;
        handle_ = sservice_create(&c, &e);
        worker_ = std::thread([this] { lateLoop(); });
    }
    ~EchoCamera()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
            cond_.notify_all();
        }
        worker_.join();
        if (handle_)
            sservice_server_delete(handle_);
    }
    bool ok() const { return handle_ != nullptr; }
    // The caller of the request with this param stopped waiting: its late
    // reply may go now.
    void gaveUp(uint32_t param)
    {
        std::lock_guard<std::mutex> g(lock_);
        released_.push_back(param);
        cond_.notify_all();
    }
    uint16_t port() const { return port_; }
    int requests() const { return requests_; }

private:
    struct Late {
        void *client;
        uint8_t channel;
        uint32_t param;
        std::vector<uint8_t> reply;
        std::chrono::steady_clock::time_point due;
    };

    static void onMessage(void *owner, void *client, void *, uint8_t channel, uint8_t streamtype, uint8_t,
                          const uint8_t *msg, uint32_t size, int)
    {
        EchoCamera *self = static_cast<EchoCamera *>(owner);
        if (streamtype != VUK_STREAM_CMD || size < VUK_MSG_HEADER_LEN)
            return;
        self->requests_++;
        vuk_msg_header_s q;
        memcpy(&q, msg, sizeof q);
        if (!q.userdata)
            return;
        std::vector<uint8_t> payload(msg + VUK_MSG_HEADER_LEN, msg + size);
        std::reverse(payload.begin(), payload.end());
        vuk_msg_header_s h;
        vuk_msg_header_init(&h, q.cmd + 0x10000, channel, q.stream, 0, q.param, q.userdata, uint32_t(payload.size()));
        h.result = q.param > 100 && q.param < 256 ? q.param : 100;
        std::vector<uint8_t> reply(VUK_MSG_HEADER_LEN + payload.size());
        memcpy(reply.data(), &h, sizeof h);
        std::copy(payload.begin(), payload.end(), reply.begin() + VUK_MSG_HEADER_LEN);
        if (self->lateEvery_ && q.param % self->lateEvery_ == 0) {
            std::lock_guard<std::mutex> g(self->lock_);
            self->late_.push_back({client, channel, q.param, reply,
                                   std::chrono::steady_clock::now() + std::chrono::milliseconds(self->lateMs_)});
            self->cond_.notify_all();
            return;
        }
        send(client, channel, reply);
    }

    static void send(void *client, uint8_t channel, std::vector<uint8_t> &reply)
    {
        uint8_t *bufs[2] = {reply.data(), nullptr};
        int lens[2] = {int(reply.size()), 0};
        sservice_server_senddata(client, channel, VUK_STREAM_CMD, 6, bufs, lens, 0, 0);
    }

    // A late answer leaves once its caller gave up, or at its time.
    void lateLoop()
    {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            if (late_.empty()) {
                if (stop_)
                    return;
                cond_.wait(g);
                continue;
            }
            const auto now = std::chrono::steady_clock::now();
            auto ready = std::find_if(late_.begin(), late_.end(), [&](const Late &l) {
                return l.due <= now || stop_ ||
                       std::find(released_.begin(), released_.end(), l.param) != released_.end();
            });
            if (ready == late_.end()) {
                auto next = std::min_element(late_.begin(), late_.end(),
                                             [](const Late &a, const Late &b) { return a.due < b.due; });
                cond_.wait_until(g, next->due);
                continue;
            }
            Late l = std::move(*ready);
            late_.erase(ready);
            g.unlock();
            send(l.client, l.channel, l.reply);
            g.lock();
        }
    }

    uint32_t lateEvery_;
    int lateMs_;
    uint16_t port_ = 0;
    void *handle_ = nullptr;
    std::atomic<int> requests_{0};
    std::mutex lock_;
    std::condition_variable cond_;
    std::deque<Late> late_;
    std::vector<uint32_t> released_;
    bool stop_ = false;
    std::thread worker_;
};

} // namespace vukt
