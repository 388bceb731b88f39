/*
 * Splits each batch of due cameras into single attempts.
 */
#include "IPCConnectSchedule.h"

// An empty attempt would throw at the first due camera.
IPCConnectSchedule::IPCConnectSchedule(Attempt attempt)
    : IPCSchedule([attempt = std::move(attempt)](QList<Device> due) {
          for (const Device &device : qAsConst(due))
              attempt(device);
      })
{
}
