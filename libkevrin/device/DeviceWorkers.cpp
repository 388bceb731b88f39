// Short detached jobs of a device object.
#include "DeviceAbstract.h"

#include <thread>

#include "Logger.h"

LOGGING_CATEGORY("kevrin")

bool DeviceAbstract::runDetached(std::function<void(DeviceAbstract &)> body)
{
    // The job holds its own strong reference: the last handle may go away
    // while it runs, and the device must outlive the job.
    QSharedPointer<DeviceAbstract> self = sharedFromThis();
    if (!self) {
        LOG_ERROR("(dvastt) device is not shared, job not started");
        return false;
    }
    try {
        std::thread([self, body]() mutable {
            body(*self);
            self.reset();
        }).detach();
    } catch (const std::system_error &e) {
        LOG_ERROR("(dvastt) start job failed: %s", e.what());
        return false;
    }
    return true;
}

bool DeviceAbstract::startSyncTimeWorker()
{
    return runDetached([](DeviceAbstract &device) { device.syncDeviceTime(); });
}
