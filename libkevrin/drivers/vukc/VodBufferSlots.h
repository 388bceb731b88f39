#pragma once
// The playback and download streams of a device's channels: per channel one
// slot of each kind with the queue of its frames, whether it runs, the id the
// camera's frames of it carry (0: none) and its stream description as last
// received. Ids come from one counter for both kinds, so they never coincide.
// A download's queue has flow marks (VodFrameQueue): its camera is paused
// rather than a frame dropped; a playback's drops what its reader is behind.
//
// One mutex guards every slot; a queue is used after it is released, kept
// alive by its shared reference, so a stop never frees a buffer under a
// writer or reader.
#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "KVod.h"
#include "VodFrameQueue.h"

class VodBufferSlots
{
public:
    enum Kind { Playback = 0, Download = 1 };

    explicit VodBufferSlots(int channelCount, uint32_t bufferSize = VodFrameQueue::BufferSize);

    int channelCount() const { return m_channelCount; }
    bool validChannel(long long channel) const { return channel >= 0 && channel < channelCount(); }

    enum StartResult { Started, AlreadyStarted, InvalidChannel, NoMemory };
    // A new queue (the old one, if any, is closed), started, and the next id
    // into id. A running slot is refused when refuseRunning is set.
    StartResult start(Kind kind, unsigned channel, bool refuseRunning, uint32_t &id);
    // The camera refused the start of id: the slot no longer runs; id and
    // queue stay, so frames of that id are known but not taken.
    void startRefused(Kind kind, unsigned channel, uint32_t id);
    // Ends the stream of id: its queue is closed and dropped, id 0, not
    // started. A slot that meanwhile runs another id is left alone.
    void stop(Kind kind, unsigned channel, uint32_t id);

    bool isStarted(Kind kind, unsigned channel) const;
    // The slot's id (0 for none or an invalid channel).
    uint32_t id(Kind kind, unsigned channel) const;
    // The id of a started slot, else 0.
    uint32_t runningId(Kind kind, unsigned channel) const;
    std::shared_ptr<VodFrameQueue> queue(Kind kind, unsigned channel) const;

    enum PutResult { Queued, BadChannel, UnknownId, NotStarted, NoQueue, Full, Stopped };
    // A frame of the camera into the slot whose id it carries; kind tells
    // which slot that was (for every result after UnknownId).
    PutResult put(unsigned channel, uint32_t vodId, const KFrameHeader &header, const uint8_t *payload, Kind &kind);
    // The same, with what the queue asks of the writer (VodFrameQueue::put).
    PutResult put(unsigned channel, uint32_t vodId, const KFrameHeader &header, const uint8_t *payload, Kind &kind,
                  VodFrameQueue::PutNote &note);

    // The description into the slot whose id it carries; false when none does.
    bool storeSdp(unsigned channel, uint32_t vodId, const VodSdp &sdp);
    bool sdp(Kind kind, unsigned channel, VodSdp &out) const;

private:
    struct Slot {
        std::shared_ptr<VodFrameQueue> buffer; // null until a start, again after a stop
        bool started = false;
        uint32_t vodId = 0;
        VodSdp sdp;
    };
    // The slot of a frame's id; the caller holds m_mutex.
    Slot *slotOfLocked(unsigned channel, uint32_t vodId, Kind &kind);
    // Null while no slot is made; the caller holds m_mutex.
    const Slot *slotLocked(Kind kind, unsigned channel) const;

    const uint32_t m_bufferSize;
    const int m_channelCount;
    std::atomic<uint32_t> m_vodIdCounter{0};
    mutable std::mutex m_mutex;
    std::vector<Slot> m_slots[2]; // empty until the first start: a camera's channel count comes from its search answer
};
