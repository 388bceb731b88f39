#pragma once
// The frame buffer of one open stream: the byte ring and the count of frames
// waiting in it, made together and freed together. Shared: the slot holds it
// while the stream is open, and a producer or reader that took it from the
// slot keeps it alive until it is done, so a close never frees it under them.
#include <stdint.h>

#include <memory>

#include "FrameSemaphore.h"
#include "ring_buffer.h"

class StreamFrames
{
public:
    // Null when the ring of that capacity cannot be allocated.
    static std::shared_ptr<StreamFrames> create(uint32_t capacity);
    ~StreamFrames();
    StreamFrames(const StreamFrames &) = delete;
    StreamFrames &operator=(const StreamFrames &) = delete;

    ring_buffer *buffer() const { return m_buffer; }
    FrameSemaphore *semaphore() { return &m_semaphore; }

private:
    explicit StreamFrames(ring_buffer *buffer) : m_buffer(buffer) {}

    ring_buffer *const m_buffer;
    FrameSemaphore m_semaphore{FrameSemaphore::DefaultMaximum};
};
