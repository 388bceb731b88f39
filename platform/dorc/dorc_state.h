#pragma once
// Shared state of the in-process library: connections, callbacks and the
// callback thread. Nothing of the calls themselves is kept.
#include "dorc.h"
#include "dorc_seam.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace dorc_internal {

using Callbacks = dorc_seam::Callbacks;

struct Connection
{
    std::string ip;
    int port = 0;
    int kind = 0;
    void *userData = nullptr;
};

struct State
{
    std::mutex m;
    bool inited = false;
    int maxConnections = 0;
    int lanFlags = 0;
    Callbacks cb;
    // At most maxConnections entries.
    std::map<uintptr_t, Connection> connections;
    uintptr_t nextId = 1;

    // The callback thread and its queue.
    std::thread worker;
    std::thread::id workerId;
    std::condition_variable wake;
    std::condition_variable idle;
    // Signalled when a release has finished.
    std::condition_variable released;
    std::deque<std::function<void()>> queue;
    bool workerUp = false;
    bool stopping = false; // set from release until it has finished
    bool running = false;
};

State &state();

// Hooks of the control part; null unless a test installed them.
dorc_seam::Hooks *hooks();

// Starts the callback thread; the caller holds the lock.
void startWorker(State &s);
// Joins it: the running callback ends, queued ones are dropped. Not under the
// lock; the caller set `stopping` under it first.
void joinWorker(State &s);
// Queues a callback; false when the thread does not run. The caller holds the lock.
bool post(State &s, std::function<void()> task);

inline void *toHandle(uintptr_t id) { return reinterpret_cast<void *>(id << 4); }
inline uintptr_t fromHandle(void *h) { return reinterpret_cast<uintptr_t>(h) >> 4; }

} // namespace dorc_internal
