#pragma once
// A first-in first-out byte queue in one heap block: a 256-byte header area
// followed by the data area, capacity a power of two. The counters run freely
// and wrap modulo 2^32; a read that empties the queue sets both back to 0.
// Callers bracket every data call with ring_buffer_lock/ring_buffer_unlock;
// the data calls themselves do not lock. Every call accepts a null buffer.
#include <stdint.h>

struct ring_buffer;

enum : uint32_t { RING_BUFFER_HEADER_AREA = 256 };

// Capacity: size rounded up to a power of two, 0 becoming 2. Null when the
// block cannot be allocated (or the capacity would not fit 32 bits).
ring_buffer *ring_buffer_create(uint32_t size);
void ring_buffer_free(ring_buffer *rb);

void ring_buffer_lock(ring_buffer *rb);
void ring_buffer_unlock(ring_buffer *rb);

uint32_t ring_buffer_put(ring_buffer *rb, const void *src, uint32_t n);
uint32_t ring_buffer_get(ring_buffer *rb, void *dst, uint32_t n);
// Shows up to n used bytes in at most two spans without consuming them.
uint32_t ring_buffer_peek(ring_buffer *rb, uint32_t n, uint8_t **first, uint32_t *firstLen,
                          uint8_t **second, uint32_t *secondLen);
// Consumes up to n bytes (never more than are used).
void ring_buffer_skip(ring_buffer *rb, uint32_t n);
void ring_buffer_reset(ring_buffer *rb);
uint32_t ring_buffer_space(const ring_buffer *rb);
uint32_t ring_buffer_len(const ring_buffer *rb);
uint32_t ring_buffer_capacity(const ring_buffer *rb);
