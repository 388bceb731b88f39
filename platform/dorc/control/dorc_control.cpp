/*
 * Holds scripted answers and a bounded record of calls in one shared object, which the library
 * asks and informs through its hooks. A call first reaches onCall, which records it and may answer
 * it; otherwise the library goes on by itself and may ask for a reply, a progress value, a connect
 * outcome or LAN answers. The free functions that script and read back work on the same object
 * under its lock. The inject functions bypass the scripts and post a task that runs a registered
 * callback on the library's thread.
 */
#include "dorc_control.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>

namespace dorc_control {

namespace {

// "Password" values in a body become "***"; the rest stays as it was.
void maskPasswords(std::string &text)
{
    static const std::string key = "\"password\"";
    // The search runs on a lower-case copy of equal length, so an offset found there holds in the
    // text too; both get the same replacement to stay aligned.
    std::string lower(text.size(), '\0');
    std::transform(text.begin(), text.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    size_t at = 0;
    while ((at = lower.find(key, at)) != std::string::npos) {
        size_t p = at + key.size();
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        if (p >= text.size() || text[p] != ':') {
            at = p;
            continue;
        }
        ++p;
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p])))
            ++p;
        if (p >= text.size() || text[p] != '"') {
            at = p;
            continue;
        }
        const size_t begin = ++p;
        // A backslash takes the next character with it, so an escaped quote does not end the
        // value: "ab\"c" is masked whole and becomes "***".
        while (p < text.size() && text[p] != '"')
            p += text[p] == '\\' ? 2 : 1;
        // The skip by two can step past the end, and data cut by onCall may lack the closing
        // quote; the value then ends where the text does.
        const size_t end = std::min(p, text.size());
        text.replace(begin, end - begin, "***");
        lower.replace(begin, end - begin, "***");
        at = begin + 3;
    }
}

// Scripts and records; one lock that is never held while the library is called.
class Control : public dorc_seam::Hooks
{
public:
    // The library calls reply, uploaded and upgradeProgress while holding its own lock, so this
    // one is taken second; calling the library under it would reverse that order and could
    // deadlock.
    std::mutex m;
    std::map<std::string, std::deque<int>> onceResults;
    std::map<std::string, int> standingResults;
    std::map<std::string, std::string> replies;
    int connectOutcomeValue = DOR_CONN_TIMEOUT;
    std::deque<int> progress;
    std::vector<dorc_seam::LanAnswer> lan;
    std::deque<Call> record;
    std::map<void *, std::string> uploads;
    std::map<void *, long long> uploadCounts;
    size_t uploadsKept = 0;

    bool onCall(const Call &incoming, int &result) override
    {
        Call c = incoming;
        if (c.data.size() > kCallDataKept)
            c.data.resize(kCallDataKept);
        maskPasswords(c.data);
        for (std::string &t : c.texts)
            maskPasswords(t);
        std::lock_guard<std::mutex> lk(m);
        // Recorded before a script is looked up, so calls with scripted results show up in calls()
        // too.
        record.push_back(std::move(c));
        while (record.size() > kCallsKept)
            record.pop_front();
        // Uses incoming, since c has been moved from. After pushResult(f, 1) and setResult(f, 2)
        // the first call gets 1 and later ones 2; an emptied queue stays in the map and is passed
        // over.
        auto once = onceResults.find(incoming.name);
        if (once != onceResults.end() && !once->second.empty()) {
            result = once->second.front();
            once->second.pop_front();
            return true;
        }
        auto standing = standingResults.find(incoming.name);
        if (standing != standingResults.end()) {
            result = standing->second;
            return true;
        }
        return false;
    }

    void connected(uint64_t callId, void *handle) override
    {
        // The handle does not exist yet when onCall records the call, so it is added here. The
        // search starts at the newest record; when the record has already been dropped, nothing
        // changes.
        std::lock_guard<std::mutex> lk(m);
        for (auto it = record.rbegin(); it != record.rend(); ++it)
            if (it->id == callId) {
                it->handle = handle;
                break;
            }
    }

    bool reply(const std::string &function, std::string &text) override
    {
        std::lock_guard<std::mutex> lk(m);
        auto it = replies.find(function);
        if (it == replies.end())
            return false;
        text = it->second;
        return true;
    }

