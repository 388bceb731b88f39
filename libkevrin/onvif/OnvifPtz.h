#pragma once
// Pan, tilt, zoom, presets and home position of an ONVIF camera. Until the
// PTZ service is built every operation answers as for a camera without a
// PTZ address: nothing is sent.
#include "OnvifRecords.h"

#include <QList>
#include <QObject>
#include <QString>

class OnvifDevice;

class OnvifPtz : public QObject
{
    Q_OBJECT
public:
    explicit OnvifPtz(OnvifDevice* device);

public slots:
    bool ptzControl(uchar type, const QString& profileToken, double x, double y, double z);
    bool ptzPreset(uchar type, const QString& profileToken, const QString& presetToken = QString(),
                   const QString& presetName = QString());
    QList<OnvifPresetInfo> getPresets(const QString& profileToken);

private:
    [[maybe_unused]] OnvifDevice* device;   // its record and request serve the service's exchanges
};
