// Search answers that reach the SDK from libdorc's LAN service, the
// raw-Ethernet search and the ONVIF client.
#include "KNetSdkImpl.h"

#include "Logger.h"

LOGGING_CATEGORY("kevrin")

// The station keeps no search cache: answers are noted in the debug log and
// dropped.
void KNetSdkImpl::handleDORCSerchCallback(dor_lan_srv_e kind, char *, int length, void *, int)
{
    LOG_DEBUG("(kntsdkipl) dc search answer, kind %d, %d bytes, not kept", int(kind), length);
}

void KNetSdkImpl::handleVUKCSearchCallback(char *, char *, unsigned length, unsigned char *)
{
    LOG_DEBUG("(kntsdkipl) vk search answer, %u bytes, not kept", length);
}

void KNetSdkImpl::handleOnvifSearchCallback(const OnvifDeviceInfo &info)
{
    LOG_DEBUG("(kntsdkipl) onvif search answer from %s, not kept", qUtf8Printable(info.ip));
}
