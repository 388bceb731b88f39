// Alarms the camera pushes (motion, alarm input, human shape, sound), each
// handed to the function registered for its channel. The function is copied
// under the device mutex and called after it is released, on the library's
// receive thread: it may call back into this device.
#include "VUKCDeviceImpl.h"

#include "KLogLatch.h"
#include "KMessageParse.h"
#include "Logger.h"

LOGGING_CATEGORY("kevrin")

KRetError VUKCDeviceImpl::registerAlarmCallback(unsigned channel, const KAlarmCallback &callback)
{
    {
        DeviceLock g(mutex);
        if (channel < unsigned(vodSlots.channelCount())) {
            alarmCallbacks.insert(int(channel), callback);
            alarmDropLogged.remove(int(channel));
            return KRET_OK;
        }
    }
    LOG_ERROR("(vkdvipl) reg alarm cb channel %u", channel);
    return KRET_INVALID_ARG;
}

KAlarmCallback VUKCDeviceImpl::getAlarmCallback(unsigned channel)
{
    {
        DeviceLock g(mutex);
        if (channel < unsigned(vodSlots.channelCount()))
            return alarmCallbacks.value(int(channel));
    }
    LOG_ERROR("(vkdvipl) alarm cb invalid channel %u", channel);
    return KAlarmCallback();
}

// An alarm nobody takes is logged for the first of a channel (or the first
// of each invalid channel), then dropped quietly.
void VUKCDeviceImpl::handleAlarm(int channel, const uint8_t *data, uint32_t length)
{
    KAlarmCallback receiver;
    bool logBadChannel = false, logNoReceiver = false;
    {
        DeviceLock g(mutex);
        if (channel < 0 || channel >= vodSlots.channelCount()) {
            logBadChannel = alarmBadChannelLogged != channel;
            alarmBadChannelLogged = channel;
        } else if (!(receiver = alarmCallbacks.value(channel))) {
            logNoReceiver = !alarmDropLogged.contains(channel);
            alarmDropLogged.insert(channel);
        }
    }
    if (logBadChannel)
        LOG_ERROR("(vkdvipl) alarm cb invalid channel %d", channel);
    if (logNoReceiver)
        LOG_INFO("(vkdvipl) alarm of channel %d has no receiver; dropped", channel);
    if (!receiver)
        return;
    KIPCAlarm alarm;
    alarm.Type = -1;
    const KLogLatchScope latched(this); // pushed by the camera at its own pace
    if (!data || length > uint32_t(INT_MAX) ||
        KMessageParse::parseAlarm(reinterpret_cast<const char *>(data), int(length), alarm) != 0)
        return;
    receiver(alarm);
}
