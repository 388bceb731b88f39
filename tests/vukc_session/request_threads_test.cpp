// Many callers on several sessions while a camera answers out of order and
// late: each caller gets its own reply, late replies complete nothing.
#include <algorithm>
#include <deque>
#include <random>

#include "session_env.h"
#include "vukc_request_engine.h"
#include "zd_log_latch.h"

using namespace vukt;

namespace {

constexpr int kSessions = 3;
constexpr int kThreadsPerSession = 4;
// Must stay below 1000, because a caller numbers its requests within its own block of a thousand
// params.
constexpr int kRequests = 40;
// Any 40 params in a row hold at least three multiples of 13, so each caller sees time-outs.
// Caller 0 has 13, 26 and 39; caller 1 has 1001, 1014, 1027 and 1040.
constexpr uint32_t kLateEvery = 13; // these requests are answered after their caller gave up

std::vector<uint8_t> reversed(std::vector<uint8_t> v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// The camera and the callers both derive the result from the param, so they need not share a
// table. Param 1005 gives the error result and 1006 gives VUK_OK; both replies still carry a body.
uint32_t resultFor(uint32_t param)
{
    return param % 5 == 0 ? VUK_ERR_QUERY_RESULT_NONE : VUK_OK;
}

// Answers in shuffled batches with small random delays, from two threads.
class Camera {
public:
    explicit Camera(FakeTransport &fake) : fake_(fake)
    {
        fake_.onSend = [this](const SentFrame &f) {
            std::lock_guard<std::mutex> g(lock_);
            queue_.push_back(f);
            cond_.notify_one();
        };
        // Two seeds give the threads different orders and delays, and while one waits for a caller
        // to give up the other can go on answering.
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this, i] { run(uint32_t(i + 1)); });
    }
    // The caller of the request with this param stopped waiting.
    void gaveUp(uint32_t param)
    {
        std::lock_guard<std::mutex> g(lock_);
        gaveUp_.push_back(param);
        cond_.notify_all();
    }

    // run() leaves only once the queue is empty, so requests already queued are still answered,
    // and stop_ ends any wait for a caller. The hook captures this and is removed last, so no
    // caller may still be sending when the destructor runs.
    ~Camera()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
            cond_.notify_all();
        }
        for (auto &t : threads_)
            t.join();
        fake_.onSend = nullptr;
    }

private:
    void run(uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (;;) {
            std::vector<SentFrame> batch;
            {
                std::unique_lock<std::mutex> g(lock_);
                // The condition is shared with waitUntilGivenUp(), so the single wake-up for a new
                // frame can land on a thread that has no use for it. The 2 ms limit makes an idle
                // thread look at the queue again anyway.
                cond_.wait_for(g, std::chrono::milliseconds(2), [this] { return stop_ || !queue_.empty(); });
                if (stop_ && queue_.empty())
                    return;
                while (!queue_.empty() && batch.size() < 8) {
                    batch.push_back(queue_.front());
                    queue_.pop_front();
                }
            }
            // The lock is free from here on: waitUntilGivenUp() takes it itself, and senders and
            // callers must get through during the delays.
            std::shuffle(batch.begin(), batch.end(), rng);
            for (const SentFrame &f : batch) {
                const uint32_t param = f.header().param;
                // A late request also holds back the rest of its batch. The other callers allow 10
                // s, far above the 20 ms after which a late caller gives up.
                if (param % kLateEvery == 0)
                    waitUntilGivenUp(param);
                else if (rng() % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 800));
                fake_.respond(f, resultFor(param), reversed(f.payload()));
            }
        }
    }

    // Params are unique and gaveUp_ is never emptied, so it does not matter whether the caller
    // gave up before or after this wait began. The 10 s limit keeps a failed run from hanging.
    void waitUntilGivenUp(uint32_t param)
    {
        std::unique_lock<std::mutex> g(lock_);
        cond_.wait_for(g, std::chrono::seconds(10), [&] {
            return stop_ || std::find(gaveUp_.begin(), gaveUp_.end(), param) != gaveUp_.end();
        });
    }

    FakeTransport &fake_;
    std::vector<uint32_t> gaveUp_;
    std::mutex lock_;
    std::condition_variable cond_;
    std::deque<SentFrame> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

} // namespace

