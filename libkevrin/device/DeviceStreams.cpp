// Stream slots of a device object: the frame producers on the protocol
// libraries' threads and the reader on the caller's thread.
#include "DeviceAbstract.h"

#include <atomic>
#include <climits>

#include <QVarLengthArray>


#include "FrameLogLatch.h"
#include "Logger.h"
#include "frame_record.h"

LOGGING_CATEGORY("kevrin")

namespace {

// Slots that a handle did not match, per producer kind, for all devices:
// only the first few are worth a log line.
std::atomic<int> g_missCount[3];
const int kMissesLogged = 4;

QString indexError(const char *format, int index, int size)
{
    return QString(format).arg(index).arg(size);
}

} // namespace

int DeviceAbstract::getStreamSlotCount() const
{
    DeviceLock g(mutex);
    return streamSlots.size();
}

// The caller holds the mutex and keeps it while it uses the slot, otherwise the answer could be
// outdated. Each refusal is logged, so the per-frame paths make their own range test instead. The
// message needs %1 for the index and %2 for the size.
bool DeviceAbstract::slotIndexValidLocked(int index, const char *indexMessage) const
{
    if (index >= 0 && index < streamSlots.size())
        return true;
    LOG_ERROR("(dvastt) " + indexError(indexMessage, index, streamSlots.size()));
    return false;
}

void *DeviceAbstract::getStreamHandle(int index) const
{
    DeviceLock g(mutex);
    return slotIndexValidLocked(index, "index = %1, size = %2") ? streamSlots[index].handle : nullptr;
}

bool DeviceAbstract::getStreamEnabled(int index) const
{
    DeviceLock g(mutex);
    return slotIndexValidLocked(index, "index=%1, size=%2") && streamSlots[index].enabled;
}

// The returned pointer carries no ownership: it is valid only as long as the slot, or another
// holder of the shared StreamFrames, keeps the buffer. readFrame and writeFrame copy the shared
// pointer instead.
ring_buffer *DeviceAbstract::getStreamBuf(int index) const
{
    DeviceLock g(mutex);
    if (!slotIndexValidLocked(index, "index=%1, size=%2"))
        return nullptr;
    const std::shared_ptr<StreamFrames> &frames = streamSlots[index].frames;
    return frames ? frames->buffer() : nullptr;
}

FrameSemaphore *DeviceAbstract::getFrameSemaphore(int index) const
{
    DeviceLock g(mutex);
    if (!slotIndexValidLocked(index, "index=%1, size=%2"))
        return nullptr;
    const std::shared_ptr<StreamFrames> &frames = streamSlots[index].frames;
    return frames ? frames->semaphore() : nullptr;
}

// Needs the mutex and a valid index. A slot that already has a buffer keeps it, together with the
// frames queued in it. If none can be created, the slot is left disabled, so an enabled slot has a
// buffer.
bool DeviceAbstract::openStreamSlotLocked(int index)
{
    StreamSlot &slot = streamSlots[index];
    if (!slot.frames)
        slot.frames = StreamFrames::create(uint32_t(streamBufferSize(index)));
    if (!slot.frames) {
        LOG_ERROR("(dvastt) ch %d", index);
        slot.enabled = false;
        return false;
    }
    slot.enabled = true;
    return true;
}

// Needs the mutex and a valid index. Only the slot's share of the buffer is dropped: a readFrame
// or writeFrame that copied the pointer before keeps the buffer alive until it returns.
void DeviceAbstract::closeStreamSlotLocked(int index)
{
    if (!streamSlots.made())
        return; // every slot is closed
    StreamSlot &slot = streamSlots[index];
    slot.enabled = false;
    slot.frames.reset();
}

void DeviceAbstract::setStreamEnabled(int index, bool enabled)
{
    DeviceLock g(mutex);
    if (!slotIndexValidLocked(index, "index=%1, size=%2"))
        return;
    if (enabled)
        openStreamSlotLocked(index);
    else
        closeStreamSlotLocked(index);
}

// The drivers pass valid indices; a wrong one is refused like the other setters.
void DeviceAbstract::setStreamStatus(int index, KChannelStatus status)
{
    DeviceLock g(mutex);
    if (slotIndexValidLocked(index, "index=%1, size=%2"))
        streamSlots[index].status = status;
}

