// Package import and firmware upgrade of this driver are not offered: the
// operations answer "unsupported".
#include "VUKCDeviceImpl.h"

#include "Logger.h"

LOGGING_CATEGORY("kevrin")

KRetError VUKCDeviceImpl::importConfigFile(const KImportProgressCallback &)
{
    LOG_WARNING("(vkdvipl) import config file not supported");
    return KRET_UNSUPPORTED;
}

KRetError VUKCDeviceImpl::importCustomFile(const KImportProgressCallback &)
{
    LOG_WARNING("(vkdvipl) import custom file not supported");
    return KRET_UNSUPPORTED;
}

KRetError VUKCDeviceImpl::upgradeFirmware(const QByteArray &, const KUpgradeProgressCallback &, int)
{
    LOG_WARNING("(vkdvipl) upgrade firmware not supported");
    return KRET_UNSUPPORTED;
}