TEST_F(SessionTest, ManyCallersEachGetTheirOwnReply)
{
    zd_log_latch_reset();
    void *sessions[kSessions];
    for (auto &s : sessions)
        s = connect();
    const uint32_t idle = vuk_msg_userdata_idle_count() + vuk_msg_userdata_pending_count();
    std::atomic<int> wrong{0};
    std::atomic<int> late{0};
    {
        // Its destructor runs after the callers are joined and returns once all queued replies are
        // given, so the log and the counts below are read when the camera has nothing left to
        // send.
        Camera camera(fake);
        std::vector<std::thread> callers;
        for (int s = 0; s < kSessions; ++s) {
            for (int t = 0; t < kThreadsPerSession; ++t) {
                callers.emplace_back([&, s, t] {
                    std::mt19937 rng(uint32_t(s * 100 + t));
                    for (int i = 1; i <= kRequests; ++i) {
                        // Unique over all sessions: session 2, thread 3, request 40 gives (2 * 4 +
                        // 3) * 1000 + 40 = 11040.
                        const uint32_t param = uint32_t((s * kThreadsPerSession + t) * 1000 + i);
                        std::string body = "s" + std::to_string(s) + "t" + std::to_string(t) + "i" +
                                           std::to_string(i) + std::string(rng() % 40, char('a' + rng() % 26));
                        std::vector<uint8_t> req(body.begin(), body.end());
                        uint8_t rsp[128];
                        uint32_t len = sizeof rsp;
                        const bool isLate = param % kLateEvery == 0;
                        const int rc = _vukc_send_req_recv_rsp(sessions[s], uint8_t(t), 0x10101000, 0, param,
                                                               req.data(), uint32_t(req.size()), isLate ? 20 : 10000,
                                                               rsp, &len);
                        // A late call must time out, and any other result counts as wrong. The
                        // camera is told in both cases, else it could sit out its full 10 s.
                        if (isLate) {
                            late += rc == VUK_ERR_TIMEOUT;
                            wrong += rc != VUK_ERR_TIMEOUT;
                            camera.gaveUp(param);
                            continue;
                        }
                        const auto expect = reversed(req);
                        if (rc != int(resultFor(param)) || len != expect.size() ||
                            std::memcmp(rsp, expect.data(), len) != 0)
                            ++wrong;
                    }
                });
            }
        }
        for (auto &c : callers)
            c.join();
    }
    EXPECT_EQ(0, wrong.load());
    EXPECT_GT(late.load(), 0);
    // Each late reply is dropped; the log names the first few of each session.
    const int told = cap.count("found no userdata 0x");
    // There are 37 late requests, 13 on session 0 and 12 on each of the others. The lower bound
    // holds even if the sessions share one allowance of log lines, the upper one if each has its
    // own.
    EXPECT_GE(told, std::min<int>(late.load(), ZD_LOG_LATCH_FIRST));
    EXPECT_LE(told, std::min<int>(late.load(), kSessions * ZD_LOG_LATCH_FIRST));
    EXPECT_EQ(0u, vuk_msg_userdata_pending_count());
    EXPECT_GE(vuk_msg_userdata_idle_count(), idle);
}

namespace {

// Answers each request as its param says: at once, only once its caller
// gave up, or after a random delay around the caller's time-out.
class SplitCamera {
public:
    // The order matters, as kindOf() casts param % 3: 3000 is Prompt, 3001 is Late, 3002 is
    // Racing.
    enum Kind { Prompt, Late, Racing };
    static Kind kindOf(uint32_t param) { return Kind(param % 3); }

