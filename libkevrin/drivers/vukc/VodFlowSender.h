#pragma once
// Holds a download's camera back and lets it go again, off the receive
// thread: the frames arrive on the protocol library's receive thread, which
// must not wait for the camera's answer to a pause (that answer comes on the
// same thread). Requests are kept per channel and stream id, the last one
// winning; a thread of its own, started with the first request and ended by
// stop() or the destructor, sends what differs from what the camera was
// last told. At most one such thread runs at a time.
#include <stdint.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

class VodFlowSender
{
public:
    // Sends a pause (hold true) or a resume of the stream id on channel;
    // true when the camera took it. Called on the sender's thread only.
    // refusals: how often the camera turned the stream down since it last
    // took one (0 on a first try). A refused stream is asked again after a
    // pause that doubles from 200 ms up to 5 s.
    using Send = std::function<bool(unsigned channel, uint32_t id, bool hold, unsigned refusals)>;

    explicit VodFlowSender(Send send);
    ~VodFlowSender();
    VodFlowSender(const VodFlowSender &) = delete;
    VodFlowSender &operator=(const VodFlowSender &) = delete;

    // Never waits for the camera. Dropped while a stop() runs: stop() waits
    // for the camera's answer, which may come on the caller's thread.
    void request(unsigned channel, uint32_t id, bool hold);
    // The stream ended: nothing more is sent for it.
    void forget(unsigned channel, uint32_t id);
    // Forgets every stream and returns once the thread has ended; requests
    // after it start the thread again.
    void stop();

    // Pauses and resumes sent, for tests and logs.
    uint64_t sent() const;

private:
    void run();

    using Clock = std::chrono::steady_clock;
    using Key = std::pair<unsigned, uint32_t>;
    struct State {
        bool wanted = false;   // held
        bool told = false;     // what the camera was last told
        unsigned refusals = 0; // since the camera last took one
        Clock::time_point notBefore{}; // the next send waits for this
    };

    const Send m_send;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Key, State> m_streams;
    std::thread m_thread;
    int m_stopping = 0; // stop() calls under way
    uint64_t m_sent = 0;
};
