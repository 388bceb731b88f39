#pragma once
// One stream of a camera inside a device object; index = channel x streams
// per channel + stream. The device object guards the fields with its mutex;
// the buffer's bytes have its own lock. The frame buffer exists only while
// the stream is open, and the table of slots itself is made when a slot is
// first written: a camera's search record of many streams costs no memory
// until the camera is used.
#include <stdint.h>
#include <memory>
#include "KCodec.h"
#include "KEnums.h"
#include "StreamFrames.h"

struct StreamSlot {
    void *handle = nullptr; // the stream's own connection (per-stream driver)
    KChannelStatus status = KCS_UNCONNECTED;
    std::shared_ptr<StreamFrames> frames; // null while the stream is closed
    bool enabled = false; // frames of a slot whose flag is false are dropped
    KVideoEncPara video;
    KAudioEncPara audio;
};

// The stream slots of a device: size() slots, the table made when a slot is
// first written (non-const operator[]). Until then every slot reads as a
// cleared one, and a range-for sees none, as there is nothing set to see.
class StreamSlotTable
{
public:
    int size() const { return m_count; }
    void resize(int count)
    {
        m_slots.reset();
        m_count = count > 0 ? count : 0;
    }
    void clear() { resize(0); }

    StreamSlot &operator[](int index)
    {
        if (!m_slots)
            m_slots.reset(new StreamSlot[size_t(m_count)]);
        return m_slots[size_t(index)];
    }
    const StreamSlot &operator[](int index) const { return at(index); }
    // Never makes the table.
    const StreamSlot &at(int index) const
    {
        static const StreamSlot cleared;
        return m_slots ? m_slots[size_t(index)] : cleared;
    }
    bool made() const { return bool(m_slots); }

    StreamSlot *begin() { return m_slots.get(); }
    StreamSlot *end() { return m_slots ? m_slots.get() + m_count : nullptr; }
    const StreamSlot *begin() const { return m_slots.get(); }
    const StreamSlot *end() const { return m_slots ? m_slots.get() + m_count : nullptr; }

private:
    int m_count = 0;
    std::unique_ptr<StreamSlot[]> m_slots;
};
