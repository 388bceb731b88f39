// Playback and download of recordings: the camera's streams are started,
// steered and stopped here; their frames wait in the channel's slot
// (VUKCDeviceVodFrames.cpp).
#include "VUKCDeviceImpl.h"

#include "KLogLatch.h"
#include "KMessageParse.h"
#include "Logger.h"
#include "vukc_api.h"

// Starts, steers and stops recorded streams at the camera, and keeps the channel's slot in
// vodSlots in step with them. A start builds the request body, claims a slot with its id, then
// sends the library's start and resume under that id; a failure after the claim gives the slot
// back. Starts and stops hold vodControlMutex, so that the check, the camera call and the slot
// change are one step among them. Pause, resume, seek and speed share steerPlayback, which does
// not take that lock. holdDownload pauses or resumes a download at the camera for flow control.
LOGGING_CATEGORY("kevrin")

namespace {

using Kind = VodBufferSlots::Kind;

} // namespace

// A request body in the zeroed 4096-byte buffer.
struct VUKCDeviceImpl::VodBody {
    // Also handed to the builders as the capacity of text, so the array and the limit they are
    // told must stay the same constant.
    enum { Size = 4096 };
    char text[Size] = {};
    int length = 0;

    // Keeps the builder's length; false (logged) when nothing was built.
    bool built(int builtLength, const char *errText)
    {
        // Stored before the check so that the error log can show the builder's own code: a result
        // of -3 is kept and printed as -3. The length is fit for sending only after built returned
        // true.
        length = builtLength;
        if (length >= 1)
            return true;
        LOG_ERROR("(vkdvipl) %s%d", errText, length);
        return false;
    }
    // The const is cast away so that a body passed by const reference can be given to the library
    // calls as uint8_t *. The pointer lives no longer than this object.
    uint8_t *bytes() const { return reinterpret_cast<uint8_t *>(const_cast<char *>(text)); }
};

// The slot is claimed first because arriving frames are matched to it by id, so it has to exist
// before the camera can send one. Both callers hold vodControlMutex and have already checked the
// session and the channel.
KRetError VUKCDeviceImpl::startVodStream(Kind kind, unsigned channel, void *session, const VodBody &body)
{
    const bool download = kind == VodBufferSlots::Download;
    uint32_t id = 0;
    // Fills in id, which is used only after Started; the other listed results return before the
    // camera is called.
    switch (vodSlots.start(kind, channel, !download, id)) {
    case VodBufferSlots::Started:
        break;
    case VodBufferSlots::AlreadyStarted:
        LOG_WARNING("(vkdvipl) vod already start");
        return KRET_NOTHING_TO_DO;
    case VodBufferSlots::InvalidChannel:
        return KRET_INVALID_ARG;
    case VodBufferSlots::NoMemory:
        LOG_ERROR("(vkdvipl) vod buffer of %u bytes not made", unsigned(VodFrameQueue::BufferSize));
        return KRET_NO_BUFFER;
    }
    const uint8_t ch = uint8_t(channel);
    const int answer = download ? vukc_vod_download_start(session, ch, id, body.bytes(), uint32_t(body.length))
                                : vukc_vod_start(session, ch, id, body.bytes(), uint32_t(body.length));
    if (answer != VUK_OK) {
        vodSlots.startRefused(kind, channel, id);
        LOG_ERROR("(vkdvipl) %s%d", download ? "vod dl start err " : "vod start err ", answer);
        // The connection limit keeps a code of its own, so that a caller can tell a camera with
        // too many connections from other library errors.
        return answer == VUK_ERR_CONN_EXCEED_MAX ? KRET_CONN_LIMIT : KRET_LIB_ERROR;
    }
    // A started stream is also resumed under the same id; KRET_OK needs VUK_OK from both calls.
    const int resumed = vukc_vod_resume(session, ch, id);
    if (resumed != VUK_OK) {
        // The slot is given back before the stop goes out. The answer to that stop is not looked
        // at, as the caller gets KRET_LIB_ERROR either way.
        vodSlots.startRefused(kind, channel, id);
        LOG_ERROR("(vkdvipl) vod resume err %d", resumed);
        // Best effort: the camera may have started the stream.
        if (download)
            vukc_vod_download_stop(session, ch, id);
        else
            vukc_vod_stop(session, ch, id);
        return KRET_LIB_ERROR;
    }
    return KRET_OK;
}

// Returns null when there is no session or the channel is outside the slots; callers read refusal
// only then. The session is asked for first, so with no session a bad channel gets the session's
// refusal and no log line here.
void *VUKCDeviceImpl::vodChannelSession(unsigned channel, const char *what, KRetError &refusal)
{
    void *session = commandSession(refusal);
    if (session && !vodSlots.validChannel(channel)) {
        LOG_ERROR("(vkdvipl) %s channel %u outside %d channels", what, channel, vodSlots.channelCount());
        refusal = KRET_INVALID_ARG;
        return nullptr;
    }
    return session;
}

