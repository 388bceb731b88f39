#include "VodFlowSender.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr std::chrono::milliseconds kFirstRetry(200);
constexpr std::chrono::milliseconds kLongestRetry(5000);

// 200 ms after the first refusal, twice as long after each further one.
std::chrono::milliseconds retryAfter(unsigned refusals)
{
    std::chrono::milliseconds wait = kFirstRetry;
    for (unsigned i = 1; i < refusals && wait < kLongestRetry; ++i)
        wait *= 2;
    return std::min(wait, kLongestRetry);
}

} // namespace

VodFlowSender::VodFlowSender(Send send) : m_send(std::move(send)) {}

VodFlowSender::~VodFlowSender() { stop(); }

void VodFlowSender::request(unsigned channel, uint32_t id, bool hold)
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // A request that started a thread now would run beside the one
        // stop() waits for, and stop() would never return.
        if (m_stopping > 0)
            return;
        m_streams[{channel, id}].wanted = hold;
        if (!m_thread.joinable()) {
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
        ++m_stopping;
        t.swap(m_thread);
        m_streams.clear();
    }
    m_wake.notify_all();
    if (t.joinable())
        t.join();
    std::lock_guard<std::mutex> g(m_mutex);
    --m_stopping;
}

uint64_t VodFlowSender::sent() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sent;
}

void VodFlowSender::run()
{
    std::unique_lock<std::mutex> g(m_mutex);
    while (m_stopping == 0) {
        const Clock::time_point now = Clock::now();
        auto due = m_streams.end();
        Clock::time_point next = Clock::time_point::max();
        for (auto it = m_streams.begin(); it != m_streams.end() && due == m_streams.end(); ++it) {
            if (it->second.wanted == it->second.told)
                continue;
            if (it->second.notBefore <= now)
                due = it;
            else
                next = std::min(next, it->second.notBefore);
        }
        if (due == m_streams.end()) {
            if (next == Clock::time_point::max())
                m_wake.wait(g);
            else
                m_wake.wait_until(g, next);
            continue;
        }
        const Key key = due->first;
        const bool hold = due->second.wanted;
        const unsigned refusals = due->second.refusals;
        due->second.told = hold;
        ++m_sent;
        // The camera's answer is awaited without the lock: requests of the
        // receive thread never wait for it.
        g.unlock();
        const bool taken = m_send(key.first, key.second, hold, refusals);
        g.lock();
        auto again = m_streams.find(key);
        if (again == m_streams.end())
            continue;
        if (taken) {
            again->second.refusals = 0;
            continue;
        }
        // Told again, later each time, until the stream is forgotten: a
        // camera left paused would stall the download for good.
        if (again->second.told == hold)
            again->second.told = !hold;
        if (again->second.refusals < UINT_MAX)
            ++again->second.refusals;
        again->second.notBefore = Clock::now() + retryAfter(again->second.refusals);
    }
}
