// Live media and talk: which stream slots take the camera's frames, key
// frame requests, the live stream description, and two-way audio.
#include "VUKCDeviceImpl.h"

#include "KLogLatch.h"
#include "KMessageParse.h"
#include "Logger.h"
#include "vukc_api.h"

LOGGING_CATEGORY("kevrin")

namespace {

// Camera payloads in the log: at most this many bytes, never read past
// their length.
constexpr int kLoggedPayload = 512;

int loggedLength(uint32_t length) { return int(qMin<uint32_t>(length, kLoggedPayload)); }

} // namespace

// The flag is tested and set in one hold of the mutex, and set before the
// start is sent, so that frames arriving while the start waits are kept.
KRetError VUKCDeviceImpl::enableMediaTransmit(int channel, int stream, bool enable)
{
    if (!sdkRunning())
        return KRET_NOT_INIT;
    void *session;
    int index;
    {
        DeviceLock g(mutex);
        session = connectHandle;
        if (!session) {
            LOG_ERROR("(vkdvipl) handle is null");
            return KRET_NOT_CONNECTED;
        }
        const long long perChannel = userData.StreamNumPerChannel;
        const long long wide = perChannel * channel + stream;
        if (channel < 0 || stream < 0 || stream >= perChannel || wide >= streamSlots.size()) {
            LOG_ERROR("(vkdvipl) ch %d stream %d outside %d stream slots", channel, stream, int(streamSlots.size()));
            return KRET_INVALID_ARG;
        }
        index = int(wide);
        if (streamSlots[index].enabled == enable)
            return KRET_NOTHING_TO_DO;
        // The stream's frame buffer is made here and freed when it closes.
        if (!enable)
            closeStreamSlotLocked(index);
        else if (!openStreamSlotLocked(index))
            return KRET_NO_BUFFER;
    }

    const QString ip = logAddress();
    if (enable) {
        LOG_DEBUG("(vkdvipl) live start [%s:%d]", qUtf8Printable(ip), stream);
        const int answer = vukc_live_start(session, uint8_t(channel), uint8_t(stream));
        if (answer != VUK_OK) {
            setStreamEnabled(index, false);
            LOG_ERROR("(vkdvipl) live start [%s:%d] err %d", qUtf8Printable(ip), stream, answer);
        }
    } else {
        LOG_DEBUG("(vkdvipl) live stop [%s:%d]", qUtf8Printable(ip), stream);
        const int answer = vukc_live_stop(session, uint8_t(channel), uint8_t(stream));
        if (answer != VUK_OK)
            LOG_ERROR("(vkdvipl) live stop [%s:%d] err %d", qUtf8Printable(ip), stream, answer);
    }
    if (!getStreamEnabled(index))
        resetStreamBuffer(index);
    return KRET_OK;
}

KRetError VUKCDeviceImpl::requestVideoIFrame(int channel, int stream)
{
    if (!sdkRunning())
        return KRET_NOT_INIT;
    void *session;
    KChannelStatus status;
    sessionState(session, status);
    if (!session || channel < 0 || stream < 0 || status != KCS_CONNECTED) {
        LOG_ERROR("(vkdvipl) handle=%p, ch=%d, stream=%d, status=%d", session, channel, stream, int(status));
        return KRET_NOT_CONNECTED;
    }
    LOG_DEBUG("(vkdvipl) live request iframe [%s:%d]", qUtf8Printable(logAddress()), stream);
    return answered(vukc_live_request_iframe(session, uint8_t(channel), uint8_t(stream)),
                    "request i frame failed err ");
}

KRetError VUKCDeviceImpl::startTalk(int channel)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    LOG_DEBUG("(vkdvipl) talk start %s", qUtf8Printable(logAddress()));
    const int answer = vukc_talk_start(session, uint8_t(channel));
    if (answer == VUK_ERR_DEVICE_BUSY) {
        LOG_ERROR("(vkdvipl) talk start err %d", answer);
        return KRET_DEVICE_BUSY;
    }
    return answered(answer, "talk start err ");
}

KRetError VUKCDeviceImpl::stopTalk(int channel)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    LOG_DEBUG("(vkdvipl) talk stop %s", qUtf8Printable(logAddress()));
    return answered(vukc_talk_stop(session, uint8_t(channel)), "talk stop err ");
}

KRetError VUKCDeviceImpl::sendTalkData(int channel, char *data, int length)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    // A negative length is no length: the library refuses 0 as it should.
    const uint32_t len = length > 0 ? uint32_t(length) : 0;
    return answered(vukc_talk_send_data(session, uint8_t(channel), reinterpret_cast<uint8_t *>(data), len),
                    "talk send data err ");
}

void VUKCDeviceImpl::handleLiveSdp(int channel, int stream, const uint8_t *data, uint32_t length)
{
    LOG_DEBUG("(vkdvipl) live sdp: %.*s, len: %u", data ? loggedLength(length) : 0,
              data ? reinterpret_cast<const char *>(data) : "", length);
    KVideoEncPara video;
    KAudioEncPara audio;
    const KLogLatchScope latched(this); // pushed by the camera at its own pace
    if (!data || length > uint32_t(INT_MAX) ||
        KMessageParse::parseLiveSdp(reinterpret_cast<const char *>(data), int(length), video, audio) != 0)
        return;
    setCodecInfo(channel, stream, video, audio);
}
