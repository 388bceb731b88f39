/*
 * Builds a table of library functions for the SDK object in which the fakes store their arguments
 * and return scripted results. All of them share one record. A test calls install() first, then
 * changes results in record(), runs the SDK object, and compares the order of calls from
 * takeCalls() or fires a stored callback itself.
 */
#pragma once
// Libraries for the SDK object that record every call in order, keep the
// callbacks they were given and answer what the test scripts.
#include <mutex>
#include <string>
#include <vector>

#include "KNetSdkImpl.h"

namespace fakelib {

// The mutex is taken only around the call list. Results should be set before the code that reads
// them runs.
struct Record {
    std::mutex m;
    std::vector<std::string> calls;
    // Results by call name; a call not named answers success.
    int vukcInit = 100, dorcInit = 100, lanService = 100, lanSearch = 100, sadpSearch = 100;
    bool monitorInit = true;
    bool rawCapture = true;
    // What the calls were given.
    vukc_param_s vukc{};
    // -1 means no mask was passed yet, which sets it apart from a mask of 0.
    int monitorMask = -1;
    vukc_sadp_search_cb search = nullptr;
    vukc_sadp_log_cb log = nullptr;
    std::string dorcText;
    std::vector<int> dorcInts;
    DORC_CONNECT_CB onConnect = nullptr;
    DORC_LIVE_VIDEO_CB onVideo = nullptr;
    DORC_LIVE_AUDIO_CB onAudio = nullptr;
    DORC_LIVE_ENCODE_CB onEncode = nullptr;
    DORC_INITED_CB checkInited = nullptr;
    DORC_DISK_FORMAT_CB onDiskFormat = nullptr;
    DORC_INITED_CB sdkInited = nullptr;
    int lanFlags = -1;
    DORC_LAN_SRV_CB onLan = nullptr;
};

// A local static in an inline function is one object for the whole program, even when several test
// files include this header.
inline Record &record()
{
    static Record r;
    return r;
}

inline void note(const char *call)
{
    std::lock_guard<std::mutex> g(record().m);
    record().calls.push_back(call);
}

// Swapping empties the log, so the next check sees only calls made after this one.
inline std::vector<std::string> takeCalls()
{
    std::lock_guard<std::mutex> g(record().m);
    std::vector<std::string> c;
    c.swap(record().calls);
    return c;
}

inline KNetSdkImpl::Libraries libraries()
{
    // The lambdas capture nothing and reach their state through record().
    KNetSdkImpl::Libraries l;
    l.vukcInit = [](vukc_param_s *p) {
        note("vukc_init");
        // Copied by value, since the caller's struct may be gone when the test looks at it.
        record().vukc = *p;
        return record().vukcInit;
    };
    l.vukcRelease = [] { note("vukc_release"); };
    // Version and raw capture queries leave no entry in the log, so they do not disturb
    // comparisons of call order.
    l.vukcVersion = [] { return 0x20002; };
    l.monitorInit = [](int mask, vukc_sadp_search_cb search, vukc_sadp_log_cb log) {
        note("monitor_init");
        record().monitorMask = mask;
        record().search = search;
        record().log = log;
        return record().monitorInit;
    };
    l.monitorStop = [] { note("monitor_stop"); };
    l.dorcInit = [](const char *text, int maxConnections, int option, int reconnect, DORC_CONNECT_CB c,
                    DORC_LIVE_VIDEO_CB v, DORC_LIVE_AUDIO_CB a, DORC_LIVE_ENCODE_CB e, DORC_INITED_CB ci,
                    DORC_DISK_FORMAT_CB f, DORC_INITED_CB si) {
        note("DORC_Init");
        Record &r = record();
        // A std::string must not be built from a null pointer; the marker also keeps null distinct
        // from empty text.
        r.dorcText = text ? text : "(null)";
        r.dorcInts = {maxConnections, option, reconnect};
        r.onConnect = c;
        r.onVideo = v;
        r.onAudio = a;
        r.onEncode = e;
        r.checkInited = ci;
        r.onDiskFormat = f;
        r.sdkInited = si;
        return r.dorcInit;
    };
    l.dorcRelease = [] {
        note("DORC_Release");
        return 100;
    };
    l.dorcStartLanService = [](int flags, DORC_LAN_SRV_CB cb) {
        note("DORC_StartLanService");
        record().lanFlags = flags;
        record().onLan = cb;
        return record().lanService;
    };
    l.dorcLanSearchOnce = [] {
        note("DORC_LanSearchOnce");
        return record().lanSearch;
    };
    l.sadpSearch = [] {
        note("vukc_sadp_search");
        return record().sadpSearch;
    };
    l.onvifSearch = [] { note("onvif_search"); };
    l.rawCapture = [](QString *why) {
        // The reason is written only on a refusal, and only if the caller gave somewhere to put
        // it.
        if (!record().rawCapture && why)
            *why = QStringLiteral("scripted refusal");
        return record().rawCapture;
    };
    return l;
}

// Installs the recording libraries with every call answering success.
inline void install()
{
    Record &r = record();
    r.vukcInit = r.dorcInit = r.lanService = r.lanSearch = r.sadpSearch = 100;
    r.monitorInit = true;
    r.rawCapture = true;
    // Drops calls logged by an earlier test. Stored arguments and callbacks keep their last values
    // until the next call replaces them.
    takeCalls();
    KNetSdkImpl::setLibraries(libraries());
}

// The station's own arguments: null, 128, 1, reconnect 30 s, 10000 ms, sync, 1, 3, mask.
inline KRetError stationInit(int searchMask = 5, int maxConnections = 128)
{
    return KNetSdkImpl::Instance()->init(nullptr, maxConnections, 1, 30, 10000, 1, 1, 3, searchMask);
}

} // namespace fakelib
