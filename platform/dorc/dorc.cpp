// The in-process second-protocol library. It keeps connections as records and
// runs every callback on its own thread; tests script it through the seam.
#include "dorc.h"
#include "dorc_state.h"

#include <atomic>
#include <cstring>
#include <vector>

using namespace dorc_internal;

namespace {

using dorc_seam::Call;

std::atomic<uint64_t> g_callIds{1};

std::string text(const char *p) { return p ? std::string(p) : std::string(); }

// Records are built before arguments are checked, so null and non-positive lengths must give an
// empty string here; a negative length cast to size_t would be huge.
std::string bytes(const void *p, int length)
{
    return (p && length > 0) ? std::string(static_cast<const char *>(p), static_cast<size_t>(length))
                             : std::string();
}

Call call(void *handle, std::vector<long long> ints = {}, std::vector<std::string> texts = {},
          std::string data = std::string())
{
    Call c;
    c.handle = handle;
    c.ints = std::move(ints);
    c.texts = std::move(texts);
    c.data = std::move(data);
    return c;
}

// Hands the call to the installed hooks; true when they answered it. `make`
// builds the call's record, so that nothing is copied when none are installed.
template <typename Make>
bool scripted(const char *name, Make make, int &result, uint64_t *id = nullptr)
{
    // Runs before the library's lock is taken and before its checks. A scripted result therefore
    // reaches the caller even when the library is not initialised or the handle is unknown, and it
    // replaces the call's own effect: a scripted DORC_Connect makes no connection and leaves
    // *handle unset.
    dorc_seam::Hooks *h = hooks();
    if (!h)
        return false;
    Call c = make();
    c.name = name;
    c.id = g_callIds.fetch_add(1);
    if (id)
        *id = c.id;
    return h->onCall(c, result);
}

// Needs the lock held, also while the result is used, as another thread could erase the entry. The
// handle of a closed connection gives nullptr, since ids count up and are not used again.
Connection *find(State &s, void *handle)
{
    auto it = s.connections.find(fromHandle(handle));
    return it == s.connections.end() ? nullptr : &it->second;
}

// A call on one connection: offered to the hooks, checked, then `done` runs
// under the lock and gives the result.
template <typename Make, typename Done>
int onConnection(const char *name, void *handle, Make make, Done done)
{
    int result = DORC_OK;
    if (scripted(name, make, result))
        return result;
    State &s = state();
    // Held while done runs, so the connection cannot go away under it; done and the hooks it calls
    // must therefore not enter the library again. Errors come in a fixed order: not initialised,
    // unknown handle, then whatever done finds.
    std::lock_guard<std::mutex> lk(s.m);
    if (!s.inited)
        return DORC_ERR_NOT_INITED;
    Connection *c = find(s, handle);
    if (!c)
        return DORC_ERR_INVALID_HANDLE;
    return done(s, *c);
}

// The numbers are recorded, not checked or acted on: DORC_ResetDevice with any mode gives DORC_OK
// on an open connection.
int simple(const char *name, void *handle, std::vector<long long> ints = {})
{
    return onConnection(
        name, handle, [&] { return call(handle, ints); }, [](State &, Connection &) { return DORC_OK; });
}

int withBody(const char *name, void *handle, const char *body, int length)
{
    // The length is recorded as given even when it is wrong: a null body with length 10 records 10
    // and no data, then gives DORC_ERR_INVALID_ARG.
    return onConnection(
        name, handle, [&] { return call(handle, {length}, {}, bytes(body, length)); },
        [body, length](State &, Connection &) { return (body && length > 0) ? DORC_OK : DORC_ERR_INVALID_ARG; });
}

// On entry *length is the size of the buffer, on return the length of the text without its
// terminator; it is written on success only. A null length is recorded as -1.
int query(const char *name, void *handle, char *reply, int *length)
{
    return onConnection(
        name, handle, [&] { return call(handle, {length ? *length : -1}); },
        [name, reply, length](State &, Connection &) {
            if (!reply || !length || *length < 1)
                return static_cast<int>(DORC_ERR_INVALID_ARG);
            std::string r = "{}";
            if (dorc_seam::Hooks *h = hooks())
                if (!h->reply(name, r))
                    r = "{}";
            // The terminator needs a byte too: "{}" fits a buffer of 3 and leaves 2 in *length,
            // while a buffer of 2 gives DORC_ERR_BUFFER_SMALL and stays untouched.
            if (r.size() >= static_cast<size_t>(*length))
                return static_cast<int>(DORC_ERR_BUFFER_SMALL);
            std::memcpy(reply, r.data(), r.size());
            reply[r.size()] = '\0';
            *length = static_cast<int>(r.size());
            return static_cast<int>(DORC_OK);
        });
}

// The bytes go to the camera; the library itself keeps none of them.
int upload(const char *name, void *handle, const char *data, int length)
{
    return onConnection(
        name, handle, [&] { return call(handle, {length}, {}, bytes(data, length)); },
        [handle, data, length](State &, Connection &) {
            if (!data || length < 1)
                return DORC_ERR_INVALID_ARG;
            // A scripted result returns before this point, so such a chunk appears in the call
            // record but not in the uploaded bytes.
            if (dorc_seam::Hooks *h = hooks())
                h->uploaded(handle, data, length);
            return DORC_OK;
        });
}

// The command connection, or the media connection of one stream slot.
bool validKind(int kind)
{
    // The range is half open: the last valid stream kind is DORC_CONNECT_STREAM_BASE +
    // DORC_CONNECT_STREAM_SLOTS - 1.
    return kind == DORC_CONNECT_COMMAND ||
           (kind >= DORC_CONNECT_STREAM_BASE && kind < DORC_CONNECT_STREAM_BASE + DORC_CONNECT_STREAM_SLOTS);
}

// A LAN call: needs the LAN service running.
template <typename Make>
int lanCall(const char *name, Make make)
{
    // Leaves the arguments to the caller, so a missing LAN service is reported before a bad
    // argument.
    int result = DORC_OK;
    if (scripted(name, make, result))
        return result;
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    if (!s.inited)
        return DORC_ERR_NOT_INITED;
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
    int result = DORC_OK;
    if (scripted("DORC_Init", [&] { return call(nullptr, {max_connections, option, reconnect_interval_s}, {text(config)}); },
                 result))
        return result;
    State &s = state();
    // A unique_lock, as the wait below must let go of it for the release to finish.
    std::unique_lock<std::mutex> lk(s.m);
    if (s.stopping) {
        // A release from a callback of this thread would wait for this call.
        if (std::this_thread::get_id() == s.workerId)
            return DORC_ERR_ALREADY_INITED;
        // A release under way finishes before the library starts again.
        s.released.wait(lk, [&s] { return !s.stopping; });
    }
    // Tested after the wait, because another thread waiting for the same release may have
    // initialised first.
    if (s.inited)
        return DORC_ERR_ALREADY_INITED;
    if (max_connections < 1)
        return DORC_ERR_INVALID_ARG;
    s.maxConnections = max_connections;
    // The last entry is the LAN callback; it starts empty, so each init needs its own
    // DORC_StartLanService before LAN calls work.
    s.cb = Callbacks{on_connect, on_video, on_audio, on_encode, check_inited, on_disk_format, sdk_inited, nullptr};
    s.lanFlags = 0;
    s.connections.clear();
    s.inited = true;
    startWorker(s);
    return DORC_OK;
}

int DORC_Release(void)
{
    int result = DORC_OK;
    if (scripted("DORC_Release", [] { return call(nullptr); }, result))
        return result;
    State &s = state();
    {
        std::lock_guard<std::mutex> lk(s.m);
        if (!s.inited)
            return DORC_ERR_NOT_INITED;
        // Joining from a callback would wait for itself.
        if (std::this_thread::get_id() == s.workerId)
            return DORC_ERR_FAILED;
        // First of two steps: from here on unscripted calls, a second release among them, get
        // DORC_ERR_NOT_INITED, while an init waits for the end.
        s.inited = false;
        s.stopping = true;
    }
    // Joined without the lock, since a callback still running may call the library and need it;
    // holding it would block both threads for good.
    joinWorker(s);
    // Everything is wiped in the same hold that ends the release, so that an
    // init waiting for it starts from a clean library and keeps its callbacks.
    std::lock_guard<std::mutex> lk(s.m);
    s.cb = Callbacks();
    s.lanFlags = 0;
    s.connections.clear();
    // Tasks still queued at this point are dropped without being run.
    s.queue.clear();
    s.workerId = std::thread::id();
    s.workerUp = false;
    s.stopping = false;
    s.idle.notify_all();
    s.released.notify_all();
    return DORC_OK;
}

int DORC_StartLanService(int flags, DORC_LAN_SRV_CB on_answer)
{
    int result = DORC_OK;
    if (scripted("DORC_StartLanService", [&] { return call(nullptr, {flags}); }, result))
        return result;
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    if (!s.inited)
        return DORC_ERR_NOT_INITED;
    if (!on_answer)
        return DORC_ERR_INVALID_ARG;
    // A second start replaces callback and flags; answers already queued keep the callback they
    // were posted with.
    s.cb.lan = on_answer;
    s.lanFlags = flags;
    return DORC_OK;
}

int DORC_LanSearchOnce(void)
{
    int result = DORC_OK;
    if (scripted("DORC_LanSearchOnce", [] { return call(nullptr); }, result))
        return result;
    // Without hooks no camera answers: the library speaks no network protocol.
    std::vector<dorc_seam::LanAnswer> answers;
    if (dorc_seam::Hooks *h = hooks())
        answers = h->lanAnswers();
    State &s = state();
    std::lock_guard<std::mutex> lk(s.m);
    if (!s.inited)
        return DORC_ERR_NOT_INITED;
    if (!s.cb.lan)
        return DORC_ERR_NOT_STARTED;
    DORC_LAN_SRV_CB cb = s.cb.lan;
    for (const dorc_seam::LanAnswer &ans : answers) {
        // Kinds are tested as bits: with flags 3 an answer of kind 2 passes (3 & 2 = 2) and one of
        // kind 4 is left out (3 & 4 = 0).
        if (!(s.lanFlags & ans.kind))
            continue;
        dorc_seam::LanAnswer copy = ans;
        if (copy.context.size() > DORC_LAN_CONTEXT_SIZE)
            copy.context.resize(DORC_LAN_CONTEXT_SIZE);
        // Queued rather than called here, where the lock is held: a callback that calls the
        // library would deadlock. The task owns the copy, so the pointers it passes are valid only
        // during the callback.
        post(s, [cb, copy]() mutable {
            cb(static_cast<dor_lan_srv_e>(copy.kind), &copy.json[0], static_cast<int>(copy.json.size()),
               copy.context.empty() ? nullptr : &copy.context[0], static_cast<int>(copy.context.size()));
        });
    }
    return DORC_OK;
}

int DORC_LanSetNet(const char *body, int length, const void *context)
{
    const int r = lanCall("DORC_LanSetNet", [&] {
        // The context has no length of its own, so a non-null one must point to
        // DORC_LAN_CONTEXT_SIZE readable bytes. The body is recorded among the texts, the context
        // as data.
        return call(nullptr, {length}, {bytes(body, length)}, bytes(context, context ? DORC_LAN_CONTEXT_SIZE : 0));
    });
    if (r != DORC_OK)
        return r;
    return (body && length > 0 && context) ? DORC_OK : DORC_ERR_INVALID_ARG;
}

int DORC_LanSetFactoryTestMode(int mode, const void *context)
{
    const int r = lanCall("DORC_LanSetFactoryTestMode",
                          [&] { return call(nullptr, {mode}, {}, bytes(context, context ? DORC_LAN_CONTEXT_SIZE : 0)); });
    if (r != DORC_OK)
        return r;
    return context ? DORC_OK : DORC_ERR_INVALID_ARG;
}

int DORC_Connect(int reserved1, int reserved2, const char *ip, int port, int kind, const char *user,
                 const char *password, int reserved3, int reserved4, void *user_data, int timeout_ms,
                 void **handle)
{
    (void)password; // used for the login only, never kept
    int result = DORC_OK;
    uint64_t callId = 0;
    if (scripted("DORC_Connect",
                 [&] {
                     return call(nullptr, {reserved1, reserved2, port, kind, reserved3, reserved4, timeout_ms},
                                 {text(ip), text(user)});
                 },
                 result, &callId))
        return result;
    dorc_seam::Hooks *h = hooks();
    const int outcome = h ? h->connectOutcome() : DOR_CONN_TIMEOUT;
    State &s = state();
    std::unique_lock<std::mutex> lk(s.m);
    if (!s.inited)
        return DORC_ERR_NOT_INITED;
    if (!ip || !*ip || !handle || port < 0 || port > 65535 || !validKind(kind))
        return DORC_ERR_INVALID_ARG;
    // Connections of every kind count, also those whose reported state was a failure, until they
    // are disconnected.
    if (static_cast<int>(s.connections.size()) >= s.maxConnections)
        return DORC_ERR_CONN_LIMIT;
    const uintptr_t id = s.nextId++;
    Connection c;
    c.ip = ip;
    c.port = port;
    c.kind = kind;
    c.userData = user_data;
    s.connections[id] = c;
    void *made = toHandle(id);
    *handle = made;
    // The handle is stored before the task is queued, so the caller's variable is set by the time
    // the callback runs. An outcome of 0 posts nothing, but the call still succeeds and the
    // connection exists.
    if (outcome != 0 && s.cb.connect) {
        DORC_CONNECT_CB cb = s.cb.connect;
        post(s, [cb, made, outcome, user_data] { cb(made, outcome, user_data); });
    }
    // Unlocked first, so the hook runs outside the lock; callId links the new handle to the record
    // made at the start of this call.
    lk.unlock();
    if (h)
        h->connected(callId, made);
    return DORC_OK;
}

int DORC_Disconnect(void *handle)
{
    return onConnection(
        "DORC_Disconnect", handle, [&] { return call(handle); },
        [handle](State &s, Connection &) {
            // The Connection reference is dead after this line. Callbacks already queued are not
            // withdrawn, so one for this handle can still arrive after the disconnect returned.
            s.connections.erase(fromHandle(handle));
            return DORC_OK;
        });
}

int DORC_ResetConnectParam(void *handle, const char *user, const char *password)
{
    (void)password; // used for the login only, never kept
    return onConnection(
        "DORC_ResetConnectParam", handle, [&] { return call(handle, {}, {text(user)}); },
        [user](State &, Connection &) { return user ? DORC_OK : DORC_ERR_INVALID_ARG; });
}

// __func__ is the exported name, and it is the key under which tests script and find the call; a
// renamed function needs its scripts renamed too.
int DORC_SetMediaDataTimeout(void *handle, int timeout_ms) { return simple(__func__, handle, {timeout_ms}); }
int DORC_EnableMediaTransmit(void *handle, int video, int audio) { return simple(__func__, handle, {video, audio}); }
int DORC_RequestVideoIFrame(void *handle, int stream_index) { return simple(__func__, handle, {stream_index}); }
int DORC_StartTalk(void *handle) { return simple(__func__, handle); }
int DORC_StopTalk(void *handle) { return simple(__func__, handle); }
// Does not ask for DORC_StartTalk first; data is accepted on any open connection.
int DORC_SendTalkData(void *handle, const char *data, int length) { return withBody(__func__, handle, data, length); }

int DORC_RebootDevice(void *handle) { return simple(__func__, handle); }
int DORC_ResetDevice(void *handle, int mode) { return simple(__func__, handle, {mode}); }
int DORC_ClearCustomData(void *handle) { return simple(__func__, handle); }

int DORC_PtzControl(void *handle, int command, int speed, const char *body, int length, int reserved1,
                    int reserved2)
{
    // Valid pairs are (nullptr, 0) and a body with a positive length; a body with length 0, no
    // body with length 2, and negative lengths are refused. Command and speed are only recorded.
    return onConnection(
        __func__, handle,
        [&] { return call(handle, {command, speed, length, reserved1, reserved2}, {}, bytes(body, length)); },
        [body, length](State &, Connection &) {
            // A body is optional, but a length must describe it.
            return (body == nullptr) == (length == 0) && length >= 0 ? DORC_OK : DORC_ERR_INVALID_ARG;
        });
}

// The bodies of this group are not parsed or applied: text that is not JSON is accepted as long as
// it is not empty.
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

// Returns at once and starts nothing, so no progress callback follows from it.
int DORC_FormatStorageDisk(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestMic(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestSpeaker(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestIRCut(void *handle, int mode) { return simple(__func__, handle, {mode}); }
int DORC_FactoryTestLamp(void *handle, int lamp_type) { return simple(__func__, handle, {lamp_type}); }
int DORC_FactoryTestAlarmIn(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestAlarmOut(void *handle) { return simple(__func__, handle); }
int DORC_FactoryTestMultiSensor(void *handle) { return simple(__func__, handle); }

// The steps of an import are independent here: no step checks that the one before was made or how
// many bytes came in total.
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
    return onConnection(
        __func__, handle, [&] { return call(handle); },
        [percent](State &, Connection &) {
            if (!percent)
                return DORC_ERR_INVALID_ARG;
            // Each unscripted call takes one queued value: after pushes of 10 and 50 the answers
            // are 10, 50 and from then on 100. No upload or start is needed for them.
            int p = 100;
            dorc_seam::Hooks *h = hooks();
            *percent = (h && h->upgradeProgress(p)) ? p : 100;
            return DORC_OK;
        });
}

// Leaves the connection open; the handle stays valid until DORC_Disconnect or DORC_Release.
int DORC_FinishUpgrade(void *handle) { return simple(__func__, handle); }

} // extern "C"