    SplitCamera(FakeTransport &fake, int maxDelayUs) : fake_(fake), maxDelayUs_(maxDelayUs)
    {
        fake_.onSend = [this](const SentFrame &f) {
            const uint32_t param = f.header().param;
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard<std::mutex> g(lock_);
            const Kind kind = kindOf(param);
            // A Late frame is queued as held and waits for gaveUp(). delay() draws from rng_ and
            // so needs the lock held here.
            queue_.push_back({f, param, kind == Prompt ? now : kind == Racing ? now + delay() : kHeld});
            cond_.notify_one();
        };
        thread_ = std::thread([this] { run(); });
    }
    ~SplitCamera()
    {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
            cond_.notify_all();
        }
        thread_.join();
        fake_.onSend = nullptr;
    }
    // The caller of the request with this param returned without a reply.
    void gaveUp(uint32_t param)
    {
        std::lock_guard<std::mutex> g(lock_);
        for (Due &d : queue_)
            if (d.param == param)
                d.at = std::chrono::steady_clock::now();
        cond_.notify_all();
    }

private:
    // Being the largest time, it sorts behind each real due time, so when the earliest frame is
    // held, all are.
    static constexpr std::chrono::steady_clock::time_point kHeld = std::chrono::steady_clock::time_point::max();
    struct Due {
        SentFrame frame;
        uint32_t param;
        std::chrono::steady_clock::time_point at;
    };
    std::chrono::microseconds delay()
    {
        return std::chrono::microseconds(rng_() % uint32_t(maxDelayUs_));
    }
    void run()
    {
        std::unique_lock<std::mutex> g(lock_);
        // After stop_ the queue is still drained: held frames go out at once, racing ones at their
        // due time.
        while (!stop_ || !queue_.empty()) {
            if (queue_.empty()) {
                cond_.wait(g);
                continue;
            }
            auto first = std::min_element(queue_.begin(), queue_.end(),
                                          [](const Due &a, const Due &b) { return a.at < b.at; });
            if (first->at == kHeld && !stop_) {
                cond_.wait(g);
                continue;
            }
            if (first->at != kHeld && first->at > std::chrono::steady_clock::now()) {
                cond_.wait_until(g, first->at);
                continue;
            }
            // Copied and erased before the unlock, since a frame pushed meanwhile would invalidate
            // the iterator.
            SentFrame f = first->frame;
            queue_.erase(first);
            g.unlock();
            fake_.respond(f, VUK_OK, std::vector<uint8_t>(16, 0xA5));
            g.lock();
        }
    }

    FakeTransport &fake_;
    const int maxDelayUs_;
    std::mt19937 rng_{7};
    std::mutex lock_;
    std::condition_variable cond_;
    std::deque<Due> queue_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

// The camera decides which calls are answered and which time out; a reply
// that comes after its caller gave up, or races its time-out, never writes
// into a buffer once the caller returned without it.
TEST_F(SessionTest, ARequestThatTimedOutKeepsItsBufferUntouched)
{
    constexpr int kCallers = 8, kEach = 60, kTimeoutMs = 3, kPromptTimeoutMs = 10000;
    void *h = connect();
    // Held until the end, so that a late write would still show.
    struct Call {
        uint8_t buf[16];
        uint32_t len;
        int rc;
        uint32_t param;
    };
    // Value-initialised, so each buffer starts as zeros, which the check of timed-out calls relies
    // on. The vectors never grow, so a buffer keeps its address for the whole test.
    std::vector<std::vector<Call>> calls(kCallers, std::vector<Call>(kEach));
    {
        // Delays run from 0 to 5999 us around the 3 ms time-out, so racing replies can fall on
        // both sides of it.
        SplitCamera camera(fake, 2 * kTimeoutMs * 1000);
        std::vector<std::thread> ts;
        for (int t = 0; t < kCallers; ++t)
            ts.emplace_back([&, t] {
                uint32_t param = uint32_t(t * 1000);
                for (Call &c : calls[size_t(t)]) {
                    c.param = ++param;
                    c.len = sizeof c.buf;
                    const bool prompt = SplitCamera::kindOf(param) == SplitCamera::Prompt;
                    c.rc = _vukc_send_req_recv_rsp(h, 0, 0x10101000, 0, param, nullptr, 0,
                                                   prompt ? kPromptTimeoutMs : kTimeoutMs, c.buf, &c.len);
                    if (c.rc != VUK_OK)
                        camera.gaveUp(param);
                }
            });
        for (auto &t : ts)
            t.join();
    }
    // The camera is gone and its replies are all given, so a stray write would have happened by
    // now.
    for (const auto &per : calls) {
        for (const Call &c : per) {
            SCOPED_TRACE(c.param);
            const SplitCamera::Kind kind = SplitCamera::kindOf(c.param);
            if (kind == SplitCamera::Prompt) {
                EXPECT_EQ(c.rc, VUK_OK);
            } else if (kind == SplitCamera::Late) {
                EXPECT_EQ(c.rc, VUK_ERR_TIMEOUT);
            } else {
                EXPECT_TRUE(c.rc == VUK_OK || c.rc == VUK_ERR_TIMEOUT) << c.rc;
            }
            EXPECT_EQ(c.len, 16u) << "the length is the reply's or left alone";
            if (c.rc == VUK_OK) {
                EXPECT_EQ(std::count(c.buf, c.buf + 16, 0xA5), 16);
            } else {
                EXPECT_EQ(std::count(c.buf, c.buf + 16, 0), 16) << "the timed-out caller's buffer is left alone";
            }
        }
    }
    EXPECT_EQ(vuk_msg_userdata_pending_count(), 0u);
}
