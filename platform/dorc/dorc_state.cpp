/*
 * Runs queued callbacks one at a time on a single worker thread, with everything kept in one
 * State. A post under the lock wakes workerLoop, which takes tasks in order and runs each with the
 * lock released, so a callback may take the lock or post more. Once stopping is set, the loop
 * drops what is still queued.
 */
#include "dorc_state.h"

namespace dorc_internal {

State &state()
{
    static State s;
    return s;
}

static void workerLoop(State *s)
{
    std::unique_lock<std::mutex> lk(s->m);
    for (;;) {
        s->wake.wait(lk, [s] { return s->stopping || !s->queue.empty(); });
        if (s->stopping)
            break;
        std::function<void()> task = std::move(s->queue.front());
        s->queue.pop_front();
        s->running = true;
        lk.unlock();
        task();
        lk.lock();
        s->running = false;
        if (s->queue.empty())
            s->idle.notify_all();
    }
    s->queue.clear();
    s->running = false;
    s->idle.notify_all();
}

void startWorker(State &s)
{
    // The new thread first blocks on the lock the caller holds, so workerId and workerUp are set
    // before a task can run.
    s.worker = std::thread(workerLoop, &s);
    s.workerId = s.worker.get_id();
    s.workerUp = true;
}

void joinWorker(State &s)
{
    {
        std::lock_guard<std::mutex> lk(s.m);
        s.wake.notify_all();
    }
    if (s.worker.joinable())
        s.worker.join();
}

bool post(State &s, std::function<void()> task)
{
    if (!s.workerUp || s.stopping)
        return false;
    s.queue.push_back(std::move(task));
    s.wake.notify_all();
    return true;
}

} // namespace dorc_internal