KRetError VUKCDeviceImpl::vodStart(unsigned channel, const VodStartPara &para)
{
    // Held through the camera calls, so that no other start or stop changes the slot between the
    // check below and the claim in startVodStream.
    std::lock_guard<std::mutex> serial(vodControlMutex);
    if (!sdkRunning())
        return KRET_NOT_INIT;
    // startVodStream would find a running playback too, but asking here answers before a session
    // is looked up and a body is built. A second playback is turned away, whereas a second
    // download replaces the first.
    if (vodSlots.isStarted(VodBufferSlots::Playback, channel)) {
        LOG_WARNING("(vkdvipl) vod already start");
        return KRET_NOTHING_TO_DO;
    }
    KRetError refusal;
    void *session = vodChannelSession(channel, "vod start", refusal);
    if (!session)
        return refusal;
    VodBody body;
    if (!body.built(KMessageParse::buildVodStart(para, body.text, VodBody::Size), "build vod start err "))
        return KRET_BUILD_MSG_FAILED;
    return startVodStream(VodBufferSlots::Playback, channel, session, body);
}

// Whatever the camera answers, the slot is emptied: its frames are no
// longer wanted.
KRetError VUKCDeviceImpl::vodStop(unsigned channel)
{
    std::lock_guard<std::mutex> serial(vodControlMutex);
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    // Zero means that no playback runs on the channel, and then nothing is sent to the camera.
    const uint32_t id = vodSlots.runningId(VodBufferSlots::Playback, channel);
    if (!id)
        return KRET_NOT_CONNECTED;
    const int answer = vukc_vod_stop(session, uint8_t(channel), id);
    // The count comes from the slot's queue, so it is logged before the slot is stopped.
    logDropped(VodBufferSlots::Playback, channel);
    vodSlots.stop(VodBufferSlots::Playback, channel, id);
    // A refusal by the camera still reaches the caller as the result, although the slot has been
    // stopped by now.
    return answered(answer, "vod stop err ");
}

// Shared path of pause, resume, seek and speed: finds the session, runs call with the channel and
// the playback's current id, and turns the answer into a KRetError with errText for the log.
// Without vodControlMutex it does not wait behind a start or stop that is waiting for the camera.
KRetError VUKCDeviceImpl::steerPlayback(unsigned channel, const char *errText,
                                        const std::function<int(void *, uint8_t, uint32_t)> &call)
{
    KRetError refusal;
    void *session = commandSession(refusal);
    if (!session)
        return refusal;
    return answered(call(session, uint8_t(channel), vodSlots.id(VodBufferSlots::Playback, channel)), errText);
}

KRetError VUKCDeviceImpl::vodPause(unsigned channel)
{
    // The library function already takes session, channel and id in this order, so it is passed as
    // it is; seek and speed need a lambda to add their body.
    return steerPlayback(channel, "vod pause err ", vukc_vod_pause);
}

KRetError VUKCDeviceImpl::vodResume(unsigned channel)
{
    return steerPlayback(channel, "vod resume err ", vukc_vod_resume);
}

// The bodies of seek and speed cannot fail to build; they are made first.
KRetError VUKCDeviceImpl::vodSeek(unsigned channel, const QDateTime &time)
{
    VodBody body;
    if (!body.built(KMessageParse::buildVodSeek(time, body.text, VodBody::Size), "vk build vod seek err "))
        return KRET_BUILD_MSG_FAILED;
    // The lambda borrows body by reference. steerPlayback runs it before returning, so body is
    // still alive when it is sent.
    return steerPlayback(channel, "vod seek err ", [&](void *s, uint8_t ch, uint32_t id) {
        return vukc_vod_seek(s, ch, id, body.bytes(), uint32_t(body.length));
    });
}

KRetError VUKCDeviceImpl::vodSetSpeed(unsigned channel, int speed)
{
    VodBody body;
    if (!body.built(KMessageParse::buildVodSetSpeed(speed, body.text, VodBody::Size), "build vod speed err "))
        return KRET_BUILD_MSG_FAILED;
    return steerPlayback(channel, "vod set speed err ", [&](void *s, uint8_t ch, uint32_t id) {
        return vukc_vod_set_speed(s, ch, id, body.bytes(), uint32_t(body.length));
    });
}

