/*
 * A byte queue in one allocation, the control block first and the data after it. Put advances in,
 * get and skip advance out; both counters may run past the size and are masked to find a position,
 * which needs a power-of-two size. Put and get move what fits and return that count. They take no
 * lock themselves, so threads sharing a ring hold ring_buffer_lock around them.
 */
#include "ring_buffer.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "ring_buffer_impl.h"

namespace {

// With size 16, in 20 and out 10 the ring holds 10 bytes, though in is past the size.
uint32_t usedBytes(const ring_buffer *rb) { return rb->in - rb->out; }

// Smallest power of two >= size; 0 when it does not fit 32 bits.
uint32_t roundCapacity(uint32_t size)
{
    if (size == 0)
        return 2;
    if ((size & (size - 1)) == 0)
        return size;
    // Above this bound the doubling below would wrap to 0 and never end.
    if (size > 0x80000000u)
        return 0;
    uint32_t c = 1;
    while (c < size)
        c <<= 1;
    return c;
}

void consumed(ring_buffer *rb, uint32_t n)
{
    rb->out += n;
    // An empty ring restarts at 0, so the next bytes lie in one piece.
    if (rb->in == rb->out)
        rb->in = rb->out = 0;
}

} // namespace

ring_buffer *ring_buffer_create(uint32_t size)
{
    const uint32_t capacity = roundCapacity(size);
    void *block = capacity ? malloc(static_cast<size_t>(capacity) + RING_BUFFER_HEADER_AREA) : nullptr;
    if (!block) {
        fprintf(stderr, "failed to malloc memory\n");
        return nullptr;
    }
    memset(block, 0, RING_BUFFER_HEADER_AREA);
    ring_buffer *rb = new (block) ring_buffer;
    rb->data = static_cast<uint8_t *>(block) + RING_BUFFER_HEADER_AREA;
    rb->size = capacity;
    rb->in = rb->out = 0;
    return rb;
}

void ring_buffer_free(ring_buffer *rb)
{
    if (!rb)
        return;
    // The object was built with placement new in malloc memory, so destruction and free are
    // separate steps.
    rb->~ring_buffer();
    free(rb);
}

void ring_buffer_lock(ring_buffer *rb)
{
    if (rb)
        rb->lock.lock();
}

void ring_buffer_unlock(ring_buffer *rb)
{
    if (rb)
        rb->lock.unlock();
}

uint32_t ring_buffer_put(ring_buffer *rb, const void *src, uint32_t n)
{
    if (!rb || !src || n == 0)
        return 0;
    // With size 16, in 12, out 8 and n 6, m is 6: four bytes go to position 12 and two to the
    // start.
    const uint32_t m = std::min(n, rb->size - usedBytes(rb));
    const uint32_t at = rb->in & (rb->size - 1);
    const uint32_t first = std::min(m, rb->size - at);
    memcpy(rb->data + at, src, first);
    memcpy(rb->data, static_cast<const uint8_t *>(src) + first, m - first);
    rb->in += m;
    return m;
}

uint32_t ring_buffer_get(ring_buffer *rb, void *dst, uint32_t n)
{
    if (!rb || !dst || n == 0)
        return 0;
    const uint32_t m = std::min(n, usedBytes(rb));
    const uint32_t at = rb->out & (rb->size - 1);
    const uint32_t first = std::min(m, rb->size - at);
    memcpy(dst, rb->data + at, first);
    memcpy(static_cast<uint8_t *>(dst) + first, rb->data, m - first);
    consumed(rb, m);
    return m;
}

uint32_t ring_buffer_peek(ring_buffer *rb, uint32_t n, uint8_t **first, uint32_t *firstLen,
                          uint8_t **second, uint32_t *secondLen)
{
    // This return leaves the output arguments untouched, while an empty ring sets them to null and
    // 0.
    if (!rb || n == 0)
        return 0;
    uint8_t *f = nullptr;
    uint8_t *s = nullptr;
    uint32_t fl = 0;
    uint32_t sl = 0;
    const uint32_t m = std::min(n, usedBytes(rb));
    if (m) {
        const uint32_t at = rb->out & (rb->size - 1);
        f = rb->data + at;
        fl = std::min(m, rb->size - at);
        if (m > fl) {
            s = rb->data;
            sl = m - fl;
        }
    }
    if (first)
        *first = f;
    if (firstLen)
        *firstLen = fl;
    if (second)
        *second = s;
    if (secondLen)
        *secondLen = sl;
    return m;
}

void ring_buffer_skip(ring_buffer *rb, uint32_t n)
{
    // Held to the bytes present, as out must not overtake in or usedBytes would wrap.
    if (rb)
        consumed(rb, std::min(n, usedBytes(rb)));
}

void ring_buffer_reset(ring_buffer *rb)
{
    if (rb)
        rb->in = rb->out = 0;
}

uint32_t ring_buffer_space(const ring_buffer *rb) { return rb ? rb->size - usedBytes(rb) : 0; }

uint32_t ring_buffer_len(const ring_buffer *rb) { return rb ? usedBytes(rb) : 0; }

uint32_t ring_buffer_capacity(const ring_buffer *rb) { return rb ? rb->size : 0; }
