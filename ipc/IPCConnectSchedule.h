#pragma once
// The search worker's connect attempts for cameras of a command protocol
// other than 0: one attempt per camera and period, from one schedule of the
// thread that made it.
#include <QString>

#include "IPCSchedule.h"

class IPCConnectSchedule : public IPCSchedule<QString>
{
public:
    using Attempt = std::function<void(const Device &)>;

    explicit IPCConnectSchedule(Attempt attempt);

    // The camera's attempts begin one period from now.
    void add(const QString &serial, const Device &device, int periodMs)
    {
        IPCSchedule::add(serial, device, periodMs, periodMs);
    }
};
