#pragma once
// The frames of one playback or download, from its start to its stop: whole
// records (KFrameHeader, payload, zero padding) in a ring buffer, and the
// count of records waiting, which plays the frame semaphore. Count and bytes
// change together under the buffer's lock, so the count is always the number
// of records in the buffer, and a frame that would take the count past its
// maximum is dropped like one that does not fit.
//
// The empty record that ends a stream always finds room: other frames leave
// room for one header and one count. A queue with flow marks (a download)
// asks its writer to hold the sender back when it reaches the high mark and
// to let it go when a reader brought it back to the low mark, so that
// nothing is dropped; a queue without (a playback) drops frames that do not
// fit, and counts them.
//
// A stop closes the queue: waiting readers wake, later writes are refused.
// Its memory goes with the last holder, so a write or read that overlaps the
// stop never touches a freed buffer; a restart makes a new queue.
#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <memory>

#include "KFrameHeader.h"
#include "ring_buffer.h"

class VodFrameQueue
{
public:
    enum : uint32_t { BufferSize = 2 * 1024 * 1024, MaxFrames = 1024 };

    // Null when the buffer cannot be allocated.
    static std::shared_ptr<VodFrameQueue> create(uint32_t bufferSize = BufferSize, uint32_t maxFrames = MaxFrames);
    ~VodFrameQueue();
    VodFrameQueue(const VodFrameQueue &) = delete;
    VodFrameQueue &operator=(const VodFrameQueue &) = delete;

    // Marks in bytes and frames; the high marks must leave room for what
    // the sender has on its way when it is asked to hold.
    struct FlowMarks {
        uint32_t highBytes, lowBytes, highFrames, lowFrames;
    };
    void setFlowMarks(const FlowMarks &marks);

    enum PutResult { Queued, Full, Closed };
    struct PutNote {
        bool hold = false; // the high mark was reached: hold the sender back
    };
    // Stores header, payload and padding whole, or nothing.
    PutResult put(const KFrameHeader &header, const uint8_t *payload);
    PutResult put(const KFrameHeader &header, const uint8_t *payload, PutNote &note);

    enum TakeResult {
        Taken,
        TimedOut,
        Stopped,     // closed, before or during the wait
        TooLarge,    // the frame exceeds the caller's record; it is skipped
        ShortHeader, // the buffer held fewer than 56 bytes; it is reset
        BadMagic,    // it is reset
        ShortData,   // it is reset
    };
    struct Take {
        TakeResult result = TimedOut;
        uint32_t detail = 0; // header bytes (ShortHeader), magic (BadMagic), bytes asked (TooLarge)
        bool release = false; // the low mark was reached while the sender was held
    };
    // The next record into frame, whose capacity bytes (at least a whole
    // KFrameHeader) the caller owns: the header's first 48 bytes, then the
    // payload and padding from frame->data on. Nothing is written past
    // capacity. timeoutMs below 0 waits until a frame or the close.
    Take take(KFrameHeader *frame, size_t capacity, int timeoutMs);

    void close();
    bool isClosed() const;
    uint32_t frames() const;
    uint32_t bytes() const;
    uint32_t capacity() const;
    // Frames dropped since the start, and whether the sender is held.
    uint64_t dropped() const;
    bool holding() const;

private:
    VodFrameQueue(ring_buffer *buffer, uint32_t maxFrames);
    // Empties the buffer after a damaged record; the caller holds the lock.
    void resetLocked();
    // The record counted out of m_frames into frame, or why it could not be
    // read; the caller holds the lock.
    void takeRecordLocked(KFrameHeader *frame, size_t capacity, Take &t);
    // Whether the record fits, leaving the end record its room.
    bool fitsLocked(const KFrameHeader &header) const;
    // Lets the sender go once the queue is back at the low mark.
    void releaseIfDueLocked(Take &t);

    // The buffer's own lock as a lockable, so that waits release it.
    struct BufferLock {
        ring_buffer *rb;
        void lock() { ring_buffer_lock(rb); }
        void unlock() { ring_buffer_unlock(rb); }
    };

    ring_buffer *const m_buffer;
    const uint32_t m_maxFrames;
    mutable BufferLock m_lock;
    std::condition_variable_any m_frameReady;
    uint32_t m_frames = 0;
    bool m_closed = false;
    bool m_flow = false;
    FlowMarks m_marks{};
    bool m_holding = false;
    uint64_t m_dropped = 0;
};
