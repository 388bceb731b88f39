#pragma once
// Polls a condition that another thread makes true, for a bounded time.
#include <chrono>
#include <thread>

template <typename F>
bool eventually(F done, int ms = 3000)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}
