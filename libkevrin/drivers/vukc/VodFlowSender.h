#pragma once
// Holds a download's camera back and lets it go again, off the receive
// thread: the frames arrive on the protocol library's receive thread, which
// must not wait for the camera's answer to a pause (that answer comes on the
// same thread). Requests are kept per channel and stream id, the last one
// winning; a thread of its own, started with the first request and ended by
// stop() or the destructor, sends what differs from what the camera was
// last told.
#include <stdint.h>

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
    // true when the camera took it. Called on the sender's thread only; a
    // refusal is sent again 200 ms later.
    using Send = std::function<bool(unsigned channel, uint32_t id, bool hold)>;

    explicit VodFlowSender(Send send);
    ~VodFlowSender();
    VodFlowSender(const VodFlowSender &) = delete;
    VodFlowSender &operator=(const VodFlowSender &) = delete;

    // Never waits for the camera.
    void request(unsigned channel, uint32_t id, bool hold);
    // The stream ended: nothing more is sent for it.
    void forget(unsigned channel, uint32_t id);
    // Ends the thread; later requests start it again.
    void stop();

    // Pauses and resumes sent, for tests and logs.
    uint64_t sent() const;

private:
    void run();

    using Key = std::pair<unsigned, uint32_t>;
    struct State {
        bool wanted = false; // held
        bool told = false;   // what the camera was last told
    };

    const Send m_send;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<Key, State> m_streams;
    std::thread m_thread;
    bool m_stopping = false;
    uint64_t m_sent = 0;
};
