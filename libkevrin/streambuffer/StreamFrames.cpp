/*
 * Allocates the ring first, then the object that owns and frees it.
 */
#include "StreamFrames.h"

#include <new>

std::shared_ptr<StreamFrames> StreamFrames::create(uint32_t capacity)
{
    ring_buffer *buffer = ring_buffer_create(capacity);
    if (!buffer)
        return nullptr;
    std::shared_ptr<StreamFrames> frames(new (std::nothrow) StreamFrames(buffer));
    // Without an object no destructor runs, so the ring is freed here.
    if (!frames)
        ring_buffer_free(buffer);
    return frames;
}

StreamFrames::~StreamFrames() { ring_buffer_free(m_buffer); }
