#pragma once
// The pull-point event subscription of an ONVIF camera. Each answered
// subscription starts a new pull chain and ends the earlier one; at most one
// pull of the device is outstanding. Pulls that come back at once without an
// event are spaced by a growing wait, so a camera that never holds a pull
// cannot make the station spin.
#include "OnvifRecords.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkReply;
class QTimer;
class OnvifDevice;

class OnvifEvent : public QObject
{
    Q_OBJECT
public:
    static constexpr int kFirstPullDelay = 100;
    static constexpr int kFirstBackoff = 100;
    static constexpr int kMaxBackoff = 5000;
    static constexpr int kHeldPull = 1000;   // a pull held this long was a real wait

    explicit OnvifEvent(OnvifDevice* device);

    // True for an xs:dateTime text: UTC with or without fractions, or a time with an offset.
    static bool isDateTime(const QString& text);

signals:
    void receiveInfo(const QString& data);
    void receiveEvent(const QString& url, const OnvifEventInfo& event);

public slots:
    // Relays an event that names a data item; a termination time that is no
    // date-time ends the chain, anything else pulls again.
    void receiveEvent(const OnvifEventInfo& event);
    QString getEvent(const QString& timeout = QStringLiteral("PT600S"));
    void pullMessage(const QString& timeout = QStringLiteral("PT1M"));

private:
    bool pullOutstanding() const;
    void startChain();

    QMutex mutex;   // one pullMessage at a time
    OnvifDevice* device;
    QString subscriptionAddr;
    QTimer* renewTimer;   // object name "renewTimer": a new subscription every 600 s once one was asked for
    QTimer* pullTimer;    // the chain's next pull, when it has to wait
    QPointer<QNetworkReply> pull;   // the chain's latest pull
    QElapsedTimer pullClock;        // since that pull was sent
    int backoff = 0;                // the wait after the last quick empty answer; 0: none yet
};
