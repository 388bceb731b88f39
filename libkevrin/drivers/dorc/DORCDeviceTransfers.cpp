// Package import and firmware upgrade of this driver are not offered yet: the
// operations answer "unsupported".
#include "DORCDeviceImpl.h"

#include "Logger.h"

LOGGING_CATEGORY("kevrin")

KRetError DORCDeviceImpl::importConfigFile(const KImportProgressCallback &)
{
    LOG_WARNING("(dodvipl) import config file not supported");
    return KRET_UNSUPPORTED;
}

KRetError DORCDeviceImpl::importCustomFile(const KImportProgressCallback &)
{
    LOG_WARNING("(dodvipl) import custom file not supported");
    return KRET_UNSUPPORTED;
}

KRetError DORCDeviceImpl::upgradeFirmware(const QByteArray &, const KUpgradeProgressCallback &, int)
{
    LOG_WARNING("(dodvipl) upgrade firmware not supported");
    return KRET_UNSUPPORTED;
}
