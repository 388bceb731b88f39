#pragma once
// Video sources and imaging values, with their ranges, of an ONVIF camera.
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
    // Empty without a media address or a readable answer.
    QList<OnvifVideoSource> getVideoSources();
    // Fill the minimum and maximum fields, or the four values; `imageSetting`
    // stays as it is without an imaging address or a readable answer.
    void getImageOption(const QString& videoSource, OnvifImageSetting& imageSetting);
    void getImageSetting(const QString& videoSource, OnvifImageSetting& imageSetting);
    // Sends nothing: the device sets imaging values through OnvifOther.
    bool setImageSetting(const QString& videoSource, const OnvifImageSetting& imageSetting);

private:
    OnvifDevice* device;
};
