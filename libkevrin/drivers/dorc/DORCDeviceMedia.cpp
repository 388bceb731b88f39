// Live media of the stream connections: the media switch, with the switch-off
// of newly connected streams; the key-frame request and talk on the command
// connection.
#include "DORCDeviceImpl.h"

#include "KNetSdkImpl.h"
#include "Logger.h"

LOGGING_CATEGORY("kevrin")

namespace {

// How long the library waits for media of a stream whose transmission is switched.
constexpr int kSwitchDataTimeoutMs = 3000;

} // namespace

int DORCDeviceImpl::transmit(void *handle, bool enable)
{
    DORC_SetMediaDataTimeout(handle, kSwitchDataTimeoutMs);
    return DORC_EnableMediaTransmit(handle, enable ? 1 : 0, enable ? 1 : 0);
}

KRetError DORCDeviceImpl::enableMediaTransmit(int channel, int stream, bool enable)
{
    if (!sdkRunning())
        return KRET_NOT_INIT;
    const int index = streamIndex(channel, stream);
    if (index < 0)
        return KRET_INVALID_ARG;
    return enableMediaTransmitSafe(index, enable);
}

// Switches of one slot are serialised by its switch lock, so the camera gets
// them in the order their flags are written; a caller's switch-on cancels a
// pending switch-off, which then never reaches the camera.
KRetError DORCDeviceImpl::enableMediaTransmitSafe(int index, bool enable)
{
    if (index < 0 || index >= getStreamSlotCount()) {
        getStreamStatusSafe(index);
        return KRET_INVALID_ARG;
    }
    std::lock_guard<std::mutex> switching(switchLocks[size_t(index)]);
    void *handle;
    KChannelStatus status;
    {
        DeviceLock g(mutex);
        StreamSlot &slot = streamSlots[index];
        if (enable)
            switchOffTicket[size_t(index)] = 0;
        handle = slot.handle;
        status = slot.status;
        if (handle && status == KCS_CONNECTED && slot.enabled == enable)
            return KRET_NOTHING_TO_DO;
    }
    if (!handle || status != KCS_CONNECTED) {
        LOG_WARNING("(dodvipl) index=%d, handle=%p, status=%d", index, handle, int(status));
        return KRET_NOT_CONNECTED;
    }
    const int answer = transmit(handle, enable);
    {
        DeviceLock g(mutex);
        StreamSlot &slot = streamSlots[index];
        // A report that came meanwhile decides for a connection that moved on.
        if (slot.handle == handle && slot.status == KCS_CONNECTED && (answer == DORC_OK || !enable)) {
            // The stream's frame buffer is made here and freed when it closes.
            if (answer == DORC_OK && enable)
                openStreamSlotLocked(index);
            else
                closeStreamSlotLocked(index);
        }
    }
    if (!enable)
        resetStreamBuffer(index);
    if (answer == DORC_OK)
        return KRET_OK;
    LOG_ERROR("(dodvipl) %s stream transmit err %d", enable ? "enable" : "disable", answer);
    return KRET_LIB_ERROR;
}

void DORCDeviceImpl::switchOffNewStream(int index, uint64_t ticket)
{
    std::lock_guard<std::mutex> switching(switchLocks[size_t(index)]);
    void *handle;
    {
        DeviceLock g(mutex);
        if (switchOffTicket[size_t(index)] != ticket)
            return;
        switchOffTicket[size_t(index)] = 0;
        const StreamSlot &slot = streamSlots[index];
        handle = slot.handle;
        if (!handle || slot.status != KCS_CONNECTED || slot.enabled)
            return;
    }
    const int answer = transmit(handle, false);
    resetStreamBuffer(index);
    if (answer != DORC_OK)
        LOG_ERROR("(dodvipl) disable stream transmit err %d", answer);
}

void *DORCDeviceImpl::commandHandle(KRetError &refusal)
{
    if (!sdkRunning()) {
        refusal = KRET_NOT_INIT;
        return nullptr;
    }
    void *handle;
    KChannelStatus status;
    {
        DeviceLock g(mutex);
        handle = connectHandle;
        status = connectStatusLocked();
    }
    if (!handle || status != KCS_CONNECTED) {
        LOG_WARNING("(dodvipl) handle=%p, status=%d", handle, int(int16_t(status)));
        refusal = KRET_NOT_CONNECTED;
        return nullptr;
    }
    return handle;
}

KRetError DORCDeviceImpl::answered(int answer, const char *callText)
{
    if (answer == DORC_OK)
        return KRET_OK;
    LOG_ERROR("(dodvipl) %s%d", callText, answer);
    return KRET_LIB_ERROR;
}

// The stream is named by its slot index, over the command connection.
KRetError DORCDeviceImpl::requestVideoIFrame(int channel, int stream)
{
    KRetError refusal;
    void *handle = commandHandle(refusal);
    if (!handle)
        return refusal;
    const int index = streamIndex(channel, stream);
    if (index < 0)
        return KRET_INVALID_ARG;
    return answered(DORC_RequestVideoIFrame(handle, index), "request i frame err ");
}

KRetError DORCDeviceImpl::startTalk(int)
{
    return command("start talk err ", [](void *h) { return DORC_StartTalk(h); });
}

KRetError DORCDeviceImpl::stopTalk(int)
{
    return command("stop talk err ", [](void *h) { return DORC_StopTalk(h); });
}

KRetError DORCDeviceImpl::sendTalkData(int, char *data, int length)
{
    return command("send talk data err ", [&](void *h) { return DORC_SendTalkData(h, data, length); });
}
