#pragma once
// Counts the frames waiting in a stream buffer: starts at 0 and never
// exceeds its maximum. A release at the maximum fails and changes nothing.
// Waits run on the monotonic clock, so a change of the wall clock never
// shortens or stretches them.
#include <stdint.h>
#include <condition_variable>
#include <mutex>

class FrameSemaphore
{
public:
    enum : uint32_t { DefaultMaximum = 1024 };
    enum WaitResult { Signalled, TimedOut };

    explicit FrameSemaphore(uint32_t maximum = DefaultMaximum);
    FrameSemaphore(const FrameSemaphore &) = delete;
    FrameSemaphore &operator=(const FrameSemaphore &) = delete;

    // Adds one count and wakes one waiter; false at the maximum.
    bool release();
    // Takes one count, waiting at most timeoutMs (a negative time waits
    // without limit, 0 does not wait).
    WaitResult wait(int timeoutMs);
    bool tryAcquire();
    // Takes every count left; answers how many.
    uint32_t drain();
    uint32_t count() const;
    uint32_t maximum() const { return m_maximum; }

private:
    const uint32_t m_maximum;
    uint32_t m_count = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};
