#include "OnvifSnap.h"
#include "OnvifDevice.h"

OnvifSnap::OnvifSnap(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
{
}

QString OnvifSnap::getSnapshotUri(const QString&)
{
    return QString();
}

QImage OnvifSnap::snapImage(const QString&)
{
    return QImage();
}
