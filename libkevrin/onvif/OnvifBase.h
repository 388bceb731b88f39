#pragma once
// What an ONVIF camera offers: capabilities, services, device information,
// media profiles and the stream address. What it learns goes into the
// device's record.
#include "OnvifRecords.h"

#include <QList>
#include <QObject>
#include <QString>

class OnvifDevice;

class OnvifBase : public QObject
{
    Q_OBJECT
public:
    explicit OnvifBase(OnvifDevice* device);

public slots:
    bool getDeviceInfo(OnvifDeviceInfo& deviceInfo);
    bool getServices();
    bool getCapabilities();
    // Empty without a media address (nothing is sent) and on any failure.
    QList<OnvifProfileInfo> getProfiles();
    // The device's stream address after the exchange: the earlier one when it failed.
    QString getStreamUri(const QString& profileToken);

private:
    OnvifDevice* device;
};
