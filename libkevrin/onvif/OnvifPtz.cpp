#include "OnvifPtz.h"
#include "OnvifDevice.h"

OnvifPtz::OnvifPtz(OnvifDevice* owner)
    : QObject(owner)
    , device(owner)
{
}

bool OnvifPtz::ptzControl(uchar, const QString&, double, double, double)
{
    return false;
}

bool OnvifPtz::ptzPreset(uchar, const QString&, const QString&, const QString&)
{
    return false;
}

QList<OnvifPresetInfo> OnvifPtz::getPresets(const QString&)
{
    return QList<OnvifPresetInfo>();
}