// The drivers call this when they switch a stream off: a slot that is off
// lets its buffer go; one switched on again meanwhile is emptied.
void DeviceAbstract::resetStreamBuffer(int index)
{
    // Declared ahead of the block with the lock, so it is destroyed after the lock; that order is
    // what delays the freeing.
    std::shared_ptr<StreamFrames> frames;
    {
        DeviceLock g(mutex);
        if (!slotIndexValidLocked(index, "index=%1, size=%2"))
            return;
        if (!streamSlots.at(index).enabled) {
            // Freed after the mutex is released, unless a reader still holds it.
            if (streamSlots.made())
                frames.swap(streamSlots[index].frames);
            return;
        }
        frames = streamSlots.at(index).frames;
    }
    if (!frames)
        return;
    // The slot is on again, so its buffer is emptied in place, under the ring's own lock and
    // without the device mutex. The semaphore is drained as well, since counts left over would
    // wake the reader for frames that are gone.
    ring_buffer_lock(frames->buffer());
    ring_buffer_reset(frames->buffer());
    ring_buffer_unlock(frames->buffer());
    frames->semaphore()->drain();
}

// Slots lie channel by channel: with StreamNumPerChannel at 3, channel 2 and stream 1 give 2 * 3 +
// 1 = 7. The product is formed in long long so that it cannot overflow an int. The result is not
// tested against the slot count; that is left to the callers.
int DeviceAbstract::slotIndexLocked(int channel, int stream) const
{
    const long long index = static_cast<long long>(channel) * userData.StreamNumPerChannel + stream;
    // Anything beyond int is outside the slots; -1 keeps it reported as such.
    return index < INT_MIN || index > INT_MAX ? -1 : static_cast<int>(index);
}

// Needs the mutex. The first slot with this handle wins, and -1 means that none has it.
int DeviceAbstract::findSlotByHandleLocked(void *handle) const
{
    for (int i = 0; i < streamSlots.size(); ++i)
        if (streamSlots[i].handle == handle)
            return i;
    return -1;
}

// Same layout as slotIndexLocked, but multiplied by streamsPerChannel instead of
// userData.StreamNumPerChannel. Where the two differ, one pair names two slots: with 2 here and 3
// there, channel 1 and stream 0 give slot 2 here and slot 3 there.
int DeviceAbstract::codecIndexLocked(int channel, int stream) const
{
    const long long index = static_cast<long long>(channel) * streamsPerChannel + stream;
    return index < INT_MIN || index > INT_MAX ? -1 : static_cast<int>(index);
}

KRetError DeviceAbstract::getCodecInfo(int channel, int stream, KVideoEncPara &video, KAudioEncPara &audio) const
{
    DeviceLock g(mutex);
    const int index = codecIndexLocked(channel, stream);
    if (!slotIndexValidLocked(index, "index: %1, size: %2"))
        return KRET_INVALID_ARG;
    // Both are copied in one hold of the mutex, so they belong to the same update by setCodecInfo
    // or onCodecChanged. On a refused index the caller's structures stay untouched.
    video = streamSlots[index].video;
    audio = streamSlots[index].audio;
    return KRET_OK;
}

KRetError DeviceAbstract::setCodecInfo(int channel, int stream, const KVideoEncPara &video,
                                       const KAudioEncPara &audio)
{
    DeviceLock g(mutex);
    const int index = codecIndexLocked(channel, stream);
    if (!slotIndexValidLocked(index, "index: %1, size: %2"))
        return KRET_INVALID_ARG;
    streamSlots[index].video = video;
    streamSlots[index].audio = audio;
    return KRET_OK;
}

// Takes the slot index itself, not a channel and stream pair as getCodecInfo does.
KRetError DeviceAbstract::getAudioCodec(int index, KAudioEncPara &audio) const
{
    DeviceLock g(mutex);
    if (!slotIndexValidLocked(index, "index: %1, size: %2"))
        return KRET_INVALID_ARG;
    audio = streamSlots[index].audio;
    return KRET_OK;
}

// A producer names its slot either by channel and stream, both non-negative, or by its handle. The
// index computed from a pair may lie outside the slots and still has to be tested; a handle gives
// an existing slot or -1.
int DeviceAbstract::producerIndex(void *handle, int channel, int stream, MissKind kind) const
{
    DeviceLock g(mutex);
    if (channel >= 0 && stream >= 0)
        return slotIndexLocked(channel, stream);
    const int index = findSlotByHandleLocked(handle);
    // fetch_add returns the count before the addition, so the misses that see 0 to 3 are logged
    // and the fifth and later ones stay quiet. A handle that was found does not touch the counter.
    if (index < 0 && g_missCount[kind].fetch_add(1) < kMissesLogged)
        LOG_ERROR("(dvastt) can not find handle %p", handle);
    return index;
}

uint32_t DeviceAbstract::toBitWidth(uint32_t code) { return kframe_bits_per_sample(code); }

