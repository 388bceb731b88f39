/*
 * Plays the layer below the sessions in both directions. Calls coming down through the ops table
 * are recorded under one lock, while status() and message() go up into vuk_session_on_connect and
 * vuk_session_on_message with the conn_user stored at connect time. The lock is released before
 * each call up and before the send hook, so these may call back into the ops. Delayed statuses run
 * on threads that are kept until joinAll() collects them. State is shared through a single
 * instance, so install() has to come before the first connection and reset() between tests.
 */
#pragma once
// A stand-in for the stream transport below the session layer: it records
// connections, frames, closes and heartbeat changes, and lets a test play
// the transport's side (login statuses, closes, received frames) on threads
// of its own, as the real transport does.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vukc_api.h"
#include "vukc_msg_header.h"
#include "vukc_transport.h"

namespace vukt {

// One frame with its header and payload pieces joined into an owned copy, so it stays usable after
// send() has returned.
struct SentFrame {
    void *conn;
    uint8_t channel;
    uint8_t stream;
    uint8_t frametype;
    std::vector<uint8_t> bytes;

    vuk_msg_header_s header() const
    {
        // Zeroed first, so a frame shorter than a header reads as zero in the fields it lacks.
        vuk_msg_header_s h{};
        std::memcpy(&h, bytes.data(), std::min(bytes.size(), sizeof h));
        return h;
    }
    std::vector<uint8_t> payload() const
    {
        // A bare 64-byte header gives an empty payload; a 67-byte frame gives its last 3 bytes.
        return bytes.size() > VUK_MSG_HEADER_LEN ? std::vector<uint8_t>(bytes.begin() + VUK_MSG_HEADER_LEN, bytes.end())
                                                 : std::vector<uint8_t>();
    }
};

struct Heartbeat {
    void *conn;
    int interval;
    int count;
};

class FakeTransport {
public:
    // Status delivered for every new connection (0: none), after delayMs
    // on a thread of its own, or inside connect() when sync is set.
    std::atomic<int> answer{0};
    // Has no effect when sync is set or answer is 0.
    std::atomic<int> delayMs{5};
    std::atomic<bool> sync{false};
    // A second status delivered right after the first one inside connect().
    std::atomic<int> thenStatus{0};
    // Run inside connect() after the statuses delivered there.
    std::function<void()> afterAnswer;
    // Makes connect() return null before a handle is assigned, so the attempt does not show up in
    // conns().
    std::atomic<bool> failConnect{false};
    // Only a negative value counts: send() returns it and neither records the frame nor runs
    // onSend. Zero or more means success, and echo mode is decided before this is looked at.
    std::atomic<int> sendResult{0};
    // A close asked by the layer is reported with status 3, as the
    // transport's timer thread does.
    std::atomic<bool> closeReports{true};
    // Every request is answered at once inside the send with result 100
    // and the request payload, without recording or allocating anything.
    std::atomic<bool> echo{false};
    // Called for every frame sent, on the sending thread.
    std::function<void(const SentFrame &)> onSend;

    // Never destroyed, like the transport it stands in for.
    static FakeTransport &instance()
    {
        static FakeTransport *t = new FakeTransport;
        return *t;
    }

    void install()
    {
        // Static, so the pointer handed over stays valid after install() returns.
        static const vuk_transport_ops_s ops = {start, connect, send, close, heartbeat};
        vuk_transport_set_ops(&ops);
    }

    // Back to defaults; waits for the threads it started.
    void reset()
    {
        // Done before taking lock_, because the threads take it themselves in status() and joining
        // them under it would deadlock.
        joinAll();
        std::lock_guard<std::mutex> g(lock_);
        answer = 0;
        delayMs = 5;
        sync = false;
        thenStatus = 0;
        afterAnswer = nullptr;
        failConnect = false;
        sendResult = 0;
        closeReports = true;
        echo = false;
        onSend = nullptr;
        // Handles keep counting up across resets, so a handle from an earlier test is not found in
        // the new list and its late statuses or messages are dropped.
        conns_.clear();
        frames_.clear();
        closes_.clear();
        heartbeats_.clear();
    }

    // Loops because a thread being joined may start another: its status can lead to a close(),
    // which queues one more status. Must not be called from one of these threads, which would then
    // join itself.
    void joinAll()
    {
        for (;;) {
            std::vector<std::thread> ts;
            {
                std::lock_guard<std::mutex> g(lock_);
                ts.swap(threads_);
            }
            if (ts.empty())
                return;
            for (auto &t : ts)
                t.join();
        }
    }

