/*
 * Asks a camera for its video sources, imaging ranges and imaging values. Each getter needs the
 * matching service address in the device, builds a request with the device's header, and lets the
 * exchange load the answer into a local query that is parsed afterwards. Failures are not reported
 * separately: the caller sees an empty list or an unchanged record.
 */
#include "OnvifVideo.h"
#include "OnvifDevice.h"
#include "OnvifExchange.h"
#include "OnvifNamespaces.h"
#include "OnvifQuery.h"

namespace {
constexpr int kTimeout = 1500;
} // namespace

// The device is also the QObject parent, so it deletes this object and the plain pointer stays
// valid until then.
OnvifVideo::OnvifVideo(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
{
}

QList<OnvifVideoSource> OnvifVideo::getVideoSources()
{
    if (device->mediaAddr.isEmpty())
        return QList<OnvifVideoSource>();
    OnvifQuery query;
    const OnvifAnswer answer =
        exchangeWith(device, device->mediaAddr, onvifTemplate(QStringLiteral("GetVideoSources"), device->getHeader()),
                     kTimeout, QStringLiteral("获取视频配置"), query, onvifns::kMedia);
    // Both flags must hold before the query is read; otherwise it may contain no usable answer.
    if (answer.checked && answer.parsed)
        return query.parseVideoSources();
    return QList<OnvifVideoSource>();
}

void OnvifVideo::getImageOption(const QString& videoSource, OnvifImageSetting& imageSetting)
{
    if (device->imagingAddr.isEmpty())
        return;
    OnvifQuery query;
    const OnvifAnswer answer = exchangeWith(
        device, device->imagingAddr, onvifTemplate(QStringLiteral("GetOptions"), device->getHeader(), {videoSource}),
        kTimeout, QStringLiteral("获取参数范围"), query, onvifns::kSchema);
    // Writes into the caller's record, so presets survive when this step is skipped.
    if (answer.checked && answer.parsed)
        query.parseImagingOptions(imageSetting);
}

void OnvifVideo::getImageSetting(const QString& videoSource, OnvifImageSetting& imageSetting)
{
    if (device->imagingAddr.isEmpty())
        return;
    OnvifQuery query;
    const OnvifAnswer answer =
        exchangeWith(device, device->imagingAddr,
                     onvifTemplate(QStringLiteral("GetImagingSettings"), device->getHeader(), {videoSource}), kTimeout,
                     QStringLiteral("获取图片参数"), query, onvifns::kSchema);
    if (answer.checked && answer.parsed)
        query.parseImagingSettings(imageSetting);
}

bool OnvifVideo::setImageSetting(const QString&, const OnvifImageSetting&)
{
    // Both arguments are ignored, and false keeps a caller from taking the call for a success.
    return false;
}
