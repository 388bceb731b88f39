#pragma once
// Shared state of the in-process library: connections, callbacks, the
// callback thread, and what tests scripted or want to read back.
#include "dorc.h"
#include "dorc_control.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dorc_internal {

struct Connection
{
    std::string ip;
    int port = 0;
    int kind = 0;
    void *userData = nullptr;
};

struct LanAnswer
{
    int kind = 0;
    std::string json;
    std::string context;
};

struct Callbacks
{
    DORC_CONNECT_CB connect = nullptr;
    DORC_LIVE_VIDEO_CB video = nullptr;
    DORC_LIVE_AUDIO_CB audio = nullptr;
    DORC_LIVE_ENCODE_CB encode = nullptr;
    DORC_INITED_CB checkInited = nullptr;
    DORC_DISK_FORMAT_CB diskFormat = nullptr;
    DORC_INITED_CB sdkInited = nullptr;
    DORC_LAN_SRV_CB lan = nullptr;
};

struct State
{
    std::mutex m;
    bool inited = false;
    int maxConnections = 0;
    int lanFlags = 0;
    Callbacks cb;
    std::map<uintptr_t, Connection> connections;
    uintptr_t nextId = 1;

    // Scripts and records of the control interface.
    std::map<std::string, std::deque<int>> onceResults;
    std::map<std::string, int> standingResults;
    std::map<std::string, std::string> replies;
    int connectOutcome = DOR_CONN_TIMEOUT;
    std::deque<int> upgradeProgress;
    std::vector<LanAnswer> lanAnswers;
    std::vector<dorc_control::Call> calls;
    std::map<void *, std::string> uploads;

    // The callback thread and its queue.
    std::thread worker;
    std::thread::id workerId;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::function<void()>> queue;
    bool workerUp = false;
    bool stopping = false; // set from release until the thread was joined
    bool running = false;
};

State &state();

// Starts the callback thread; the caller holds the lock.
void startWorker(State &s);
// Stops it: the running callback ends, queued ones are dropped. Not under the
// lock; the caller set `stopping` under it first.
void stopWorker(State &s);
// Queues a callback; false when the thread does not run. The caller holds the lock.
bool post(State &s, std::function<void()> task);

inline void *toHandle(uintptr_t id) { return reinterpret_cast<void *>(id << 4); }
inline uintptr_t fromHandle(void *h) { return reinterpret_cast<uintptr_t>(h) >> 4; }

} // namespace dorc_internal