    int connectOutcome() override
    {
        std::lock_guard<std::mutex> lk(m);
        return connectOutcomeValue;
    }

    bool upgradeProgress(int &percent) override
    {
        std::lock_guard<std::mutex> lk(m);
        if (progress.empty())
            return false;
        percent = progress.front();
        progress.pop_front();
        return true;
    }

    std::vector<dorc_seam::LanAnswer> lanAnswers() override
    {
        std::lock_guard<std::mutex> lk(m);
        return lan;
    }

    void uploaded(void *handle, const char *data, int length) override
    {
        std::lock_guard<std::mutex> lk(m);
        uploadCounts[handle] += length;
        // The bound is shared by all handles. With 33554430 bytes kept, 5 more raise the handle's
        // count by 5 but add 2 to its text; uploadsKept never passes the bound, so the subtraction
        // cannot wrap.
        const size_t take = std::min(static_cast<size_t>(length), kUploadKept - uploadsKept);
        uploads[handle].append(data, take);
        uploadsKept += take;
    }
};

Control &control()
{
    // Not deleted, so the hooks given to the library stay valid for calls made while statics are
    // destroyed.
    static Control *c = new Control;
    return *c;
}

const dorc_seam::Library &library()
{
    static const dorc_seam::Library *lib = dorc_seam::install(&control());
    return *lib;
}

// Installed as soon as a test program that uses this part starts, so that
// every call is seen.
[[maybe_unused]] const bool g_installed = (library(), true);

} // namespace

void reset()
{
    Control &c = control();
    // Called before the lock is taken, as the library must not be entered under it.
    library();
    std::lock_guard<std::mutex> lk(c.m);
    c.onceResults.clear();
    c.standingResults.clear();
    c.replies.clear();
    c.connectOutcomeValue = DOR_CONN_TIMEOUT;
    c.progress.clear();
    c.lan.clear();
    c.record.clear();
    c.uploads.clear();
    c.uploadCounts.clear();
    c.uploadsKept = 0;
}

void setResult(const std::string &function, int result)
{
    std::lock_guard<std::mutex> lk(control().m);
    // Replaces an earlier standing result but leaves queued ones, which are still answered first.
    control().standingResults[function] = result;
}

void pushResult(const std::string &function, int result)
{
    std::lock_guard<std::mutex> lk(control().m);
    control().onceResults[function].push_back(result);
}

void clearResult(const std::string &function)
{
    std::lock_guard<std::mutex> lk(control().m);
    control().onceResults.erase(function);
    control().standingResults.erase(function);
}

void setReply(const std::string &function, const std::string &text)
{
    std::lock_guard<std::mutex> lk(control().m);
    control().replies[function] = text;
}

void setConnectOutcome(int stateValue)
{
    std::lock_guard<std::mutex> lk(control().m);
    control().connectOutcomeValue = stateValue;
}

void pushUpgradeProgress(int percent)
{
    std::lock_guard<std::mutex> lk(control().m);
    control().progress.push_back(percent);
}

void addLanAnswer(int kind, const std::string &json, const std::string &context)
{
    std::lock_guard<std::mutex> lk(control().m);
    control().lan.push_back(dorc_seam::LanAnswer{kind, json, context});
}

std::vector<Call> calls()
{
    std::lock_guard<std::mutex> lk(control().m);
    return std::vector<Call>(control().record.begin(), control().record.end());
}

std::vector<Call> calls(const std::string &function)
{
    std::vector<Call> out;
    // The loop works on the private copy calls() returned, so moving entries out leaves the record
    // intact.
    for (Call &c : calls())
        if (c.name == function)
            out.push_back(std::move(c));
    return out;
}

void clearCalls()
{
    std::lock_guard<std::mutex> lk(control().m);
    control().record.clear();
}

std::string uploaded(void *handle)
{
    std::lock_guard<std::mutex> lk(control().m);
    auto it = control().uploads.find(handle);
    return it == control().uploads.end() ? std::string() : it->second;
}

long long uploadedBytes(void *handle)
{
    std::lock_guard<std::mutex> lk(control().m);
    auto it = control().uploadCounts.find(handle);
    return it == control().uploadCounts.end() ? 0 : it->second;
}

