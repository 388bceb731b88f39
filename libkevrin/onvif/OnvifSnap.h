#pragma once
// Snapshot address and snapshot image of an ONVIF camera. Until the media
// service is built both answer as for a camera without a media address.
#include <QImage>
#include <QObject>
#include <QString>

class OnvifDevice;

class OnvifSnap : public QObject
{
    Q_OBJECT
public:
    explicit OnvifSnap(OnvifDevice* device);

signals:
    void receiveInfo(const QString& data);

public slots:
    QString getSnapshotUri(const QString& profileToken);
    QImage snapImage(const QString& profileToken);

private:
    [[maybe_unused]] OnvifDevice* device;   // its record and request serve the service's exchanges
};
