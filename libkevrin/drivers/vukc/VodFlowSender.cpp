#include "VodFlowSender.h"

#include <pthread.h>

#include <chrono>

namespace {

constexpr int kRetryPauseMs = 200;

} // namespace

VodFlowSender::VodFlowSender(Send send) : m_send(std::move(send)) {}

VodFlowSender::~VodFlowSender() { stop(); }

void VodFlowSender::request(unsigned channel, uint32_t id, bool hold)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_streams[{channel, id}].wanted = hold;
        if (!m_thread.joinable()) {
            m_stopping = false;
            m_thread = std::thread([this] { run(); });
            pthread_setname_np(m_thread.native_handle(), "kevrin-vod-flow");
        }
    }
    m_wake.notify_one();
}

void VodFlowSender::forget(unsigned channel, uint32_t id)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_streams.erase({channel, id});
}

void VodFlowSender::stop()
{
    std::thread t;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stopping = true;
        t.swap(m_thread);
        m_streams.clear();
    }
    m_wake.notify_one();
    if (t.joinable())
        t.join();
}

uint64_t VodFlowSender::sent() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sent;
}

void VodFlowSender::run()
{
    std::unique_lock<std::mutex> g(m_mutex);
    for (;;) {
        auto due = m_streams.end();
        m_wake.wait(g, [&] {
            if (m_stopping)
                return true;
            for (due = m_streams.begin(); due != m_streams.end(); ++due)
                if (due->second.wanted != due->second.told)
                    return true;
            return false;
        });
        if (m_stopping)
            return;
        const Key key = due->first;
        const bool hold = due->second.wanted;
        due->second.told = hold;
        ++m_sent;
        // The camera's answer is awaited without the lock: requests of the
        // receive thread never wait for it.
        g.unlock();
        const bool taken = m_send(key.first, key.second, hold);
        g.lock();
        if (!taken) {
            // Told again after a pause, until the stream is forgotten: a
            // camera left paused would stall the download for good.
            auto again = m_streams.find(key);
            if (again != m_streams.end() && again->second.told == hold)
                again->second.told = !hold;
            m_wake.wait_for(g, std::chrono::milliseconds(kRetryPauseMs), [this] { return m_stopping; });
        }
    }
}
