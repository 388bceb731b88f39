#include "OnvifEvent.h"
#include "OnvifDevice.h"

#include <QTimer>

OnvifEvent::OnvifEvent(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
    , renewTimer(new QTimer(this))
{
    renewTimer->setInterval(600000);
    connect(renewTimer, SIGNAL(timeout()), this, SLOT(getEvent()));
}

void OnvifEvent::receiveEvent(const OnvifEventInfo& event)
{
    if (!event.dataName.isEmpty()) {
        emit receiveEvent(device->getOnvifAddr(), event);
        if (event.terminationTime.size() != 20)
            return;
    }
    pullMessage(QStringLiteral("PT1M"));
}

QString OnvifEvent::getEvent(const QString&)
{
    if (!renewTimer->isActive())
        renewTimer->start();
    return subscriptionAddr;
}

void OnvifEvent::pullMessage(const QString&)
{
    // Without a subscription address there is nothing to pull from.
}