    // The transport's side of one connection.
    void status(void *conn, int st)
    {
        void *user = nullptr;
        int role = 0;
        {
            std::lock_guard<std::mutex> g(lock_);
            Conn *c = find(conn);
            if (!c)
                return;
            // Any status other than the login one ends the connection, so a later close() does not
            // report a second end.
            if (st != VUK_TRANSPORT_ST_LOGGED_IN)
                c->ended = true;
            user = c->conf.conn_user;
            role = c->conf.role;
        }
        // Called without lock_, which is not recursive: the session layer may close the connection
        // from inside this call.
        vuk_session_on_connect(conn, user, st, role);
    }

    void statusLater(void *conn, int st, int ms)
    {
        std::lock_guard<std::mutex> g(lock_);
        threads_.emplace_back([this, conn, st, ms] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            status(conn, st);
        });
    }

    // Delivers on the calling thread. An unknown handle is ignored, but a connection that has
    // ended is still served, so late messages can be played.
    void message(void *conn, uint8_t channel, uint8_t stream, const std::vector<uint8_t> &bytes)
    {
        void *user = nullptr;
        {
            std::lock_guard<std::mutex> g(lock_);
            Conn *c = find(conn);
            if (!c)
                return;
            user = c->conf.conn_user;
        }
        vuk_session_on_message(conn, user, channel, stream, VUK_TRANSPORT_FRAME_CMD, bytes.data(),
                               uint32_t(bytes.size()), VUK_TRANSPORT_MSG_MEDIA);
    }

    // A reply message to a request frame: the request's tag, the given
    // result and payload.
    static std::vector<uint8_t> reply(const SentFrame &req, uint32_t result, const std::vector<uint8_t> &payload)
    {
        vuk_msg_header_s q = req.header();
        vuk_msg_header_s h;
        // The reply command is the request command plus 0x10000, so 0x10101000 is answered with
        // 0x10111000. The copied userdata is the tag by which the engine finds the waiting
        // request.
        vuk_msg_header_init(&h, q.cmd + 0x10000, 0, q.stream, 0, q.param, q.userdata, uint32_t(payload.size()));
        h.result = result;
        std::vector<uint8_t> out(VUK_MSG_HEADER_LEN + payload.size());
        std::memcpy(out.data(), &h, sizeof h);
        if (!payload.empty())
            std::memcpy(out.data() + VUK_MSG_HEADER_LEN, payload.data(), payload.size());
        return out;
    }

    // Called from onSend, this delivers the reply before the send has returned.
    void respond(const SentFrame &req, uint32_t result, const std::vector<uint8_t> &payload)
    {
        message(req.conn, req.channel, VUK_STREAM_CMD, reply(req, result, payload));
    }

    // Like the other getters below it, returns a copy made under the lock, so a test can walk it
    // while other threads add entries.
    std::vector<vuk_transport_conf_s> conns()
    {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<vuk_transport_conf_s> out;
        for (auto &c : conns_)
            out.push_back(c.conf);
        return out;
    }
    std::vector<void *> connHandles()
    {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<void *> out;
        for (auto &c : conns_)
            out.push_back(c.fd);
        return out;
    }
    std::vector<SentFrame> frames()
    {
        std::lock_guard<std::mutex> g(lock_);
        return frames_;
    }
    std::vector<void *> closes()
    {
        std::lock_guard<std::mutex> g(lock_);
        return closes_;
    }
    std::vector<Heartbeat> heartbeats()
    {
        std::lock_guard<std::mutex> g(lock_);
        return heartbeats_;
    }
    int starts() const { return starts_; }

private:
    // Holds its own copy of the configuration. The entry stays after the connection ended, until
    // reset().
    struct Conn {
        void *fd;
        vuk_transport_conf_s conf;
        bool ended;
    };

    // The caller must hold lock_, and the result is good only while it is held, since a new
    // connection may move the vector's elements.
    Conn *find(void *fd)
    {
        for (auto &c : conns_)
            if (c.fd == fd)
                return &c;
        return nullptr;
    }

    static int start(uint32_t)
    {
        instance().starts_++;
        return 0;
    }

