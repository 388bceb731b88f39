/*
 * Passes frames from one writer side to waiting readers through a ring buffer of whole records.
 * put checks the room, stores the record and wakes a reader; take waits for a record or the close,
 * then reads header and payload under the same lock. With flow marks set, put reports once when
 * the high mark is reached and take reports once when the low mark is reached again; the caller
 * has to pass both on to the sender. A record that cannot be read empties the whole buffer,
 * because the start of the next one is then unknown.
 */
#include "VodFrameQueue.h"

#include <chrono>
#include <mutex>
#include <new>

#include "frame_record.h"

std::shared_ptr<VodFrameQueue> VodFrameQueue::create(uint32_t bufferSize, uint32_t maxFrames)
{
    ring_buffer *buffer = ring_buffer_create(bufferSize);
    if (!buffer)
        return nullptr;
    // The constructor is private, so std::make_shared cannot be used. The queue owns the ring
    // buffer once it is built; if it is not, the buffer has to be freed here.
    VodFrameQueue *queue = new (std::nothrow) VodFrameQueue(buffer, maxFrames);
    if (!queue) {
        ring_buffer_free(buffer);
        return nullptr;
    }
    return std::shared_ptr<VodFrameQueue>(queue);
}

VodFrameQueue::VodFrameQueue(ring_buffer *buffer, uint32_t maxFrames)
    : m_buffer(buffer), m_maxFrames(maxFrames), m_lock{buffer}
{
}

VodFrameQueue::~VodFrameQueue() { ring_buffer_free(m_buffer); }

void VodFrameQueue::setFlowMarks(const FlowMarks &marks)
{
    std::lock_guard<BufferLock> g(m_lock);
    m_flow = true;
    m_marks = marks;
}

bool VodFrameQueue::fitsLocked(const KFrameHeader &header) const
{
    const bool ends = header.length == 0;
    // Computed in 64 bits so that a huge length cannot wrap and seem to fit. A frame with a
    // payload must leave one more header and one more count free: with a maximum of 1024 it is
    // refused from 1023 waiting records on, while the empty end record still gets in as number
    // 1024.
    const uint64_t need = uint64_t(KFRAME_HEADER_SIZE) + header.length + kframe_padding(header.length) +
                          (ends ? 0 : KFRAME_HEADER_SIZE);
    return m_frames + (ends ? 1 : 2) <= m_maxFrames && need <= ring_buffer_space(m_buffer);
}

void VodFrameQueue::releaseIfDueLocked(Take &t)
{
    // Bytes and frames must both be down at their low marks, whereas either one alone reaches the
    // high mark. The gap between the marks keeps the sender from being switched at every frame.
    if (m_holding && ring_buffer_len(m_buffer) <= m_marks.lowBytes && m_frames <= m_marks.lowFrames) {
        m_holding = false;
        t.release = true;
    }
}

VodFrameQueue::PutResult VodFrameQueue::put(const KFrameHeader &header, const uint8_t *payload)
{
    PutNote note;
    return put(header, payload, note);
}

VodFrameQueue::PutResult VodFrameQueue::put(const KFrameHeader &header, const uint8_t *payload, PutNote &note)
{
    {
        std::lock_guard<BufferLock> g(m_lock);
        if (m_closed)
            return Closed;
        if (!fitsLocked(header) || !kframe_put(m_buffer, header, payload)) {
            // Counts only frames refused for lack of room; writes after the close return earlier
            // and are not counted.
            ++m_dropped;
            return Full;
        }
        ++m_frames;
        // m_holding stays set until a take releases it, so the hold is asked for once and not
        // again with every further frame.
        if (m_flow && !m_holding &&
            (ring_buffer_len(m_buffer) >= m_marks.highBytes || m_frames >= m_marks.highFrames)) {
            m_holding = true;
            note.hold = true;
        }
    }
    m_frameReady.notify_one();
    return Queued;
}

