#pragma once
// Package import and firmware upgrade as both camera drivers run them: the
// held package or the caller's image sent in chunks, the burn followed to its
// end, every step reported to the caller's progress function on the caller's
// thread. A driver binds the camera-side calls to its protocol library; the
// order of the steps, their bounds and the progress rules are shared.
//
// A caller cancels a running flow by setting the device status to another
// value (KNetDevice::setDevStatus); the flow then ends with 1 and never
// starts a burn.
#include <functional>
#include <memory>

#include <QByteArray>

#include "KCallbacks.h"
#include "KTypes.h"

class DeviceAbstract;
struct HeldPackage;

// The camera-side calls of the flows, each answering the library's code
// (100: accepted). The first argument is the camera's connection handle.
struct TransferCalls
{
    std::function<int(void *, const QByteArray &header)> start;
    std::function<int(void *)> startTransfer;
    std::function<int(void *, const char *data, int length)> sendChunk;
    std::function<int(void *)> stopTransfer;
    // Ends the import or the upgrade on the camera, also after a failure.
    std::function<int(void *)> stop;
    std::function<int(void *)> burn;
    std::function<int(void *, unsigned &percent)> burnProgress;
    std::function<int(void *)> reboot;
    // Heartbeat of cameras older than V01.12.55 around an upgrade; empty
    // where the protocol has none.
    std::function<int(void *, unsigned intervalSec, unsigned missedCount)> setHeartbeat;
};

// What else differs between the protocols.
struct TransferProtocol
{
    const char *tag;               // log tag, "(vkdvipl)"
    int retryAnswer;               // a chunk answer meaning "not taken yet, send it again"
    bool clearUpgradingMark;       // the upgrade clears the camera's upgrading mark at its end
    bool handleInRequestRefusal;   // the refused upgrade request names the handle
    bool logUpgradeRequest;        // "ready to request upgrade ..." before the request
    const char *upgradeHandleNull; // error when there is no connection handle
    const char *upgradeExited;     // last line; %1 address, %2 handle
};

// Pauses and bounds of the flows; the defaults are the station's.
struct TransferTimings
{
    int startPauseMs = 500;          // after the camera started a data transfer
    int importReportMs = 100;        // least time between two upload reports
    int upgradeReportMs = 1000;
    int burnPollMs = 1000;
    int burnDeadlineMs = 600 * 1000; // the whole burn, from its start
    int burnMissesMax = 20;          // polls in a row without a usable answer
    // A chunk the camera could not take yet ("buffer full") is sent again
    // until 10 s after its first refusal; the pause between two attempts
    // grows from 10 ms to 200 ms.
    int chunkRetryWindowMs = 10000;
    int chunkRetryPauseMs = 10;
    int chunkRetryPauseMaxMs = 200;
};

class PackageTransfer
{
public:
    PackageTransfer(DeviceAbstract &device, const TransferProtocol &protocol, const TransferCalls &calls);

    // The configuration (custom false) or custom package that passed its
    // check: 0 imported, 1 failed (also with no checked package), 3 without
    // a connection handle, 13 before SDK initialisation.
    KRetError importPackage(bool custom, const KImportProgressCallback &progress);
    // The same with a package taken earlier (null: none was checked).
    KRetError importPackage(bool custom, const std::shared_ptr<const HeldPackage> &package,
                            const KImportProgressCallback &progress);
    // A checked firmware image: 0 burnt, 1 failed, 2 not a checked image of
    // its declared length, 3 without a connection handle, 11 when the camera
    // refused the heartbeat change, 13 before SDK initialisation.
    KRetError upgrade(const QByteArray &image, const KUpgradeProgressCallback &progress);

    static TransferTimings timings();
    static void setTimings(const TransferTimings &timings);

private:
    bool sdkRunning() const;
    int chunkSize() const;
    bool cancelled(KDevStatus running) const;
    bool connected() const;
    // Cameras older than V01.12.55 get the upgrade heartbeat.
    bool needsUpgradeHeartbeat() const;
    void rebootIfOld(void *handle);

    DeviceAbstract &device;
    const TransferProtocol &protocol;
    const TransferCalls &calls;
};
