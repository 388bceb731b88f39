#pragma once
// A LAN device with only the two set-up operations, and the search record a
// search would have given it.
#include <string.h>

#include <string>

#include "LanDeviceAbstract.h"
#include "stub_device.h"

class TestLanDevice : public StubDevice<LanDeviceAbstract>
{
public:
    TestLanDevice() : StubDevice<LanDeviceAbstract>(1, 2) {}
};

inline KDevSrchUserData foundRecord(int source, const char *address, const std::string &context, int contextLength)
{
    KDevSrchUserData r;
    r.SearchSource = source;
    snprintf(r.Address, sizeof r.Address, "%s", address);
    snprintf(r.MAC, sizeof r.MAC, "%s", "02:00:00:00:00:0a");
    snprintf(r.SerialNo, sizeof r.SerialNo, "%s", "SN-0A");
    memcpy(r.SearchContext, context.data(), std::min(context.size(), sizeof r.SearchContext));
    r.SearchContextLen = contextLength;
    return r;
}
