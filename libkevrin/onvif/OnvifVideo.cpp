#include "OnvifVideo.h"
#include "OnvifDevice.h"

OnvifVideo::OnvifVideo(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
{
}

QList<OnvifVideoSource> OnvifVideo::getVideoSources()
{
    return QList<OnvifVideoSource>();
}

void OnvifVideo::getImageOption(const QString&, OnvifImageSetting&)
{
}

void OnvifVideo::getImageSetting(const QString&, OnvifImageSetting&)
{
}

bool OnvifVideo::setImageSetting(const QString&, const OnvifImageSetting&)
{
    return false;
}
