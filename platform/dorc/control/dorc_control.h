#pragma once
// Test-only control of the in-process second-protocol library (a static
// library that only tests link; the library the program loads has none of
// it): script what any call answers, read back the calls made with their
// arguments, push any callback through the library's own thread and read the
// bytes that were uploaded. Without scripts the library finds no cameras,
// answers 100 to every well-formed call and reports a connect time-out.
//
// What is kept is bounded (the newest kCallsKept calls, kCallDataKept bytes
// of each call's data, kUploadKept uploaded bytes in all), and passwords are
// never kept: the library does not hand them over, and a "Password" value in
// a body is masked.
#include "dorc.h"
#include "dorc_seam.h"

#include <cstddef>
#include <string>
#include <thread>
#include <vector>

namespace dorc_control {

// One call of a DORC_ function as the library received it.
using Call = dorc_seam::Call;

constexpr size_t kCallsKept = 4096;
constexpr size_t kCallDataKept = 64 * 1024;
constexpr size_t kUploadKept = 32 * 1024 * 1024;

// Forgets every script, record and upload; connections and the thread stay.
void reset();

// Result of a call by name: a one-shot queue answered first, then the
// standing result. Without either the call behaves normally.
void setResult(const std::string &function, int result);
void pushResult(const std::string &function, int result);
void clearResult(const std::string &function);

// Reply text of a query ("DORC_GetStorageDiskInfo", ...); default "{}".
void setReply(const std::string &function, const std::string &text);
// State reported after a started DORC_Connect; 0 reports nothing.
void setConnectOutcome(int state);
// Values DORC_GetUpgradeProgramProgress reports in turn; 100 when none are left.
void pushUpgradeProgress(int percent);
// An answer every DORC_LanSearchOnce reports when its kind was asked for.
void addLanAnswer(int kind, const std::string &json, const std::string &context);

std::vector<Call> calls();
std::vector<Call> calls(const std::string &function);
void clearCalls();
// Bytes sent through DORC_UploadFileData and DORC_UploadUpgradeData on a
// handle, as far as they were kept; uploadedBytes counts all of them.
std::string uploaded(void *handle);
long long uploadedBytes(void *handle);

// User data given to DORC_Connect for a handle (nullptr when unknown).
void *userDataOf(void *handle);
int openConnections();
bool isInited();

// Callbacks pushed through the library's thread; false when not initialised
// or the callback was not given. Frame bytes are held until it returned.
// Contexts are passed as given, longer than the library's own ones if asked.
bool injectConnectState(void *handle, int state, void *userData);
bool injectVideoFrame(void *handle, const dor_video_frame_s &frame, const std::string &bytes, void *userData);
bool injectAudioFrame(void *handle, const dor_audio_frame_s &frame, const std::string &bytes, void *userData);
bool injectEncode(void *handle, const std::string &json, void *userData);
bool injectDiskFormat(void *handle, int progress, void *userData);
bool injectLanAnswer(int kind, const std::string &json, const std::string &context);
// Runs the 1st (false) or 2nd (true) initialised query on the library's
// thread and returns its answer; -1 when it cannot run.
int injectInitedQuery(bool second);

// Blocks until no callback is queued or running.
void waitIdle();
// Identity of the thread the callbacks run on (default id when not running).
std::thread::id callbackThread();

} // namespace dorc_control
