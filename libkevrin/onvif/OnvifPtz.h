#pragma once
// Pan, tilt, zoom, presets and home position of an ONVIF camera.
#include "OnvifRecords.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class OnvifDevice;

class OnvifPtz : public QObject
{
    Q_OBJECT
public:
    explicit OnvifPtz(OnvifDevice* device);

public slots:
    // Kind 1 absolute, 2 relative, 3 continuous (zoom only when x and y are
    // both 0), any other kind stops pan and tilt. True when the camera
    // confirmed the move.
    bool ptzControl(uchar type, const QString& profileToken, double x, double y, double z);
    // Kind 0 goto, 1 set (with the token when one is given), 2 remove, 3 goto
    // home, 4 set home. Any other kind sends nothing and is false.
    bool ptzPreset(uchar type, const QString& profileToken, const QString& presetToken = QString(),
                   const QString& presetName = QString());
    QList<OnvifPresetInfo> getPresets(const QString& profileToken);

private:
    // Posts the filled template to the PTZ address; true for a checked answer
    // holding `<operation>Response` and no fault.
    bool command(const QString& templateName, const QString& operation, const QString& flag,
                 const QStringList& values);

    OnvifDevice* device;
};
