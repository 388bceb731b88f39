// What the import and the upgrade share: the questions asked of the device
// in every pass, the chunk size and the pauses and bounds.
#include "PackageTransfer.h"

#include <mutex>

#include "DeviceAbstract.h"
#include "KNetSdkImpl.h"
#include "Logger.h"

LOGGING_CATEGORY("kevrin")

namespace {

std::mutex timingsLock;
TransferTimings currentTimings;

} // namespace

PackageTransfer::PackageTransfer(DeviceAbstract &device, const TransferProtocol &protocol, const TransferCalls &calls)
    : device(device), protocol(protocol), calls(calls)
{
}

TransferTimings PackageTransfer::timings()
{
    std::lock_guard<std::mutex> g(timingsLock);
    return currentTimings;
}

void PackageTransfer::setTimings(const TransferTimings &timings)
{
    std::lock_guard<std::mutex> g(timingsLock);
    currentTimings = timings;
}

bool PackageTransfer::sdkRunning() const
{
    if (KNetSdkImpl::Instance()->isInited())
        return true;
    LOG_WARNING("%s sdk not inited", protocol.tag);
    return false;
}

// Older cameras take smaller chunks.
int PackageTransfer::chunkSize() const
{
    return device.getSoftwareVersion() < QLatin1String("01.06.57") ? 4096 : 32768;
}

bool PackageTransfer::cancelled(KDevStatus running) const { return device.getDevStatus() != running; }

bool PackageTransfer::connected() const { return device.getConnectStatus() == KCS_CONNECTED; }

bool PackageTransfer::needsUpgradeHeartbeat() const
{
    return calls.setHeartbeat && !device.isVersionAtLeastV011255();
}

// Cameras before 01.06.28 do not leave a failed upgrade by themselves.
void PackageTransfer::rebootIfOld(void *handle)
{
    if (device.getSoftwareVersion() < QLatin1String("01.06.28") && connected())
        calls.reboot(handle);
}
