#pragma once
// Base of the LAN camera drivers: sets a camera's network and factory test
// mode over the search channel it was found on, before anyone logs in - the
// raw-Ethernet search library for cameras it found, the second protocol's LAN
// service for the others.
#include "DeviceAbstract.h"

class LanDeviceAbstract : public DeviceAbstract
{
public:
    LanDeviceAbstract(int channelCount, int streamCount);
    ~LanDeviceAbstract() override;

    KRetError lanSetNetwork(const char *nvrMac, const KNetPara &para) override;
    KRetError lanSetFactoryTestMode(int mode) override;

    // Size of the search context handed back to the search libraries.
    enum : int { LanContextSize = 128 };

private:
    // What the set-up calls need of the search record, read under the mutex.
    struct LanTarget {
        unsigned char context[LanContextSize] = {};
        int source = 0;
        QByteArray mac;
        QByteArray address;
    };
    LanTarget lanTarget() const;
};
