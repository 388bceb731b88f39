#pragma once
// Waiting for the station's SDK thread to have started the device SDK.
#include "NetSDKWorker.h"
#include "ipc_test_support.h"

#include <QMetaObject>
#include <atomic>
#include <memory>

namespace ipctest {

// True once the SDK thread's start has run (the device SDK, then the media
// library), within ms. The SDK starts the second protocol's library before it
// is ready itself, so that library's state tells too early; a call queued to
// the worker runs only after the start.
inline bool waitSdkStarted(int ms = 10000)
{
    auto passed = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(NetSDKWorker::Instance(), [passed] { passed->store(true); }, Qt::QueuedConnection);
    return waitUntil([&] { return passed->load(); }, ms);
}

} // namespace ipctest
