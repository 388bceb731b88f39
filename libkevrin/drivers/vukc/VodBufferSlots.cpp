/*
 * Keeps the playback and download streams of each channel apart and leads every incoming frame to
 * the right queue by the id it carries. A start puts a fresh queue and a new id into the slot; put
 * and storeSdp then find the slot by that id, while readers fetch the queue by kind and channel.
 * Frames of an earlier stream carry an id no slot holds any more and are turned away. The slots'
 * mutex covers only the lookup or exchange; storing a frame and closing a queue happen after it is
 * released, on a shared reference.
 */
#include "VodBufferSlots.h"

// A negative count becomes 0, which makes every channel invalid, so no method gets as far as
// indexing a slot.
VodBufferSlots::VodBufferSlots(int channelCount, uint32_t bufferSize)
    : m_bufferSize(bufferSize), m_channelCount(channelCount > 0 ? channelCount : 0)
{
}

// Does not check the channel: callers have passed it through validChannel first.
const VodBufferSlots::Slot *VodBufferSlots::slotLocked(Kind kind, unsigned channel) const
{
    return m_slots[kind].empty() ? nullptr : &m_slots[kind][channel];
}

VodBufferSlots::StartResult VodBufferSlots::start(Kind kind, unsigned channel, bool refuseRunning, uint32_t &id)
{
    if (!validChannel(channel))
        return InvalidChannel;
    // An early way out that saves the allocation. It does not decide the matter, because the lock
    // is released again before the slot is changed.
    if (refuseRunning && isStarted(kind, channel))
        return AlreadyStarted;
    // Allocated outside the lock: 2 MiB is not made while frames wait.
    std::shared_ptr<VodFrameQueue> fresh = VodFrameQueue::create(m_bufferSize);
    // On failure the slot is still untouched, so a stream already running there goes on with its
    // old queue.
    if (!fresh)
        return NoMemory;
    // A download is a file the operator keeps: its camera is held back at
    // half the buffer, which leaves the other half for what is on its way.
    if (kind == Download)
        fresh->setFlowMarks({m_bufferSize / 2, m_bufferSize / 4, VodFrameQueue::MaxFrames / 2,
                             VodFrameQueue::MaxFrames / 4});
    // Up to here the new queue is known to this call alone, so its flow marks are in place before
    // the first frame. With the default 2 MiB buffer a download is held at 1 MiB or 512 frames and
    // let go at 512 KiB and 256 frames.
    std::shared_ptr<VodFrameQueue> old;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // The channels' slots are made at the first start.
        if (m_slots[kind].empty())
            for (std::vector<Slot> &slots : m_slots)
                slots.resize(size_t(m_channelCount));
        Slot &s = m_slots[kind][channel];
        // Asked again under the lock: two starts may both have passed the first test, and only one
        // may take the slot.
        if (refuseRunning && s.started)
            return AlreadyStarted;
        // Ids wrap after 2^32 starts; 0 stays "none".
        uint32_t next = ++m_vodIdCounter;
        if (next == 0)
            next = ++m_vodIdCounter;
        // The old queue is moved out here and closed after the lock is released, so closing it
        // never holds up the other channels. Its readers then wake with Stopped.
        old.swap(s.buffer);
        s.buffer = fresh;
        s.started = true;
        s.vodId = next;
        id = next;
    }
    if (old)
        old->close();
    return Started;
}

void VodBufferSlots::startRefused(Kind kind, unsigned channel, uint32_t id)
{
    if (!validChannel(channel))
        return;
    std::lock_guard<std::mutex> g(m_mutex);
    if (m_slots[kind].empty())
        return;
    Slot &s = m_slots[kind][channel];
    // The refusal may arrive after a newer start has taken the slot; the id keeps it from ending
    // that stream.
    if (s.vodId == id)
        s.started = false;
}

void VodBufferSlots::stop(Kind kind, unsigned channel, uint32_t id)
{
    if (!validChannel(channel))
        return;
    std::shared_ptr<VodFrameQueue> old;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (m_slots[kind].empty())
            return;
        Slot &s = m_slots[kind][channel];
        // Same guard as in startRefused: a late stop must not close the queue of a newer stream.
        if (s.vodId != id)
            return;
        old.swap(s.buffer);
        s.started = false;
        s.vodId = 0;
    }
    if (old)
        old->close();
}

