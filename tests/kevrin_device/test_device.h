#pragma once
// A device object with every driver operation answering "unsupported", so the
// shared behaviour of the base can be driven directly.
#include <atomic>

#include "stub_device.h"

class TestDevice : public StubDevice<DeviceAbstract>
{
public:
    using StubDevice<DeviceAbstract>::StubDevice;

    // Direct access to the guarded state, as a driver has it.
    void setStatusAndHandle(KChannelStatus status, void *handle)
    {
        DeviceLock g(mutex);
        connectStatus = status;
        connectHandle = handle;
    }
    void setSlotHandle(int index, void *handle)
    {
        DeviceLock g(mutex);
        streamSlots[index].handle = handle;
    }
    int streamsPerChannelValue() const { return streamsPerChannel; }
    void storeFormatProgress(const KFormatProgressCallback &f)
    {
        DeviceLock g(mutex);
        formatProgress = f;
    }

    std::atomic<int> syncCalls{0};

    KRetError syncDeviceTime() override
    {
        ++syncCalls;
        return KRET_OK;
    }
    KRetError lanSetNetwork(const char *, const KNetPara &) override { return KRET_UNSUPPORTED; }
    KRetError lanSetFactoryTestMode(int) override { return KRET_UNSUPPORTED; }
};
