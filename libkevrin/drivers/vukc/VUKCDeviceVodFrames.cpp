// Playback and download frames: written into the channel's slot on the
// library's receive thread, read by the caller one at a time. A condition
// of the frame path holds for frame after frame, so it is logged when it
// begins or changes.
#include "VUKCDeviceImpl.h"

#include "FrameLogLatch.h"
#include "KLogLatch.h"
#include "KMessageParse.h"
#include "Logger.h"
#include "frame_record.h"

// Carries recorded frames from the library's callbacks to the caller's reads. The video and audio
// handlers reduce a frame to a common header for handleVodFrame, which puts it into the slot that
// its vodId belongs to; the four read methods take one frame at a time from the slot's queue
// through readVodOrDLDataImpl. Both sides share vodSlots and the log latch vodLog. A put can ask
// flow control for a hold, and a later take for the release.
LOGGING_CATEGORY("kevrin")

namespace {

using Kind = VodBufferSlots::Kind;

// Conditions of the frame path beside FrameLogLatch's own.
enum : int { UnknownId = 0x200, TimedOut = 0x300 };

// Camera payloads in the log: at most this many bytes.
constexpr int kLoggedPayload = 512;

// Gives each channel a pair of neighbouring latches, one for each kind. With the kinds numbered 0
// and 1, channel 3 has 6 and 7; a kind numbered 2 would fall on the next channel's first latch.
int latchSlot(unsigned channel, Kind kind) { return int(channel) * 2 + int(kind); }

} // namespace

// A frame that claims a length but has no data is dropped here, as there is no payload to store.
// An empty frame passes even with a null data pointer, and its reader gets KRET_NO_FRAME.
void VUKCDeviceImpl::handleVodVideoData(int channel, uint32_t vodId, KVideoFrame *frame)
{
    if (frame && (frame->data || !frame->length))
        handleVodFrame(channel, vodId, kframe_video_header(*frame), frame->data, true);
}

void VUKCDeviceImpl::handleVodAudioData(int channel, uint32_t vodId, KAudioFrame *frame)
{
    if (frame && (frame->data || !frame->length))
        handleVodFrame(channel, vodId, kframe_audio_header(*frame), frame->data, false);
}

// The slots find out from vodId whether the frame belongs to the playback or the download and
// report it in kind. The result of the put decides what is logged and whether a hold is asked for;
// a frame that was not queued is gone, and the library is not told.
void VUKCDeviceImpl::handleVodFrame(int channel, uint32_t vodId, const KFrameHeader &header, const uint8_t *data,
                                    bool video)
{
    const FrameLogLatch::Path path = video ? FrameLogLatch::VideoIn : FrameLogLatch::AudioIn;
    const char *media = video ? "video" : "audio";
    // Checked ahead of the casts to unsigned and of latchSlot, whose numbers make sense just for
    // existing channels.
    if (!vodSlots.validChannel(channel)) {
        if (vodLog->outsideChanged(path, channel))
            LOG_ERROR("(vkdvipl) vod %s data invalid channel %d", media, channel);
        return;
    }
    Kind kind = VodBufferSlots::Playback;
    VodFrameQueue::PutNote note;
    const VodBufferSlots::PutResult put = vodSlots.put(unsigned(channel), vodId, header, data, kind, note);
    const int slot = latchSlot(unsigned(channel), kind);
    const bool download = kind == VodBufferSlots::Download;
    switch (put) {
    case VodBufferSlots::Queued:
        // Resets the latch without logging, so that the next trouble counts as new: Full, Full,
        // Ok, Full gives two log lines.
        vodLog->changed(path, slot, FrameLogLatch::Ok);
        // Asked without waiting: the camera's answer comes on this thread.
        if (note.hold)
            vodFlow.request(unsigned(channel), vodId, true);
        break;
    case VodBufferSlots::UnknownId:
        // No slot owns the id, so there is no kind to go by; the condition is kept under the
        // channel's playback latch.
        if (vodLog->changed(path, latchSlot(unsigned(channel), VodBufferSlots::Playback), UnknownId))
            LOG_ERROR("(vkdvipl) unknown %s vod id %u", media, vodId);
        break;
    case VodBufferSlots::NotStarted:
        if (vodLog->changed(path, slot, FrameLogLatch::Disabled))
            LOG_DEBUG("(vkdvipl) invalid vod%s %s data:[%s:%d]", download ? " dl" : "", media,
                      qUtf8Printable(logAddress()), channel);
        break;
    case VodBufferSlots::NoQueue:
        if (vodLog->changed(path, slot, FrameLogLatch::NoBuffer))
            LOG_ERROR("(vkdvipl) %s vod %s data buf is null", qUtf8Printable(logAddress()), media);
        break;
    case VodBufferSlots::Full:
        if (vodLog->changed(path, slot, FrameLogLatch::Full))
            LOG_ERROR("(vkdvipl) %s vod(dl) %s buf is null", qUtf8Printable(logAddress()), media);
        break;
    case VodBufferSlots::BadChannel:
    case VodBufferSlots::Stopped:
        break; // a stop overtook the frame
    }
}

