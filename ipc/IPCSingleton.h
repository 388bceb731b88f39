#pragma once
// The program's process-wide objects: made on first use under a lock (the
// pointer checked before and after taking it), deleted when the process ends.
// The pointer is atomic, so the check before the lock is no data race; the
// lock is a std::mutex, which ThreadSanitizer sees.
#include <atomic>
#include <memory>
#include <mutex>

template <class T>
struct IPCSingletonSlot
{
    std::mutex lock;
    std::atomic<T *> self{nullptr};
    std::unique_ptr<T> owner; // deletes the object at process exit
};

template <class T, class Make>
T *ipcSingleton(IPCSingletonSlot<T> &slot, Make make)
{
    T *p = slot.self.load(std::memory_order_acquire);
    if (p)
        return p;
    std::lock_guard<std::mutex> l(slot.lock);
    p = slot.self.load(std::memory_order_relaxed);
    if (!p) {
        slot.owner.reset(make());
        p = slot.owner.get();
        slot.self.store(p, std::memory_order_release);
    }
    return p;
}

// Defines T::Instance(); the constructor may be private.
#define IPC_DEFINE_INSTANCE(T)                                       \
    T *T::Instance()                                                 \
    {                                                                \
        static IPCSingletonSlot<T> slot;                             \
        return ipcSingleton(slot, [] { return new T; });             \
    }
