// Any datagram or reply goes through the reader and every parser without harm.
#include "OnvifQuery.h"

#include <cstddef>
#include <cstdint>

// The parsers run only on bytes that setData accepted. No parsed value is checked, so a crash or a
// sanitizer report is the signal of failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    OnvifQuery q;
    const QByteArray data(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    if (!q.setData(data, QString()))
        return 0;
    OnvifDeviceInfo info;
    q.parseProbeMatch(info, QStringLiteral("10.0.0.2"));
    // An empty sender takes the other way of choosing an address: the first entry instead of the
    // sender's.
    q.parseProbeMatch(info, QString());
    q.parseDeviceInformation(info);
    q.parseCapabilities();
    q.parseServices();
    q.parseProfiles();
    q.parsePresets();
    q.parseVideoSources();
    OnvifImageSetting setting;
    q.parseImagingOptions(setting);
    q.parseImagingSettings(setting);
    q.parseStreamUri();
    q.parseSubscriptionAddress();
    q.parsePullMessages();
    q.getValueBetween(QStringLiteral("Name"));
    q.getValueByName(QStringLiteral("Name"));
    q.getValueByTag(QStringLiteral("Name"));
    return 0;
}