// The camera would otherwise go on sending a download whose frames nobody
// takes, holding one of its connections.
KRetError VUKCDeviceImpl::vodDownloadStart(unsigned channel, const VodDownloadPara &para)
{
    std::lock_guard<std::mutex> serial(vodControlMutex);
    KRetError refusal;
    void *session = vodChannelSession(channel, "vod dl start", refusal);
    if (!session)
        return refusal;
    VodBody body;
    if (!body.built(KMessageParse::buildVodDownloadStart(para, body.text, VodBody::Size), "build vod dl start err "))
        return KRET_BUILD_MSG_FAILED;
    // Looked up after the new body is built, so a request that cannot be built leaves the running
    // download as it was.
    const uint32_t previous = vodSlots.runningId(VodBufferSlots::Download, channel);
    if (previous) {
        // Done ahead of the stop, so that flow control is not left asking for holds and releases
        // of a stream that is being ended.
        vodFlow.forget(channel, previous);
        LOG_INFO("(vkdvipl) vod dl %u of channel %u stops for a new one", previous, channel);
        // A refused stop is logged but does not prevent the new download. The old slot is stopped
        // in either case, because startVodStream needs to claim it.
        const int answer = vukc_vod_download_stop(session, uint8_t(channel), previous);
        if (answer != VUK_OK)
            LOG_ERROR("(vkdvipl) vod dl stop err %d", answer);
        vodSlots.stop(VodBufferSlots::Download, channel, previous);
    }
    return startVodStream(VodBufferSlots::Download, channel, session, body);
}

// A refused stop leaves the download running as far as this driver knows.
KRetError VUKCDeviceImpl::vodDownloadStop(unsigned channel)
{
    std::lock_guard<std::mutex> serial(vodControlMutex);
    KRetError refusal;
    void *session = vodChannelSession(channel, "vod dl stop", refusal);
    if (!session)
        return refusal;
    const uint32_t id = vodSlots.id(VodBufferSlots::Download, channel);
    const int answer = vukc_vod_download_stop(session, uint8_t(channel), id);
    // Returning ahead of the three calls below leaves flow control, queue and id in place, so the
    // stop can be tried again under the same id.
    if (answer != VUK_OK) {
        LOG_ERROR("(vkdvipl) vod dl stop err %d", answer);
        return KRET_LIB_ERROR;
    }
    vodFlow.forget(channel, id);
    logDropped(VodBufferSlots::Download, channel);
    vodSlots.stop(VodBufferSlots::Download, channel, id);
    return KRET_OK;
}

// Hands out what handleVodSdp stored for the download. The local copy keeps the caller's sdp
// unchanged when the slots have none to give; no session is needed.
KRetError VUKCDeviceImpl::vodGetDownloadSdp(unsigned channel, VodSdp &sdp)
{
    VodSdp stored;
    if (!vodSlots.sdp(VodBufferSlots::Download, channel, stored)) {
        LOG_ERROR("(vkdvipl) vod get dl sdp channel %u", channel);
        return KRET_INVALID_ARG;
    }
    sdp = stored;
    return KRET_OK;
}

// Sends a pause for hold and a resume for release, and returns true only if the camera accepted
// it. Without a connected session it returns false and logs nothing. refusals counts the earlier
// refusals: 0 is logged as an error, 2 as "refusal 3" at debug level.
bool VUKCDeviceImpl::holdDownload(unsigned channel, uint32_t id, bool hold, unsigned refusals)
{
    void *session = nullptr;
    KChannelStatus status;
    sessionState(session, status);
    if (!session || status != KCS_CONNECTED)
        return false;
    const int answer = hold ? vukc_vod_pause(session, uint8_t(channel), id) : vukc_vod_resume(session, uint8_t(channel), id);
    if (answer != VUK_OK) {
        // The sender asks again with back-off: one Error per run of refusals
        // (runs latched per camera), the repeats at debug level.
        if (refusals == 0)
            KLOG_ERROR_LATCHED(this, "vod dl flow refused",
                               "(vkdvipl) vod dl %u of channel %u %s err %d; asked again with back-off", id, channel,
                               hold ? "hold" : "release", answer);
        else
            LOG_DEBUG("(vkdvipl) vod dl %u of channel %u %s err %d, refusal %u", id, channel,
                      hold ? "hold" : "release", answer, refusals + 1);
        return false;
    }
    LOG_DEBUG("(vkdvipl) vod dl %u of channel %u %s", id, channel, hold ? "held: its reader is behind" : "released");
    return true;
}

// Each run of drops was logged when it began; the stop gives their sum.
void VUKCDeviceImpl::logDropped(Kind kind, unsigned channel)
{
    // The shared pointer keeps the queue alive while its count is read. Without a queue the sum is
    // 0 and nothing is logged.
    const std::shared_ptr<VodFrameQueue> queue = vodSlots.queue(kind, channel);
    const unsigned long long dropped = queue ? queue->dropped() : 0;
    if (dropped)
        LOG_WARNING("(vkdvipl) %s vod%s of channel %u: %llu frames dropped while its reader was behind",
                    qUtf8Printable(logAddress()), kind == VodBufferSlots::Download ? " dl" : "", channel, dropped);
}
