// The in-process second-protocol library. It keeps connections as records,
// answers from what tests scripted and runs every callback on its own thread.
#include "dorc.h"
#include "dorc_state.h"

#include <cstring>

using namespace dorc_internal;

namespace {

struct Args
{
    void *handle = nullptr;
    std::vector<long long> ints;
    std::vector<std::string> texts;
    std::string data;
};

std::string text(const char *p) { return p ? std::string(p) : std::string(); }

std::string bytes(const void *p, int length)
{
    return (p && length > 0) ? std::string(static_cast<const char *>(p), static_cast<size_t>(length))
                             : std::string();
}

// Records the call and tells whether a script answers it. Lock held.
bool recordCall(State &s, const char *name, const Args &a, int &result)
{
    dorc_control::Call c;
    c.name = name;
    c.handle = a.handle;
    c.ints = a.ints;
    c.texts = a.texts;
    c.data = a.data;
    s.calls.push_back(std::move(c));

    auto once = s.onceResults.find(name);
    if (once != s.onceResults.end() && !once->second.empty()) {
        result = once->second.front();
        once->second.pop_front();
        return true;
    }
    auto standing = s.standingResults.find(name);
    if (standing != s.standingResults.end()) {
        result = standing->second;
        return true;
    }
    return false;
}

// A script answers, or the library does not run. Lock held.
bool answered(State &s, const char *name, const Args &a, int &result)
{
    if (recordCall(s, name, a, result))
        return true;
    result = DORC_ERR_NOT_INITED;
    return !s.inited;
}

Connection *find(State &s, void *handle)
{
    auto it = s.connections.find(fromHandle(handle));
    return it == s.connections.end() ? nullptr : &it->second;
}

// A call on one connection: recorded, scripted or checked, then `done` runs
// under the lock and gives the result.
template <typename Done>
int onConnection(const char *name, const Args &a, Done done)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    int result = DORC_OK;
    if (answered(s, name, a, result))
        return result;
    Connection *c = find(s, a.handle);
    if (!c)
        return DORC_ERR_INVALID_HANDLE;
    return done(s, *c);
}

int simple(const char *name, void *handle, std::vector<long long> ints = {})
{
    Args a;
    a.handle = handle;
    a.ints = std::move(ints);
    return onConnection(name, a, [](State &, Connection &) { return DORC_OK; });
}

int withBody(const char *name, void *handle, const char *body, int length)
{
    Args a;
    a.handle = handle;
    a.ints = {length};
    a.data = bytes(body, length);
    return onConnection(name, a, [body, length](State &, Connection &) {
        return (body && length > 0) ? DORC_OK : DORC_ERR_INVALID_ARG;
    });
}

int query(const char *name, void *handle, char *reply, int *length)
{
    Args a;
    a.handle = handle;
    a.ints = {length ? *length : -1};
    return onConnection(name, a, [name, reply, length](State &s, Connection &) {
        if (!reply || !length || *length < 1)
            return static_cast<int>(DORC_ERR_INVALID_ARG);
        auto it = s.replies.find(name);
        const std::string r = it == s.replies.end() ? std::string("{}") : it->second;
        if (r.size() >= static_cast<size_t>(*length))
            return static_cast<int>(DORC_ERR_BUFFER_SMALL);
        std::memcpy(reply, r.data(), r.size());
        reply[r.size()] = '\0';
        *length = static_cast<int>(r.size());
        return static_cast<int>(DORC_OK);
    });
}

int upload(const char *name, void *handle, const char *data, int length)
{
    Args a;
    a.handle = handle;
    a.ints = {length};
    a.data = bytes(data, length);
    return onConnection(name, a, [handle, data, length](State &s, Connection &) {
        if (!data || length < 1)
            return DORC_ERR_INVALID_ARG;
        s.uploads[handle].append(data, static_cast<size_t>(length));
        return DORC_OK;
    });
}

// A LAN call: recorded with the full context, needs the library running.
int lanCall(const char *name, const Args &a)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    int result = DORC_OK;
    if (answered(s, name, a, result))
        return result;
    if (!s.cb.lan)
        return DORC_ERR_NOT_STARTED;
    return DORC_OK;
}

} // namespace

extern "C" {

int DORC_Init(const char *config, int max_connections, int option, int reconnect_interval_s,
              DORC_CONNECT_CB on_connect, DORC_LIVE_VIDEO_CB on_video, DORC_LIVE_AUDIO_CB on_audio,
              DORC_LIVE_ENCODE_CB on_encode, DORC_INITED_CB check_inited,
              DORC_DISK_FORMAT_CB on_disk_format, DORC_INITED_CB sdk_inited)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    Args a;
    a.ints = {max_connections, option, reconnect_interval_s};
    a.texts = {text(config)};
    int result = DORC_OK;
    if (recordCall(s, "DORC_Init", a, result))
        return result;
    if (s.inited || s.stopping)
        return DORC_ERR_ALREADY_INITED;
    if (max_connections < 1)
        return DORC_ERR_INVALID_ARG;
    s.maxConnections = max_connections;
    s.cb = Callbacks{on_connect, on_video, on_audio, on_encode, check_inited, on_disk_format, sdk_inited, nullptr};
    s.lanFlags = 0;
    s.connections.clear();
    s.inited = true;
    startWorker(s);
    return DORC_OK;
}

