// Package import, firmware upgrade, playback, record queries and alarms of
// this driver are not offered: the operations answer "unsupported" and the
// library's reports of that kind are dropped.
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

void VUKCDeviceImpl::handleVodSdp(int, uint32_t, const uint8_t *, uint32_t) {}
void VUKCDeviceImpl::handleVodVideoData(int, uint32_t, KVideoFrame *) {}
void VUKCDeviceImpl::handleVodAudioData(int, uint32_t, KAudioFrame *) {}
void VUKCDeviceImpl::handleVodQuery(int, uint32_t, const uint8_t *, uint32_t) {}
void VUKCDeviceImpl::handleAlarm(int, const uint8_t *, uint32_t) {}
