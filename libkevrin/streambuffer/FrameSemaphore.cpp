/*
 * A counter and a condition variable under one mutex: release raises the count and wakes a waiter,
 * wait sleeps until it is above zero and takes one. The waiter tests the count under that mutex,
 * so a release just before it sleeps is not missed.
 */
#include "FrameSemaphore.h"

#include <chrono>

FrameSemaphore::FrameSemaphore(uint32_t maximum) : m_maximum(maximum) {}

bool FrameSemaphore::release()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_count >= m_maximum)
            return false;
        ++m_count;
    }
    m_cond.notify_one();
    return true;
}

FrameSemaphore::WaitResult FrameSemaphore::wait(int timeoutMs)
{
    std::unique_lock<std::mutex> g(m_mutex);
    const auto available = [this] { return m_count > 0; };
    if (timeoutMs < 0) {
        m_cond.wait(g, available);
    } else {
        // One fixed deadline for the whole wait, so wake-ups that find no count do not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        if (!m_cond.wait_until(g, deadline, available))
            return TimedOut;
    }
    --m_count;
    return Signalled;
}

bool FrameSemaphore::tryAcquire() { return wait(0) == Signalled; }

uint32_t FrameSemaphore::drain()
{
    std::lock_guard<std::mutex> g(m_mutex);
    const uint32_t n = m_count;
    m_count = 0;
    return n;
}

uint32_t FrameSemaphore::count() const
{
    std::lock_guard<std::mutex> g(m_mutex);
    return m_count;
}