void *userDataOf(void *handle) { return library().userDataOf(handle); }
int openConnections() { return library().openConnections(); }
bool isInited() { return library().isInited(); }
void waitIdle() { library().waitIdle(); }
std::thread::id callbackThread() { return library().callbackThread(); }

bool injectConnectState(void *handle, int stateValue, void *userData)
{
    // The outer function picks the callback from those registered and returns an empty task when
    // there is none; the inner one is the task itself. It holds copies of the pointer and the
    // arguments, as it may run after this function returned. The other inject functions work
    // alike.
    return library().inject([=](const dorc_seam::Callbacks &cb) -> std::function<void()> {
        if (!cb.connect)
            return {};
        DORC_CONNECT_CB f = cb.connect;
        return [=] { f(handle, stateValue, userData); };
    });
}

bool injectVideoFrame(void *handle, const dor_video_frame_s &frame, const std::string &bytes, void *userData)
{
    // Copies of the task share these bytes, so a large frame is not copied again with each of them
    // and lives until the last one is gone.
    auto held = std::make_shared<std::string>(bytes);
    return library().inject([=](const dorc_seam::Callbacks &cb) -> std::function<void()> {
        if (!cb.video)
            return {};
        DORC_LIVE_VIDEO_CB f = cb.video;
        return [=]() mutable {
            // Only data is replaced; sizes and other fields go out as the caller set them, even if
            // they do not match bytes.
            dor_video_frame_s copy = frame;
            copy.data = held->empty() ? nullptr : reinterpret_cast<unsigned char *>(&(*held)[0]);
            f(handle, &copy, userData);
        };
    });
}

bool injectAudioFrame(void *handle, const dor_audio_frame_s &frame, const std::string &bytes, void *userData)
{
    auto held = std::make_shared<std::string>(bytes);
    return library().inject([=](const dorc_seam::Callbacks &cb) -> std::function<void()> {
        if (!cb.audio)
            return {};
        DORC_LIVE_AUDIO_CB f = cb.audio;
        return [=]() mutable {
            dor_audio_frame_s copy = frame;
            copy.data = held->empty() ? nullptr : reinterpret_cast<unsigned char *>(&(*held)[0]);
            f(handle, &copy, userData);
        };
    });
}

bool injectEncode(void *handle, const std::string &json, void *userData)
{
    return library().inject([=](const dorc_seam::Callbacks &cb) -> std::function<void()> {
        if (!cb.encode)
            return {};
        DORC_LIVE_ENCODE_CB f = cb.encode;
        return [=] { f(handle, json.c_str(), static_cast<int>(json.size()), userData); };
    });
}

bool injectDiskFormat(void *handle, int progress, void *userData)
{
    return library().inject([=](const dorc_seam::Callbacks &cb) -> std::function<void()> {
        if (!cb.diskFormat)
            return {};
        DORC_DISK_FORMAT_CB f = cb.diskFormat;
        return [=] { f(handle, progress, userData); };
    });
}

bool injectLanAnswer(int kind, const std::string &json, const std::string &context)
{
    return library().inject([=](const dorc_seam::Callbacks &cb) -> std::function<void()> {
        if (!cb.lan)
            return {};
        DORC_LAN_SRV_CB f = cb.lan;
        return [=]() mutable {
            // The callback takes writable pointers, so it gets buffers of its own; an empty
            // context goes as null with length 0.
            std::string j = json, c = context;
            f(static_cast<dor_lan_srv_e>(kind), &j[0], static_cast<int>(j.size()), c.empty() ? nullptr : &c[0],
              static_cast<int>(c.size()));
        };
    });
}

// Waits for the library's thread, so it must not be called from a callback.
int injectInitedQuery(bool second)
{
    // Shared, because a std::function must be copyable and a promise is not.
    auto answer = std::make_shared<std::promise<int>>();
    std::future<int> result = answer->get_future();
    const bool posted = library().inject([=](const dorc_seam::Callbacks &cb) -> std::function<void()> {
        DORC_INITED_CB f = second ? cb.sdkInited : cb.checkInited;
        if (!f)
            return {};
        return [=] { answer->set_value(f()); };
    });
    if (!posted)
        return -1;
    // A release in between drops the task; the promise then breaks.
    try {
        return result.get();
    } catch (const std::future_error &) {
        return -1;
    }
}

} // namespace dorc_control
