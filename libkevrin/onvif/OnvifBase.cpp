/*
 * Asks a camera for its capabilities, services, device information, media profiles and stream
 * address, one SOAP exchange per method. exchangeWith sends the body and fills the local query,
 * which is read only when the answer is both checked and parsed; most results go into the device's
 * fields. getServices or getCapabilities stores the media address, so one of them comes before
 * getProfiles and getStreamUri, which send nothing without it.
 */
#include "OnvifBase.h"
#include "OnvifDevice.h"
#include "OnvifExchange.h"
#include "OnvifNamespaces.h"
#include "OnvifQuery.h"
#include "OnvifSoap.h"

namespace {
constexpr int kTimeout = 1500;
// Listing the profiles may take three times as long as the other exchanges here.
constexpr int kProfilesTimeout = 4500;
} // namespace

OnvifBase::OnvifBase(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
{
}

bool OnvifBase::getCapabilities()
{
    OnvifQuery query;
    // The template goes out as it stands, without the security header that the other requests
    // carry.
    const OnvifAnswer answer = exchangeWith(device, device->onvifAddr,
                                            readTemplateFile(QStringLiteral(":/onvifsend/GetCapabilities.xml")),
                                            kTimeout, QStringLiteral("获取能力文件"), query, onvifns::kSchema);
    if (answer.checked && answer.parsed) {
        // Only the media and PTZ addresses are taken here; the imaging and events addresses keep
        // what getServices stored.
        const OnvifServiceAddrs addrs = query.parseCapabilities();
        device->mediaAddr = addrs.mediaAddr;
        device->ptzAddr = addrs.ptzAddr;
    }
    return answer.checked;
}

bool OnvifBase::getDeviceInfo(OnvifDeviceInfo& deviceInfo)
{
    OnvifQuery query;
    const QByteArray body =
        buildSoapEnvelope(device->getHeader(), QStringLiteral("GetDeviceInformation"), true).toUtf8();
    const OnvifAnswer answer =
        exchangeWith(device, device->onvifAddr, body, kTimeout, QStringLiteral("获取设备信息"), query, onvifns::kDevice);
    if (answer.checked && answer.parsed)
        query.parseDeviceInformation(deviceInfo);
    // True means the exchange passed its check; an answer that could not be parsed still gives
    // true and leaves deviceInfo untouched.
    return answer.checked;
}

bool OnvifBase::getServices()
{
    OnvifQuery query;
    const OnvifAnswer answer =
        exchangeWith(device, device->onvifAddr, onvifTemplate(QStringLiteral("GetServices"), device->getHeader()),
                     kTimeout, QStringLiteral("获取服务文件"), query, onvifns::kDevice);
    if (answer.checked && answer.parsed) {
        const OnvifServiceAddrs addrs = query.parseServices();
        device->mediaAddr = addrs.mediaAddr;
        device->ptzAddr = addrs.ptzAddr;
        device->imagingAddr = addrs.imagingAddr;
        device->eventsAddr = addrs.eventsAddr;
    }
    return answer.checked;
}

QList<OnvifProfileInfo> OnvifBase::getProfiles()
{
    QList<OnvifProfileInfo> profiles;
    if (device->mediaAddr.isEmpty())
        return profiles;
    OnvifQuery query;
    const OnvifAnswer answer =
        exchangeWith(device, device->mediaAddr, onvifTemplate(QStringLiteral("GetProfiles"), device->getHeader()),
                     kProfilesTimeout, QStringLiteral("获取媒体文件"), query, onvifns::kMedia);
    if (answer.checked && answer.parsed) {
        profiles = query.parseProfiles();
        // The first profile becomes the device's current one; an empty list keeps the earlier
        // token.
        if (!profiles.isEmpty())
            device->profileToken = profiles.first().token;
    }
    return profiles;
}

QString OnvifBase::getStreamUri(const QString& profileToken)
{
    if (device->mediaAddr.isEmpty())
        return QString();
    OnvifQuery query;
    const OnvifAnswer answer = exchangeWith(
        device, device->mediaAddr, onvifTemplate(QStringLiteral("GetStreamUri"), device->getHeader(), {profileToken}),
        kTimeout, QStringLiteral("获取视频地址"), query, onvifns::kSchema);
    if (answer.checked && answer.parsed)
        device->streamUri = query.parseStreamUri();
    // The device holds one stream address, not one per profile token.
    return device->streamUri;
}
