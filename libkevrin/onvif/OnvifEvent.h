#pragma once
// The pull-point event subscription of an ONVIF camera. Until the event
// service is built a subscription answers as for a camera without an event
// address: nothing is sent, the address stays empty and no pull starts.
#include "OnvifRecords.h"

#include <QObject>
#include <QString>

class QTimer;
class OnvifDevice;

class OnvifEvent : public QObject
{
    Q_OBJECT
public:
    explicit OnvifEvent(OnvifDevice* device);

signals:
    void receiveInfo(const QString& data);
    void receiveEvent(const QString& url, const OnvifEventInfo& event);

public slots:
    // Relays an event that names a data item, then pulls again unless the
    // event's termination time is not a 20-character UTC time.
    void receiveEvent(const OnvifEventInfo& event);
    QString getEvent(const QString& timeout = QStringLiteral("PT600S"));
    void pullMessage(const QString& timeout = QStringLiteral("PT1M"));

private:
    OnvifDevice* device;
    QString subscriptionAddr;
    QTimer* renewTimer;   // asks for a new subscription every 600 s once one was asked for
};
