#pragma once
// Snapshot address and snapshot image of an ONVIF camera.
#include <QImage>
#include <QObject>
#include <QString>

class OnvifDevice;

class OnvifSnap : public QObject
{
    Q_OBJECT
public:
    // A snapshot body beyond this is refused without being read.
    static constexpr qint64 kMaxImageBytes = 16 * 1024 * 1024;

    explicit OnvifSnap(OnvifDevice* device);

signals:
    void receiveInfo(const QString& data);

public slots:
    // Refreshes the device's snapshot address and returns it as the camera gave it.
    QString getSnapshotUri(const QString& profileToken);
    // Null when there is no address or no image came back.
    QImage snapImage(const QString& profileToken);

private:
    OnvifDevice* device;
};
