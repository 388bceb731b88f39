#pragma once
// The header area of a ring buffer; only the buffer's own code and its
// tests look inside.
#include <mutex>
#include "ring_buffer.h"

struct ring_buffer {
    uint8_t *data;
    uint32_t size;
    uint32_t in;
    uint32_t out;
    std::mutex lock;
};

static_assert(sizeof(ring_buffer) <= RING_BUFFER_HEADER_AREA, "ring buffer header fits its area");
