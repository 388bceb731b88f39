/*
 * Scripts and observes an in-process camera library through one shared state object guarded by a
 * single mutex. Setters store results, replies and answers, while readers hand back copies taken
 * under the lock. The inject functions pack a registered callback with its arguments into a task
 * and queue it, so the callback runs later. A test therefore calls waitIdle() after injecting and
 * before checking effects; injectInitedQuery() does its own waiting.
 */
#include "dorc_control.h"
#include "dorc_state.h"

#include <future>
#include <memory>

using namespace dorc_internal;

namespace dorc_control {

namespace {
// Posts the task that `make` builds from the registered callbacks; an empty
// task (callback not given) or a library that does not run posts nothing.
bool inject(const std::function<std::function<void()>(const Callbacks &)> &make)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    if (!s.inited)
        return false;
    // make runs with s.m held, and std::mutex is not recursive, so it may only pick the callback
    // and build the task; calling anything here that locks the state would deadlock.
    std::function<void()> task = make(s.cb);
    // An empty task converts to false and ends the expression before post, so the queue gets no
    // empty function.
    return task && post(s, std::move(task));
}
} // namespace

// Leaves the registered callbacks, the initialised flag and tasks already queued as they are.
void reset()
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.onceResults.clear();
    s.standingResults.clear();
    s.replies.clear();
    // The default is a time-out and not 0, because 0 would leave a connect without any report.
    s.connectOutcome = DOR_CONN_TIMEOUT;
    s.upgradeProgress.clear();
    s.lanAnswers.clear();
    s.calls.clear();
    s.uploads.clear();
}

void setResult(const std::string &function, int result)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.standingResults[function] = result;
}

void pushResult(const std::string &function, int result)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.onceResults[function].push_back(result);
}

// Drops both the one-shot queue and the standing result; a name that was never scripted is no
// error.
void clearResult(const std::string &function)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.onceResults.erase(function);
    s.standingResults.erase(function);
}

void setReply(const std::string &function, const std::string &text)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.replies[function] = text;
}

void setConnectOutcome(int stateValue)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.connectOutcome = stateValue;
}

void pushUpgradeProgress(int percent)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.upgradeProgress.push_back(percent);
}

// Answers add up, duplicates included, until reset() clears them.
void addLanAnswer(int kind, const std::string &json, const std::string &context)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.lanAnswers.push_back(LanAnswer{kind, json, context});
}

std::vector<Call> calls()
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    return s.calls;
}

std::vector<Call> calls(const std::string &function)
{
    std::vector<Call> out;
    // calls() takes the lock itself, so this overload must not hold it. It returns a copy, which
    // makes moving elements out harmless to the stored record.
    for (Call &c : calls())
        if (c.name == function)
            out.push_back(std::move(c));
    return out;
}

void clearCalls()
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    s.calls.clear();
}

std::string uploaded(void *handle)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    // find, unlike operator[], adds no entry for an unknown handle, which reads the same as a
    // handle with no bytes.
    auto it = s.uploads.find(handle);
    return it == s.uploads.end() ? std::string() : it->second;
}

// nullptr can also mean that a known connection was opened with null user data.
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

// The handle is not looked up among the connections, so a state can be reported for one that was
// never opened.
bool injectConnectState(void *handle, int stateValue, void *userData)
{
    return inject([=](const Callbacks &cb) -> std::function<void()> {
        if (!cb.connect)
            return {};
        DORC_CONNECT_CB f = cb.connect;
        return [=] { f(handle, stateValue, userData); };
    });
}

bool injectVideoFrame(void *handle, const dor_video_frame_s &frame, const std::string &bytes, void *userData)
{
    // The task outlives this call, so it needs its own bytes; sharing them keeps copies of the
    // task cheap.
    auto held = std::make_shared<std::string>(bytes);
    return inject([=](const Callbacks &cb) -> std::function<void()> {
        if (!cb.video)
            return {};
        DORC_LIVE_VIDEO_CB f = cb.video;
        return [=]() mutable {
            // The callback gets a writable copy that lives only until it returns. The data pointer
            // is replaced but length is passed on as given: for 5 bytes the caller must set length
            // to 5.
            dor_video_frame_s copy = frame;
            copy.data = held->empty() ? nullptr : reinterpret_cast<unsigned char *>(&(*held)[0]);
            f(handle, &copy, userData);
        };
    });
}

bool injectAudioFrame(void *handle, const dor_audio_frame_s &frame, const std::string &bytes, void *userData)
{
    auto held = std::make_shared<std::string>(bytes);
    return inject([=](const Callbacks &cb) -> std::function<void()> {
        if (!cb.audio)
            return {};
        DORC_LIVE_AUDIO_CB f = cb.audio;
        return [=]() mutable {
            dor_audio_frame_s copy = frame;
            // As for video, empty bytes give a null pointer, and length stays the caller's value.
            copy.data = held->empty() ? nullptr : reinterpret_cast<unsigned char *>(&(*held)[0]);
            f(handle, &copy, userData);
        };
    });
}

bool injectEncode(void *handle, const std::string &json, void *userData)
{
    return inject([=](const Callbacks &cb) -> std::function<void()> {
        if (!cb.encode)
            return {};
        DORC_LIVE_ENCODE_CB f = cb.encode;
        // The length leaves out the closing zero, unlike the settings calls: "{}" is reported as
        // 2.
        return [=] { f(handle, json.c_str(), static_cast<int>(json.size()), userData); };
    });
}

bool injectDiskFormat(void *handle, int progress, void *userData)
{
    return inject([=](const Callbacks &cb) -> std::function<void()> {
        if (!cb.diskFormat)
            return {};
        DORC_DISK_FORMAT_CB f = cb.diskFormat;
        return [=] { f(handle, progress, userData); };
    });
}

bool injectLanAnswer(int kind, const std::string &json, const std::string &context)
{
    return inject([=](const Callbacks &cb) -> std::function<void()> {
        if (!cb.lan)
            return {};
        DORC_LAN_SRV_CB f = cb.lan;
        return [=]() mutable {
            // The callback takes writable pointers, so it works on local copies that end with the
            // task.
            std::string j = json, c = context;
            f(static_cast<dor_lan_srv_e>(kind), &j[0], static_cast<int>(j.size()), c.empty() ? nullptr : &c[0],
              static_cast<int>(c.size()));
        };
    });
}

int injectInitedQuery(bool second)
{
    // std::function needs a copyable callable and a promise can only be moved, hence the shared
    // pointer.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    const bool posted = inject([=](const Callbacks &cb) -> std::function<void()> {
        DORC_INITED_CB f = second ? cb.sdkInited : cb.checkInited;
        if (!f)
            return {};
        return [=] { answer->set_value(f()); };
    });
    // Without a posted task nothing would set the value, and get() would block.
    if (!posted)
        return -1;
    // A release in between drops the task; the promise then breaks.
    try {
        return result.get();
    } catch (const std::future_error &) {
        return -1;
    }
}

void waitIdle()
{
    State &s = state();
    std::unique_lock<std::mutex> lk(s.m);
    if (std::this_thread::get_id() == s.workerId)
        return; // a callback cannot wait for itself
    // An empty queue alone is not enough, since the last task may still be running. A stopped
    // worker also ends the wait, as nothing would drain the queue. The wait releases the mutex
    // while blocked, so others can change the state it checks.
    s.idle.wait(lk, [&s] { return (s.queue.empty() && !s.running) || !s.workerUp; });
}

std::thread::id callbackThread()
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    return s.workerId;
}

} // namespace dorc_control
