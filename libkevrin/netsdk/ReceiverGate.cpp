#include "ReceiverGate.h"

namespace {
thread_local int ownPasses = 0;
}

ReceiverGate &ReceiverGate::instance()
{
    static ReceiverGate *gate = new ReceiverGate;
    return *gate;
}

ReceiverGate::Pass::Pass(const std::atomic<bool> &open) : inside(instance().enter(open)) {}

ReceiverGate::Pass::~Pass()
{
    if (inside) {
        --ownPasses;
        instance().leave();
    }
}

// Counting first and testing the flag second, while release clears the flag
// first and reads the count second, means one of the two always sees the
// other (every access is sequentially consistent).
bool ReceiverGate::enter(const std::atomic<bool> &open)
{
    inside.fetch_add(1);
    if (!open.load()) {
        leave();
        return false;
    }
    ++ownPasses;
    return true;
}

void ReceiverGate::leave()
{
    // The lock is taken only while someone drains, so that the receivers of
    // different libraries do not contend for it on every frame.
    if (inside.fetch_sub(1) == 1 && draining.load()) {
        std::lock_guard<std::mutex> g(waitMutex);
        idle.notify_all();
    }
}

void ReceiverGate::drain()
{
    std::unique_lock<std::mutex> g(waitMutex);
    draining.store(true);
    const int own = ownPasses;
    idle.wait(g, [&] { return inside.load() <= own; });
    draining.store(false);
}
