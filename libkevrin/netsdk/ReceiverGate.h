#pragma once
// Counts the library callbacks that are inside a receiver, so that release
// can wait for them. A callback passes only while the SDK is initialised;
// one that finds it closed returns at once.
#include <atomic>
#include <condition_variable>
#include <mutex>

class ReceiverGate
{
public:
    static ReceiverGate &instance();

    // Held for the whole receiver; passed() is false when the SDK is not
    // initialised, and the receiver must then do nothing.
    class Pass
    {
    public:
        explicit Pass(const std::atomic<bool> &open);
        ~Pass();
        Pass(const Pass &) = delete;
        Pass &operator=(const Pass &) = delete;
        bool passed() const { return inside; }

    private:
        bool inside;
    };

    // Waits until no receiver is inside, except those the calling thread is
    // running itself (a release started from within a receiver).
    void drain();

private:
    bool enter(const std::atomic<bool> &open);
    void leave();

    std::atomic<int> inside{0};
    std::atomic<bool> draining{false};
    std::mutex waitMutex;
    std::condition_variable idle;
};