VodFrameQueue::Take VodFrameQueue::take(KFrameHeader *frame, size_t capacity, int timeoutMs)
{
    Take t;
    // Refused before anything is read, so the waiting record stays in the queue.
    if (!frame || capacity < sizeof(KFrameHeader)) {
        t.result = TooLarge;
        t.detail = KFRAME_HEADER_SIZE;
        return t;
    }
    std::unique_lock<BufferLock> g(m_lock);
    const auto ready = [this] { return m_frames > 0 || m_closed; };
    if (timeoutMs < 0) {
        m_frameReady.wait(g, ready);
    } else if (!m_frameReady.wait_for(g, std::chrono::milliseconds(timeoutMs), ready)) {
        // A timeout of 0 only looks: it returns a waiting record or TimedOut at once.
        t.result = TimedOut;
        return t;
    }
    // The close goes before waiting records: what is still in the buffer is no longer handed out.
    if (m_closed) {
        t.result = Stopped;
        return t;
    }
    // Counted down before the read, because a damaged record makes resetLocked set the count to 0;
    // taking one off after that would wrap it round.
    --m_frames;
    takeRecordLocked(frame, capacity, t);
    // Runs after failed reads too. A reset or a skipped record can bring the queue down to the low
    // mark, and without this the sender would stay held.
    releaseIfDueLocked(t);
    return t;
}

void VodFrameQueue::takeRecordLocked(KFrameHeader *frame, size_t capacity, Take &t)
{
    const uint32_t got = ring_buffer_get(m_buffer, frame, KFRAME_HEADER_SIZE);
    if (got < KFRAME_HEADER_SIZE) {
        resetLocked();
        t.result = ShortHeader;
        t.detail = got;
        return;
    }
    if (frame->magic != KFRAME_MAGIC) {
        resetLocked();
        t.result = BadMagic;
        t.detail = frame->magic;
        return;
    }
    const uint64_t want = uint64_t(frame->length) + frame->paddingLength;
    // Checked before the capacity, so that a damaged length never skips more than the buffer
    // holds. It also makes the casts of want to 32 bits below lossless.
    if (want > ring_buffer_len(m_buffer)) {
        resetLocked();
        t.result = ShortData;
        return;
    }
    // The payload goes to frame->data, which lies inside the header struct: with the data 48 bytes
    // in, 1000 bytes of payload and padding need a capacity of 1048.
    if (KFRAME_DATA_OFFSET + want > capacity) {
        // The record leaves the buffer whole, so the next one is read intact.
        ring_buffer_skip(m_buffer, uint32_t(want));
        t.result = TooLarge;
        t.detail = uint32_t(KFRAME_DATA_OFFSET + want);
        return;
    }
    ring_buffer_get(m_buffer, frame->data, uint32_t(want));
    t.result = Taken;
}

void VodFrameQueue::resetLocked()
{
    ring_buffer_reset(m_buffer);
    m_frames = 0;
}

void VodFrameQueue::close()
{
    {
        std::lock_guard<BufferLock> g(m_lock);
        // Set under the lock, so a reader that has just found nothing to do cannot miss the
        // wake-up before it sleeps. The flag is never cleared.
        m_closed = true;
    }
    m_frameReady.notify_all();
}

bool VodFrameQueue::isClosed() const
{
    std::lock_guard<BufferLock> g(m_lock);
    return m_closed;
}

uint32_t VodFrameQueue::frames() const
{
    std::lock_guard<BufferLock> g(m_lock);
    return m_frames;
}

uint32_t VodFrameQueue::bytes() const
{
    std::lock_guard<BufferLock> g(m_lock);
    return ring_buffer_len(m_buffer);
}

uint32_t VodFrameQueue::capacity() const { return ring_buffer_capacity(m_buffer); }

uint64_t VodFrameQueue::dropped() const
{
    std::lock_guard<BufferLock> g(m_lock);
    return m_dropped;
}

bool VodFrameQueue::holding() const
{
    std::lock_guard<BufferLock> g(m_lock);
    return m_holding;
}