    static void *connect(const vuk_transport_conf_s *conf)
    {
        FakeTransport &t = instance();
        if (t.failConnect)
            return nullptr;
        void *fd;
        {
            std::lock_guard<std::mutex> g(t.lock_);
            // Connection handles are ids that are never reused.
            fd = reinterpret_cast<void *>(uintptr_t(0x1000 + ++t.nextFd_));
            // Entered before any status goes out, because status() ignores a handle it cannot
            // find.
            t.conns_.push_back({fd, *conf, false});
        }
        const int st = t.answer;
        if (st && t.sync) {
            // The session layer sees these statuses before it has the handle from connect()'s
            // return value.
            t.status(fd, st);
            if (t.thenStatus)
                t.status(fd, t.thenStatus);
            if (t.afterAnswer)
                t.afterAnswer();
        }
        else if (st)
            t.statusLater(fd, st, t.delayMs);
        return fd;
    }

    static int send(void *conn, uint8_t channel, uint8_t stream, uint8_t frametype, uint8_t **bufs, int *lens)
    {
        FakeTransport &t = instance();
        if (t.echo)
            return t.echoFrame(conn, channel, bufs, lens);
        SentFrame f{conn, channel, stream, frametype, {}};
        // The first piece is the header, the second the payload; a null or empty piece adds
        // nothing.
        for (int i = 0; i < 2; ++i)
            if (bufs[i] && lens[i] > 0)
                f.bytes.insert(f.bytes.end(), bufs[i], bufs[i] + lens[i]);
        std::function<void(const SentFrame &)> hook;
        {
            std::lock_guard<std::mutex> g(t.lock_);
            if (t.sendResult < 0)
                return t.sendResult;
            t.frames_.push_back(f);
            // Copied so that it can run after the lock is released; a hook that calls respond()
            // needs the lock again.
            hook = t.onSend;
        }
        if (hook)
            hook(f);
        return 0;
    }

    // Builds the reply and delivers it from inside the send. Refuses a first piece that is not
    // exactly one header, and payloads above 4096 - 64 = 4032 bytes.
    int echoFrame(void *conn, uint8_t channel, uint8_t **bufs, int *lens)
    {
        // One buffer per thread, so concurrent senders do not overwrite each other's reply and
        // nothing comes from the heap.
        static thread_local uint8_t out[4096];
        const int n = lens[1] > 0 ? lens[1] : 0;
        if (lens[0] != VUK_MSG_HEADER_LEN || VUK_MSG_HEADER_LEN + n > int(sizeof out))
            return -1;
        vuk_msg_header_s q;
        std::memcpy(&q, bufs[0], sizeof q);
        vuk_msg_header_s h;
        vuk_msg_header_init(&h, q.cmd + 0x10000, 0, q.stream, 0, q.param, q.userdata, uint32_t(n));
        h.result = VUK_OK;
        std::memcpy(out, &h, sizeof h);
        if (n)
            std::memcpy(out + VUK_MSG_HEADER_LEN, bufs[1], size_t(n));
        void *user = nullptr;
        {
            std::lock_guard<std::mutex> g(lock_);
            Conn *c = find(conn);
            if (!c)
                return -2;
            user = c->conf.conn_user;
        }
        vuk_session_on_message(conn, user, channel, VUK_STREAM_CMD, VUK_TRANSPORT_FRAME_CMD, out,
                               uint32_t(VUK_MSG_HEADER_LEN + n), VUK_TRANSPORT_MSG_MEDIA);
        return 0;
    }

    static int close(void *conn)
    {
        FakeTransport &t = instance();
        bool report = false;
        {
            std::lock_guard<std::mutex> g(t.lock_);
            // Recorded before the lookup, so closes of unknown handles are listed too.
            t.closes_.push_back(conn);
            Conn *c = t.find(conn);
            if (!c)
                return -1;
            // Tested and set under one lock, so of two closes racing on a connection at most one
            // is reported.
            report = !c->ended && t.closeReports;
            c->ended = true;
        }
        // Outside the block above, since statusLater() takes lock_ itself.
        if (report)
            t.statusLater(conn, VUK_TRANSPORT_ST_LOCAL_CLOSE, 2);
        return 0;
    }

    static int heartbeat(void *conn, int interval, int count)
    {
        FakeTransport &t = instance();
        std::lock_guard<std::mutex> g(t.lock_);
        t.heartbeats_.push_back({conn, interval, count});
        return 0;
    }

    // Guards the vectors and nextFd_.
    std::mutex lock_;
    std::vector<Conn> conns_;
    std::vector<SentFrame> frames_;
    std::vector<void *> closes_;
    std::vector<Heartbeat> heartbeats_;
    std::vector<std::thread> threads_;
    std::atomic<int> starts_{0};
    uint64_t nextFd_ = 0;
};

} // namespace vukt
