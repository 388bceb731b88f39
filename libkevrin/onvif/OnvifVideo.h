#pragma once
// Video sources and imaging values of an ONVIF camera. Until the media
// service is built every operation answers as for a camera without a media
// or imaging address: nothing is sent.
#include "OnvifRecords.h"

#include <QList>
#include <QObject>
#include <QString>

class OnvifDevice;

class OnvifVideo : public QObject
{
    Q_OBJECT
public:
    explicit OnvifVideo(OnvifDevice* device);

public slots:
    QList<OnvifVideoSource> getVideoSources();
    void getImageOption(const QString& videoSource, OnvifImageSetting& imageSetting);
    void getImageSetting(const QString& videoSource, OnvifImageSetting& imageSetting);
    // Sends nothing: the device sets imaging values through OnvifOther.
    bool setImageSetting(const QString& videoSource, const OnvifImageSetting& imageSetting);

private:
    [[maybe_unused]] OnvifDevice* device;   // its record and request serve the service's exchanges
};