int DORC_Release(void)
{
    State &s = state();
    {
        std::lock_guard<std::mutex> lk(s.m);
        int result = DORC_OK;
        if (answered(s, "DORC_Release", Args(), result))
            return result;
        // Joining from a callback would wait for itself.
        if (std::this_thread::get_id() == s.workerId)
            return DORC_ERR_FAILED;
        s.inited = false;
        s.stopping = true;
    }
    stopWorker(s);
    std::lock_guard<std::mutex> lk(s.m);
    s.cb = Callbacks();
    s.lanFlags = 0;
    s.connections.clear();
    return DORC_OK;
}

int DORC_StartLanService(int flags, DORC_LAN_SRV_CB on_answer)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    Args a;
    a.ints = {flags};
    int result = DORC_OK;
    if (answered(s, "DORC_StartLanService", a, result))
        return result;
    if (!on_answer)
        return DORC_ERR_INVALID_ARG;
    s.cb.lan = on_answer;
    s.lanFlags = flags;
    return DORC_OK;
}

int DORC_LanSearchOnce(void)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    int result = DORC_OK;
    if (answered(s, "DORC_LanSearchOnce", Args(), result))
        return result;
    if (!s.cb.lan)
        return DORC_ERR_NOT_STARTED;
    DORC_LAN_SRV_CB cb = s.cb.lan;
    for (const LanAnswer &ans : s.lanAnswers) {
        if (!(s.lanFlags & ans.kind))
            continue;
        LanAnswer copy = ans;
        if (copy.context.size() > DORC_LAN_CONTEXT_SIZE)
            copy.context.resize(DORC_LAN_CONTEXT_SIZE);
        post(s, [cb, copy]() mutable {
            cb(static_cast<dor_lan_srv_e>(copy.kind), &copy.json[0], static_cast<int>(copy.json.size()),
               copy.context.empty() ? nullptr : &copy.context[0], static_cast<int>(copy.context.size()));
        });
    }
    return DORC_OK;
}

int DORC_LanSetNet(const char *body, int length, const void *context)
{
    Args a;
    a.ints = {length};
    a.texts = {bytes(body, length)};
    a.data = bytes(context, context ? DORC_LAN_CONTEXT_SIZE : 0);
    const int r = lanCall("DORC_LanSetNet", a);
    if (r != DORC_OK)
        return r;
    return (body && length > 0 && context) ? DORC_OK : DORC_ERR_INVALID_ARG;
}

int DORC_LanSetFactoryTestMode(int mode, const void *context)
{
    Args a;
    a.ints = {mode};
    a.data = bytes(context, context ? DORC_LAN_CONTEXT_SIZE : 0);
    const int r = lanCall("DORC_LanSetFactoryTestMode", a);
    if (r != DORC_OK)
        return r;
    return context ? DORC_OK : DORC_ERR_INVALID_ARG;
}

int DORC_Connect(int reserved1, int reserved2, const char *ip, int port, int kind, const char *user,
                 const char *password, int reserved3, int reserved4, void *user_data, int timeout_ms,
                 void **handle)
{
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    Args a;
    a.ints = {reserved1, reserved2, port, kind, reserved3, reserved4, timeout_ms};
    a.texts = {text(ip), text(user), text(password)};
    int result = DORC_OK;
    if (answered(s, "DORC_Connect", a, result))
        return result;
    if (!ip || !*ip || !handle || port < 0 || port > 65535)
        return DORC_ERR_INVALID_ARG;
    if (static_cast<int>(s.connections.size()) >= s.maxConnections)
        return DORC_ERR_CONN_LIMIT;
    const uintptr_t id = s.nextId++;
    Connection c;
    c.ip = ip;
    c.port = port;
    c.kind = kind;
    c.userData = user_data;
    s.connections[id] = c;
    *handle = toHandle(id);
    s.calls.back().handle = *handle;
    if (s.connectOutcome != 0 && s.cb.connect) {
        DORC_CONNECT_CB cb = s.cb.connect;
        void *h = *handle;
        int st = s.connectOutcome;
        post(s, [cb, h, st, user_data] { cb(h, st, user_data); });
    }
    return DORC_OK;
}

