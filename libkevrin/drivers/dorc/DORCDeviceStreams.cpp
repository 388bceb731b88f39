// Stream connections: one library connection per stream slot, opened and
// closed on the caller's request, found by one slot index throughout.
#include "DORCDeviceImpl.h"

#include "KText.h"
#include "Logger.h"

LOGGING_CATEGORY("kevrin")

namespace {

QString shown(const QString &text) { return kLogText(text, 64); }

} // namespace

int DORCDeviceImpl::streamIndexLocked(int channel, int stream) const
{
    const int perChannel = userData.StreamNumPerChannel;
    // A camera that counts its streams otherwise than this device was built
    // for would have its streams land in other slots.
    if (perChannel != streamsPerChannel) {
        LOG_ERROR("(dodvipl) streams per channel %d, device has %d", perChannel, streamsPerChannel);
        return -1;
    }
    const long long index = static_cast<long long>(channel) * perChannel + stream;
    if (channel < 0 || stream < 0 || stream >= perChannel || index >= streamSlots.size()) {
        LOG_ERROR("(dodvipl) " + QString("index=%1, size=%2").arg(index).arg(streamSlots.size()));
        return -1;
    }
    return static_cast<int>(index);
}

int DORCDeviceImpl::streamIndex(int channel, int stream) const
{
    DeviceLock g(mutex);
    return streamIndexLocked(channel, stream);
}

KRetError DORCDeviceImpl::openStream(int channel, int stream, int timeoutMs)
{
    const QString ip = getIPAddr();
    LOG_INFO("(dodvipl) open stream [%s:%d]", qUtf8Printable(shown(ip)), stream);
    const int index = streamIndex(channel, stream);
    if (index < 0)
        return KRET_INVALID_ARG;
    if (!sdkRunning())
        return KRET_NOT_INIT;
    KChannelStatus was;
    const int answer = openConnection(index, DORC_CONNECT_STREAM(index), timeoutMs, ip, was);
    if (answer == NotReopenable) {
        LOG_WARNING("(dodvipl) current stream state (%d) does not require reopen", int(was));
        return KRET_NOTHING_TO_DO;
    }
    if (answer != DORC_OK) {
        LOG_ERROR("(dodvipl) open stream err %d", answer);
        return KRET_FAILED;
    }
    return KRET_OK;
}

// The slot keeps its buffer for the reader; its handle goes, so that nothing
// closes the connection twice and its late reports and frames find no slot.
void DORCDeviceImpl::closeStream(int channel, int stream)
{
    LOG_INFO("(dodvipl) close stream [%s:%s:%d]", qUtf8Printable(shown(serialNumber())),
             qUtf8Printable(shown(getIPAddr())), stream);
    if (!sdkRunning())
        return;
    void *handle = nullptr;
    {
        DeviceLock g(mutex);
        const int index = streamIndexLocked(channel, stream);
        if (index < 0)
            return;
        const StreamSlot &slot = streamSlots.at(index);
        if (!slot.handle && slot.status != KCS_CONNECTING)
            return;
        handle = vacatePlaceLocked(index, KCS_CLOSED_BY_USER);
    }
    if (handle)
        DORC_Disconnect(handle);
}

KChannelStatus DORCDeviceImpl::getStreamStatus(int channel, int stream)
{
    DeviceLock g(mutex);
    const int index = streamIndexLocked(channel, stream);
    return index < 0 ? KCS_PROTOCOL_NOT_OFFERED : streamSlots.at(index).status;
}

KChannelStatus DORCDeviceImpl::getStreamStatusSafe(int index)
{
    DeviceLock g(mutex);
    if (!slotIndexValidLocked(index, "index = %1, size = %2"))
        return KCS_PROTOCOL_NOT_OFFERED;
    return streamSlots.at(index).status;
}

// A stream that names no slot answers true; openStream then refuses it.
bool DORCDeviceImpl::isStreamOpenable(int channel, int stream) { return isReopenable(getStreamStatus(channel, stream)); }

KRetError DORCDeviceImpl::resetStreamParam(int channel, int stream)
{
    if (!sdkRunning())
        return KRET_NOT_INIT;
    const int index = streamIndex(channel, stream);
    if (index < 0)
        return KRET_INVALID_ARG;
    const int answer = changeLogin(getStreamHandle(index));
    if (answer == DORC_OK)
        return KRET_OK;
    LOG_ERROR("(dodvipl) reset stream connect param err %d", answer);
    return KRET_FAILED;
}

KRetError DORCDeviceImpl::setMediaDataTimeout(int channel, int stream, int timeoutMs)
{
    if (!sdkRunning())
        return KRET_NOT_INIT;
    void *handle;
    KChannelStatus status;
    {
        DeviceLock g(mutex);
        const int index = streamIndexLocked(channel, stream);
        if (index < 0)
            return KRET_INVALID_ARG;
        handle = streamSlots.at(index).handle;
        status = streamSlots.at(index).status;
    }
    if (!handle || status != KCS_CONNECTED) {
        LOG_WARNING("(dodvipl) handle=%p, status=%d", handle, int(status));
        return KRET_NOT_CONNECTED;
    }
    DORC_SetMediaDataTimeout(handle, timeoutMs);
    return KRET_OK;
}
