#pragma once
// Test control of the in-process second-protocol library: script what any call
// answers, read back the calls made with their arguments, push any callback
// through the library's own thread and read the bytes that were uploaded.
// The library speaks no network protocol; without scripts it finds no cameras,
// answers 100 to every well-formed call and reports a connect time-out.
#include "dorc.h"

#include <string>
#include <thread>
#include <vector>

namespace dorc_control {

// One call of a DORC_ function as the library received it.
struct Call
{
    std::string name;               // "DORC_SetLamp"
    void *handle = nullptr;         // first argument of per-camera calls
    std::vector<long long> ints;    // integer arguments in order (lengths included)
    std::vector<std::string> texts; // text arguments in order (ip, user, password)
    std::string data;               // body, header, chunk or context bytes
};

// Forgets every script, record and upload; connections and the thread stay.
DORC_API void reset();

// Result of a call by name: a one-shot queue answered first, then the
// standing result. Without either the call behaves normally.
DORC_API void setResult(const std::string &function, int result);
DORC_API void pushResult(const std::string &function, int result);
DORC_API void clearResult(const std::string &function);

// Reply text of a query ("DORC_GetStorageDiskInfo", ...); default "{}".
DORC_API void setReply(const std::string &function, const std::string &text);
// State reported after a started DORC_Connect; 0 reports nothing.
DORC_API void setConnectOutcome(int state);
// Values DORC_GetUpgradeProgramProgress reports in turn; 100 when none are left.
DORC_API void pushUpgradeProgress(int percent);
// An answer every DORC_LanSearchOnce reports when its kind was asked for.
DORC_API void addLanAnswer(int kind, const std::string &json, const std::string &context);

DORC_API std::vector<Call> calls();
DORC_API std::vector<Call> calls(const std::string &function);
DORC_API void clearCalls();
// Bytes sent through DORC_UploadFileData and DORC_UploadUpgradeData on a handle.
DORC_API std::string uploaded(void *handle);

// User data given to DORC_Connect for a handle (nullptr when unknown).
DORC_API void *userDataOf(void *handle);
DORC_API int openConnections();
DORC_API bool isInited();

// Callbacks pushed through the library's thread; false when not initialised
// or the callback was not given. Frame bytes are held until it returned.
// Contexts are passed as given, longer than the library's own ones if asked.
DORC_API bool injectConnectState(void *handle, int state, void *userData);
DORC_API bool injectVideoFrame(void *handle, const dor_video_frame_s &frame, const std::string &bytes,
                               void *userData);
DORC_API bool injectAudioFrame(void *handle, const dor_audio_frame_s &frame, const std::string &bytes,
                               void *userData);
DORC_API bool injectEncode(void *handle, const std::string &json, void *userData);
DORC_API bool injectDiskFormat(void *handle, int progress, void *userData);
DORC_API bool injectLanAnswer(int kind, const std::string &json, const std::string &context);
// Runs the 1st (false) or 2nd (true) initialised query on the library's
// thread and returns its answer; -1 when it cannot run.
DORC_API int injectInitedQuery(bool second);

// Blocks until no callback is queued or running.
DORC_API void waitIdle();
// Identity of the thread the callbacks run on (default id when not running).
DORC_API std::thread::id callbackThread();

} // namespace dorc_control