// Copies what it needs from the slot under the mutex and then works on the copy, so the ring write
// does not hold up other users of the device. The shared pointer keeps the buffer alive if the
// slot is closed meanwhile. Video and audio are latched apart, so one does not hide or repeat the
// other's messages.
void DeviceAbstract::writeFrame(int index, const KFrameHeader &header, const uint8_t *data, bool video)
{
    const FrameLogLatch::Path path = video ? FrameLogLatch::VideoIn : FrameLogLatch::AudioIn;
    void *handle = nullptr;
    bool enabled = false;
    std::shared_ptr<StreamFrames> frames;
    {
        DeviceLock g(mutex);
        // Tested here and not with slotIndexValidLocked, which would log for every frame;
        // outsideChanged stays quiet while the same wrong index repeats.
        if (index < 0 || index >= streamSlots.size()) {
            if (frameLog->outsideChanged(path, index))
                LOG_ERROR("(dvastt) " + indexError("index = %1, size = %2", index, streamSlots.size()));
            return;
        }
        const StreamSlot &s = streamSlots.at(index);
        handle = s.handle;
        enabled = s.enabled;
        frames = s.frames;
    }
    if (!enabled) {
        // changed() stands first so that the condition is noted for audio too, although only video
        // logs it.
        if (frameLog->changed(path, index, FrameLogLatch::Disabled) && video)
            LOG_DEBUG("(dvastt) " + QString("invalid video data: video disabled(%1)[index%2] %3")
                                        .arg(QString::asprintf("%p", handle))
                                        .arg(index)
                                        .arg(logAddress()));
        return;
    }
    if (!frames) {
        if (frameLog->changed(path, index, FrameLogLatch::NoBuffer))
            LOG_ERROR("(dvastt) " + QString("[%1:%2] buf is null").arg(logAddress()).arg(index));
        return;
    }
    ring_buffer *buffer = frames->buffer();
    ring_buffer_lock(buffer);
    // A frame that does not fit is dropped; the producer does not wait for room. The semaphore is
    // released only after a successful put, so the reader is woken for a frame that is already
    // complete in the ring.
    if (kframe_put(buffer, header, data)) {
        // At the maximum count the frame stays queued; a later count reads it.
        frames->semaphore()->release();
        // Noting Ok arms the latch again: the next time the buffer fills up, it is logged anew.
        frameLog->changed(path, index, FrameLogLatch::Ok);
    } else if (frameLog->changed(path, index, FrameLogLatch::Full)) {
        const char *full = video ? "[%1:%2]video buf is full" : "[%1:%2] audio buf is full";
        LOG_ERROR("(dvastt) " + QString(full).arg(logAddress()).arg(index));
    }
    ring_buffer_unlock(buffer);
}

void DeviceAbstract::onLiveVideoData(void *handle, int channel, int stream, KVideoFrame *frame)
{
    if (!frame)
        return;
    const int index = producerIndex(handle, channel, stream, MissVideo);
    // A failed handle lookup ends here, as producerIndex has already dealt with its logging. A bad
    // index from a given channel and stream goes on, so that writeFrame reports it.
    if (index < 0 && (channel < 0 || stream < 0))
        return;
    writeFrame(index, kframe_video_header(*frame), frame->data, true);
}

void DeviceAbstract::onLiveAudioData(void *handle, int channel, int stream, KAudioFrame *frame)
{
    const int index = producerIndex(handle, channel, stream, MissAudio);
    if (index < 0 && (channel < 0 || stream < 0))
        return;
    handleAudioDataImpl(index, frame);
}

void DeviceAbstract::onLiveAudioDataImpl(void *, int channel, KAudioFrame *frame)
{
    // The channel's streams as the camera counts them, but only the slots that
    // exist: the camera's count may name streams this device never had.
    QVarLengthArray<int, 8> enabled;
    {
        DeviceLock g(mutex);
        const int perChannel = userData.StreamNumPerChannel;
        const long long first = static_cast<long long>(perChannel) * channel;
        // A negative channel makes first negative and is refused here, as is a camera count below
        // 1, which would leave no stream to visit.
        if (perChannel < 1 || first < 0 || first >= streamSlots.size()) {
            if (frameLog->outsideChanged(FrameLogLatch::AudioIn, first))
                LOG_ERROR("(dvastt) " + QString("index=%1, size=%2").arg(first).arg(streamSlots.size()));
            return;
        }
        // With 3 streams per channel, channel 1 and 5 slots, first is 3 and the loop visits slots
        // 3 and 4, then stops at the slot count.
        for (long long index = first; index < first + perChannel && index < streamSlots.size(); ++index)
            if (streamSlots.at(int(index)).enabled)
                enabled.append(int(index));
    }
    // Runs after the mutex is released, as writeFrame takes it for each slot. writeFrame also
    // looks at the slot again, so one switched off since the list was made drops the frame.
    for (int index : enabled)
        handleAudioDataImpl(index, frame);
}