void VUKCDeviceImpl::handleVodSdp(int channel, uint32_t vodId, const uint8_t *data, uint32_t length)
{
    // Limits the logged text: of 2000 bytes 512 are shown, while len still says 2000. The
    // precision also ends the print at the data's end, which need not have a terminating zero.
    const int shown = data ? int(qMin<uint32_t>(length, kLoggedPayload)) : 0;
    LOG_DEBUG("(vkdvipl) vod sdp vodID: %u, sdp: %.*s, len: %u", vodId, shown,
              data ? reinterpret_cast<const char *>(data) : "", length);
    if (!vodSlots.validChannel(channel)) {
        LOG_ERROR("(vkdvipl) vod sdp invalid channel %d", channel);
        return;
    }
    VodSdp sdp;
    const KLogLatchScope latched(this); // pushed by the camera at its own pace
    // The parser takes an int, so a length above INT_MAX is turned away before the cast could make
    // it negative. Whatever is turned away here leaves the stored description as it was.
    if (!data || length > uint32_t(INT_MAX) ||
        KMessageParse::parseVodSdp(reinterpret_cast<const char *>(data), int(length), sdp) != 0)
        return;
    vodSlots.storeSdp(unsigned(channel), vodId, sdp);
}

// No size is given by the caller, so frame must point to at least VodFrameRecordSize bytes, not
// merely to a KFrameHeader. The sized variant is for buffers of another size.
KRetError VUKCDeviceImpl::vodReadFrame(unsigned channel, KFrameHeader *frame, int timeoutMs)
{
    return readVodOrDLDataImpl(VodBufferSlots::Playback, channel, frame, VodFrameRecordSize, timeoutMs);
}

KRetError VUKCDeviceImpl::vodReadDLFrame(unsigned channel, KFrameHeader *frame, int timeoutMs)
{
    return readVodOrDLDataImpl(VodBufferSlots::Download, channel, frame, VodFrameRecordSize, timeoutMs);
}

// capacity is the number of bytes behind frame; a frame that does not fit is answered with
// KRET_INVALID_ARG.
KRetError VUKCDeviceImpl::vodReadFrameSized(unsigned channel, KFrameHeader *frame, size_t capacity, int timeoutMs)
{
    return readVodOrDLDataImpl(VodBufferSlots::Playback, channel, frame, capacity, timeoutMs);
}

KRetError VUKCDeviceImpl::vodReadDLFrameSized(unsigned channel, KFrameHeader *frame, size_t capacity, int timeoutMs)
{
    return readVodOrDLDataImpl(VodBufferSlots::Download, channel, frame, capacity, timeoutMs);
}

