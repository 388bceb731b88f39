// The library's side of the seam for the test-only control part.
#include "dorc_state.h"

#include <atomic>

using namespace dorc_internal;

namespace {

std::atomic<dorc_seam::Hooks *> g_hooks{nullptr};

// Calls make while the lock is held, so make must not call back into a function here that locks,
// as the mutex is not recursive. The task it returns runs later, on the callback thread and
// without the lock.
bool inject(const std::function<std::function<void()>(const Callbacks &)> &make)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    if (!s.inited)
        return false;
    std::function<void()> task = make(s.cb);
    // An empty task ends as false here; post also refuses while the callback thread is down or
    // stopping.
    return task && post(s, std::move(task));
}

void *userDataOf(void *handle)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    auto it = s.connections.find(fromHandle(handle));
    return it == s.connections.end() ? nullptr : it->second.userData;
}

int openConnections()
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    return static_cast<int>(s.connections.size());
}

bool isInited()
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    return s.inited;
}

void waitIdle()
{
    State &s = state();
    std::unique_lock<std::mutex> lk(s.m);
    if (std::this_thread::get_id() == s.workerId)
        return; // a callback cannot wait for itself
    // An empty queue is not enough, since the worker removes a task before running it: with one
    // task posted, the queue is empty while running is still true. The workerUp test ends the wait
    // when there is no thread to wait for.
    s.idle.wait(lk, [&s] { return (s.queue.empty() && !s.running) || !s.workerUp; });
}

std::thread::id callbackThread()
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    return s.workerId;
}

const dorc_seam::Library kLibrary = {inject, userDataOf, openConnections, isInited, waitIdle, callbackThread};

} // namespace

namespace dorc_internal {
dorc_seam::Hooks *hooks() { return g_hooks.load(std::memory_order_acquire); }
} // namespace dorc_internal

namespace dorc_seam {

const Library *install(Hooks *h)
{
    Hooks *none = nullptr;
    // Succeeds only while the pointer is still null, so a later call leaves the first hooks in
    // place and still gets the library's side.
    g_hooks.compare_exchange_strong(none, h, std::memory_order_acq_rel);
    return &kLibrary;
}

} // namespace dorc_seam