bool VodBufferSlots::isStarted(Kind kind, unsigned channel) const
{
    if (!validChannel(channel))
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    const Slot *s = slotLocked(kind, channel);
    return s && s->started;
}

uint32_t VodBufferSlots::id(Kind kind, unsigned channel) const
{
    if (!validChannel(channel))
        return 0;
    std::lock_guard<std::mutex> g(m_mutex);
    const Slot *s = slotLocked(kind, channel);
    return s ? s->vodId : 0;
}

uint32_t VodBufferSlots::runningId(Kind kind, unsigned channel) const
{
    if (!validChannel(channel))
        return 0;
    std::lock_guard<std::mutex> g(m_mutex);
    const Slot *s = slotLocked(kind, channel);
    return s && s->started ? s->vodId : 0;
}

std::shared_ptr<VodFrameQueue> VodBufferSlots::queue(Kind kind, unsigned channel) const
{
    if (!validChannel(channel))
        return nullptr;
    // The caller gets its own reference, so the queue stays valid after a stop or restart; it is
    // then closed, and a take on it returns Stopped.
    std::lock_guard<std::mutex> g(m_mutex);
    const Slot *s = slotLocked(kind, channel);
    return s ? s->buffer : nullptr;
}

VodBufferSlots::Slot *VodBufferSlots::slotOfLocked(unsigned channel, uint32_t vodId, Kind &kind)
{
    // Stopped and unused slots hold id 0, so a frame with id 0 would otherwise match one of them.
    // Looking at Playback alone is enough, as start sizes both kinds together.
    if (vodId == 0 || m_slots[Playback].empty())
        return nullptr;
    for (Kind k : {Playback, Download})
        if (m_slots[k][channel].vodId == vodId) {
            kind = k;
            return &m_slots[k][channel];
        }
    return nullptr;
}

VodBufferSlots::PutResult VodBufferSlots::put(unsigned channel, uint32_t vodId, const KFrameHeader &header,
                                              const uint8_t *payload, Kind &kind)
{
    VodFrameQueue::PutNote note;
    return put(channel, vodId, header, payload, kind, note);
}

VodBufferSlots::PutResult VodBufferSlots::put(unsigned channel, uint32_t vodId, const KFrameHeader &header,
                                              const uint8_t *payload, Kind &kind, VodFrameQueue::PutNote &note)
{
    if (!validChannel(channel))
        return BadChannel;
    std::shared_ptr<VodFrameQueue> target;
    {
        std::lock_guard<std::mutex> g(m_mutex);
        // kind is written only when a slot matches; after BadChannel or UnknownId the caller's
        // variable is unchanged.
        const Slot *s = slotOfLocked(channel, vodId, kind);
        if (!s)
            return UnknownId;
        if (!s->started)
            return NotStarted;
        target = s->buffer;
    }
    if (!target)
        return NoQueue;
    // A stop may close the queue between the lookup and this call. The shared reference keeps it
    // alive, and its Closed answer becomes Stopped below.
    switch (target->put(header, payload, note)) {
    case VodFrameQueue::Queued:
        return Queued;
    case VodFrameQueue::Full:
        return Full;
    default:
        return Stopped;
    }
}

bool VodBufferSlots::storeSdp(unsigned channel, uint32_t vodId, const VodSdp &sdp)
{
    if (!validChannel(channel))
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    Kind kind;
    // Whether the slot is started is not asked, so a description that comes after startRefused is
    // still stored under its id.
    Slot *s = slotOfLocked(channel, vodId, kind);
    if (!s)
        return false;
    s->sdp = sdp;
    return true;
}

bool VodBufferSlots::sdp(Kind kind, unsigned channel, VodSdp &out) const
{
    if (!validChannel(channel))
        return false;
    std::lock_guard<std::mutex> g(m_mutex);
    const Slot *s = slotLocked(kind, channel);
    // A valid channel without slots yields true and an empty description; false means only an
    // invalid channel.
    out = s ? s->sdp : VodSdp();
    return true;
}