int DORC_Disconnect(void *handle)
{
    Args a;
    a.handle = handle;
    return onConnection("DORC_Disconnect", a, [handle](State &s, Connection &) {
        s.connections.erase(fromHandle(handle));
        return DORC_OK;
    });
}

int DORC_ResetConnectParam(void *handle, const char *user, const char *password)
{
    Args a;
    a.handle = handle;
    a.texts = {text(user), text(password)};
    return onConnection("DORC_ResetConnectParam", a, [user](State &, Connection &) {
        return user ? DORC_OK : DORC_ERR_INVALID_ARG;
    });
}

int DORC_SetMediaDataTimeout(void *handle, int timeout_ms) { return simple(__func__, handle, {timeout_ms}); }
int DORC_EnableMediaTransmit(void *handle, int video, int audio) { return simple(__func__, handle, {video, audio}); }
int DORC_RequestVideoIFrame(void *handle, int stream_index) { return simple(__func__, handle, {stream_index}); }
int DORC_StartTalk(void *handle) { return simple(__func__, handle); }
int DORC_StopTalk(void *handle) { return simple(__func__, handle); }
int DORC_SendTalkData(void *handle, const char *data, int length) { return withBody(__func__, handle, data, length); }

int DORC_RebootDevice(void *handle) { return simple(__func__, handle); }
int DORC_ResetDevice(void *handle, int mode) { return simple(__func__, handle, {mode}); }
int DORC_ClearCustomData(void *handle) { return simple(__func__, handle); }

int DORC_PtzControl(void *handle, int command, int speed, const char *body, int length, int reserved1,
                    int reserved2)
{
    Args a;
    a.handle = handle;
    a.ints = {command, speed, length, reserved1, reserved2};
    a.data = bytes(body, length);
    return onConnection(__func__, a, [body, length](State &, Connection &) {
        // A body is optional, but a length must describe it.
        return (body == nullptr) == (length == 0) && length >= 0 ? DORC_OK : DORC_ERR_INVALID_ARG;
    });
}

int DORC_SetDeviceTime(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }
int DORC_SetVideoEncoder(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }
int DORC_SetAudioEncoder(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }
int DORC_SetVideoOSD(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }
int DORC_SetQWT(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }
int DORC_SetLamp(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }
int DORC_SetVideoColor(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }
int DORC_SetDefaultUser(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }
int DORC_SetSystem(void *handle, const char *body, int length) { return withBody(__func__, handle, body, length); }

int DORC_GetStorageDiskInfo(void *handle, char *reply, int *length) { return query(__func__, handle, reply, length); }
int DORC_FactoryTestWifiSignal(void *handle, char *reply, int *length) { return query(__func__, handle, reply, length); }
int DORC_FactoryTest4GSignal(void *handle, char *reply, int *length) { return query(__func__, handle, reply, length); }

int DORC_FormatStorageDisk(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestMic(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestSpeaker(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestIRCut(void *handle, int mode) { return simple(__func__, handle, {mode}); }
int DORC_FactoryTestLamp(void *handle, int lamp_type) { return simple(__func__, handle, {lamp_type}); }
int DORC_FactoryTestAlarmIn(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestAlarmOut(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestMultiSensor(void *handle) { return simple(__func__, handle); }

int DORC_StartImportFile(void *handle, const void *header, int length)
{
    return withBody(__func__, handle, static_cast<const char *>(header), length);
}
int DORC_StartUploadFileData(void *handle) { return simple(__func__, handle); }
int DORC_UploadFileData(void *handle, const char *data, int length) { return upload(__func__, handle, data, length); }
int DORC_FinishUploadFileData(void *handle) { return simple(__func__, handle); }
int DORC_FinishImportFile(void *handle) { return simple(__func__, handle); }

int DORC_StartUpgrade(void *handle, const void *header, int length)
{
    return withBody(__func__, handle, static_cast<const char *>(header), length);
}
int DORC_StartUploadUpgradeData(void *handle) { return simple(__func__, handle); }
int DORC_UploadUpgradeData(void *handle, const char *data, int length) { return upload(__func__, handle, data, length); }
int DORC_FinishUploadUpgradeData(void *handle) { return simple(__func__, handle); }
int DORC_StartUpgradeProgram(void *handle) { return simple(__func__, handle); }

int DORC_GetUpgradeProgramProgress(void *handle, int *percent)
{
    Args a;
    a.handle = handle;
    return onConnection(__func__, a, [percent](State &s, Connection &) {
        if (!percent)
            return DORC_ERR_INVALID_ARG;
        if (s.upgradeProgress.empty()) {
            *percent = 100;
        } else {
            *percent = s.upgradeProgress.front();
            s.upgradeProgress.pop_front();
        }
        return DORC_OK;
    });
}

int DORC_FinishUpgrade(void *handle) { return simple(__func__, handle); }

} // extern "C"
