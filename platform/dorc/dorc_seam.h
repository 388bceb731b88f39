#pragma once
// The library's one door for its test-only control part (control/, a static
// library that only tests link): hooks that part installs, and the library's
// callback thread and connections offered back to it. With no hooks installed
// the library records nothing and keeps no data of any call.
#include "dorc.h"

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace dorc_seam {

// One call as the library received it. Passwords given as arguments are
// never part of it.
struct Call
{
    uint64_t id = 0;                // unique per call
    std::string name;               // "DORC_SetLamp"
    void *handle = nullptr;         // first argument of per-camera calls
    std::vector<long long> ints;    // integer arguments in order (lengths included)
    std::vector<std::string> texts; // text arguments in order (ip, user)
    std::string data;               // body, header, chunk or context bytes
};

struct LanAnswer
{
    int kind = 0;
    std::string json;
    std::string context;
};

// The callbacks given to DORC_Init and DORC_StartLanService.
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

// Called by the library on the caller's thread; never while the library
// waits for its callback thread.
class Hooks
{
public:
    virtual ~Hooks() = default;
    // Every call, before the library acts on it; true answers it with result.
    virtual bool onCall(const Call &call, int &result) = 0;
    // The connection that the call made.
    virtual void connected(uint64_t callId, void *handle) = 0;
    // Reply of a query; false gives "{}".
    virtual bool reply(const std::string &function, std::string &text) = 0;
    // State reported after a started DORC_Connect; 0 reports nothing.
    virtual int connectOutcome() = 0;
    // Next value of DORC_GetUpgradeProgramProgress; false gives 100.
    virtual bool upgradeProgress(int &percent) = 0;
    // Answers of one DORC_LanSearchOnce, of every kind.
    virtual std::vector<LanAnswer> lanAnswers() = 0;
    // Bytes accepted by DORC_UploadFileData and DORC_UploadUpgradeData.
    virtual void uploaded(void *handle, const char *data, int length) = 0;
};

// The library's side, for the control part.
struct Library
{
    // Queues the task that `make` builds from the registered callbacks on the
    // callback thread; false when the library is not initialised or the task
    // is empty (the callback was not given).
    bool (*inject)(const std::function<std::function<void()>(const Callbacks &)> &make);
    void *(*userDataOf)(void *handle);
    int (*openConnections)();
    bool (*isInited)();
    // Blocks until no callback is queued or running.
    void (*waitIdle)();
    // The callback thread (default id when it does not run).
    std::thread::id (*callbackThread)();
};

// Installs the hooks for the rest of the process (the first installation
// wins) and gives the library's side.
DORC_API const Library *install(Hooks *hooks);

} // namespace dorc_seam