void DeviceAbstract::handleAudioDataImpl(int index, KAudioFrame *frame)
{
    if (frame)
        writeFrame(index, kframe_audio_header(*frame), frame->data, false);
}

void DeviceAbstract::onCodecChanged(void *handle, const KVideoEncPara &video, const KAudioEncPara &audio,
                                    int stream)
{
    // A non-negative stream is used directly as the slot index, with no channel in it; a negative
    // one means the slot is found by its handle.
    const int index = stream < 0 ? producerIndex(handle, -1, -1, MissCodec) : stream;
    if (stream < 0 && index < 0)
        return;
    // A stream's codec may come before the stream is opened: it is kept for
    // every slot, with or without its frame buffer.
    DeviceLock g(mutex);
    // Negative indices have returned above, so the upper bound is enough. It is tested in the same
    // hold that writes the slot.
    if (index >= streamSlots.size()) {
        LOG_ERROR("(dvastt) " + QString("index %1 buf is null").arg(index));
        return;
    }
    streamSlots[index].video = video;
    streamSlots[index].audio = audio;
}

// Checks the connection, then the buffer, then waits for one semaphore count and takes one frame
// for it. A lost connection is therefore reported at once, even if frames are still queued. A
// timeout is neither logged nor noted in the latch, as an idle stream is no error.
KRetError DeviceAbstract::readFrame(int channel, int stream, KFrameHeader *frame, int timeoutMs)
{
    if (!frame) {
        LOG_ERROR("(dvastt) frame is null");
        return KRET_INVALID_ARG;
    }
    // The reader asks again and again: each condition is logged once, until it changes.
    int index;
    int slotCount;
    KChannelStatus status;
    // Held until the read ends: a close meanwhile does not free it.
    std::shared_ptr<StreamFrames> frames;
    {
        // Index, status, slot count and buffer are read in one hold, so the checks below judge a
        // single moment.
        DeviceLock g(mutex);
        index = slotIndexLocked(channel, stream);
        status = connectStatusLocked();
        slotCount = streamSlots.size();
        if (index >= 0 && index < slotCount)
            frames = streamSlots.at(index).frames;
    }
    if (status != KCS_CONNECTED) {
        // The status is combined with 0x100 so that it cannot equal Ok or a slot condition: status
        // 0 is noted as 0x100. A change from one unconnected status to another is logged again.
        if (frameLog->changed(FrameLogLatch::ReaderStatus, 0, FrameLogLatch::NotConnected | int(status)))
            LOG_ERROR("(dvastt) connect status : %d", int(status));
        return KRET_STREAM_NOT_CONNECTED;
    }
    frameLog->changed(FrameLogLatch::ReaderStatus, 0, FrameLogLatch::Ok);
    if (!frames) {
        // Two cases end here: a slot without a buffer, latched by slot, and an index outside the
        // slots, latched by its value because it has no entry in the table.
        const bool inside = index >= 0 && index < slotCount;
        if (inside ? frameLog->changed(FrameLogLatch::Reader, index, FrameLogLatch::NoBuffer)
                   : frameLog->outsideChanged(FrameLogLatch::Reader, index)) {
            if (!inside)
                LOG_ERROR("(dvastt) " + indexError("index=%1, size=%2", index, slotCount));
            LOG_ERROR("(dvastt) index%d buf or semap is invalid", index);
        }
        return KRET_NO_BUFFER;
    }
    // Waits with neither the mutex nor the ring lock held; otherwise the producer could not queue
    // the frame being waited for.
    if (frames->semaphore()->wait(timeoutMs) == FrameSemaphore::TimedOut)
        return KRET_TIMEOUT;

    ring_buffer *buffer = frames->buffer();
    ring_buffer_lock(buffer);
    uint32_t headerBytes = 0;
    const KFrameTake taken = kframe_take(buffer, frame, &headerBytes);
    ring_buffer_unlock(buffer);
    if (taken == KFRAME_TAKEN) {
        frameLog->changed(FrameLogLatch::Reader, index, FrameLogLatch::Ok);
        return KRET_OK;
    }
    // Nothing resynchronises the buffer until it is reset: later reads fail alike.
    if (frameLog->changed(FrameLogLatch::Reader, index, FrameLogLatch::Corrupted)) {
        switch (taken) {
        case KFRAME_SHORT_HEADER:
            LOG_ERROR("(dvastt) stream buf is corrupted err %u", headerBytes);
            break;
        case KFRAME_BAD_MAGIC:
            LOG_ERROR("(dvastt) frame header is corrupted %u", frame->magic);
            break;
        default:
            LOG_ERROR("(dvastt) frame data is corrupted");
            break;
        }
    }
    return KRET_CORRUPTED_DATA;
}