// Common path of the four reads: checks the connection, then waits up to timeoutMs for one frame.
// KRET_TIMEOUT means that none came, and KRET_FAILED that the record taken was damaged.
KRetError VUKCDeviceImpl::readVodOrDLDataImpl(Kind kind, unsigned channel, KFrameHeader *frame, size_t capacity,
                                              int timeoutMs)
{
    const bool valid = vodSlots.validChannel(channel);
    // The 0 for an invalid channel is a filler: worthLogging then goes by the channel and not by
    // slot.
    const int slot = valid ? latchSlot(channel, kind) : 0;
    // Logs a condition of a valid slot when it changes, of an invalid one when
    // the channel changes.
    const auto worthLogging = [&](int condition) {
        return valid ? vodLog->changed(FrameLogLatch::Reader, slot, condition)
                     : vodLog->outsideChanged(FrameLogLatch::Reader, channel);
    };
    const KChannelStatus status = getConnectStatus();
    if (status != KCS_CONNECTED) {
        // The status is part of the condition, so going from one unconnected status to another is
        // logged again, while repeated reads in the same status are not.
        if (worthLogging(FrameLogLatch::NotConnected | int(status)))
            LOG_ERROR("(vkdvipl) %s %d is invalid",
                      kind == VodBufferSlots::Download ? "vod read dl frame connet status" : "vod read frame connet status",
                      int(status));
        return KRET_STREAM_NOT_CONNECTED;
    }
    // The shared pointer keeps the queue alive through a waiting take, even if a stop on another
    // thread makes the slot let go of it.
    const std::shared_ptr<VodFrameQueue> queue = vodSlots.queue(kind, channel);
    VodFrameQueue::Take taken;
    if (queue && frame)
        taken = queue->take(frame, capacity, timeoutMs);
    // A queue that was stopped, perhaps during the wait, ends the read in the same way as a
    // missing queue or a null frame.
    if (!queue || !frame || taken.result == VodFrameQueue::Stopped) {
        if (worthLogging(FrameLogLatch::NoBuffer))
            LOG_ERROR("(vkdvipl) %s vod(dl) data buf is null [%p:%p:%p]", qUtf8Printable(logAddress()),
                      static_cast<void *>(queue.get()), static_cast<void *>(queue.get()), static_cast<void *>(frame));
        return KRET_INVALID_ARG;
    }
    // Acted on ahead of the switch, so the release is asked for whatever the take's result was.
    // Without it the camera would stay paused by the hold that handleVodFrame asked for.
    if (taken.release)
        vodFlow.request(channel, vodSlots.id(kind, channel), false);
    switch (taken.result) {
    case VodFrameQueue::Taken:
        vodLog->changed(FrameLogLatch::Reader, slot, FrameLogLatch::Ok);
        // The empty frame has been taken from the queue all the same, so the next read goes on to
        // the one behind it.
        return frame->length == 0 ? KRET_NO_FRAME : KRET_OK;
    case VodFrameQueue::TimedOut:
        if (worthLogging(TimedOut))
            LOG_INFO("(vkdvipl) read frame %s timeout %d ms", qUtf8Printable(logAddress()), timeoutMs);
        return KRET_TIMEOUT;
    // This case and those below it are logged each time they occur, without the latch.
    case VodFrameQueue::TooLarge:
        LOG_ERROR("(vkdvipl) vod(dl) frame of %u bytes exceeds the record's %zu", taken.detail, capacity);
        return KRET_INVALID_ARG;
    case VodFrameQueue::ShortHeader:
        LOG_ERROR("(vkdvipl) read vod(dl) data err %u", taken.detail);
        return KRET_FAILED;
    case VodFrameQueue::BadMagic:
        LOG_ERROR("(vkdvipl) read vod(dl) frame header is corrupted %u", taken.detail);
        return KRET_FAILED;
    default:
        LOG_ERROR("(vkdvipl) frame data is corrupted");
        return KRET_FAILED;
    }
}
