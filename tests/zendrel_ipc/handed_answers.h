#pragma once
// Test cameras that answer no search, and their search answers handed to the
// station by the test, as the SDK reports them: the station hears of each
// serial number at the moment and in the order the test needs.
#include "IPCSearchWorker.h"
#include "KNetSdk.h"
#include "KText.h"
#include "camera.h"
#include "sdk_started.h"
#include "zd_tick.h"

#include <memory>

namespace ipctest {

inline std::unique_ptr<Camera> unannouncedCamera(const char *address, const char *serial, const char *password,
                                                 std::vector<std::string> extra = {})
{
    CameraSetup s;
    s.address = address;
    s.serial = serial;
    s.password = password;
    s.announceMs = 0;
    s.extra = std::move(extra);
    return std::make_unique<Camera>(s);
}

// The search answer of a camera at the address, stamped now.
inline KDevSrchUserData answerOf(const char *serial, const char *address)
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, serial);
    kSetText(r.Address, address);
    r.Port = 9101;
    r.NetProtocolSet = 0x80;
    r.CmdProto = KPROTO_VUKC;
    r.VUKPVersion = 0x20002;
    r.SearchTick = zd_tick_ms();
    return r;
}

// True once the device SDK has started and the search worker takes answers,
// within ms: a call queued to the worker runs after its start.
inline bool waitAnswersTaken(int ms = 30000)
{
    if (!waitSdkStarted(ms))
        return false;
    auto passed = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(IPCSearchWorker::Instance(), [passed] { passed->store(true); }, Qt::QueuedConnection);
    return waitUntil([&] { return passed->load(); }, ms);
}

inline void handAnswer(const char *serial, const char *address)
{
    emit KNetSdk::Instance()->sig_deviceSrched(answerOf(serial, address));
}

} // namespace ipctest
