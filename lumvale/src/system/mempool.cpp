/*
 * Serves memory from large blocks that are cut into chunks lying end to end. A chunk starts with a
 * header and ends with a pointer to itself, so freeing reaches both neighbours without a search.
 * Each block lists its free and its allocated chunks separately. MemoryPoolAlloc takes the first
 * chunk that fits, adding blocks up to the pool's maximum, and MemoryPoolFree merges free
 * neighbours again. The pool's mutex guards lists and counters; the static helpers leave the
 * locking to their callers.
 */
#include "mempool.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Chunks are kept 16-byte aligned so that callers may store any type in them.
constexpr uint64_t kAlign = 16;
constexpr uint64_t kChunkHead = sizeof(_MP_Chunk);
constexpr uint64_t kOverhead = kChunkHead + sizeof(_MP_Chunk *);
constexpr uint64_t kBlockHead = (sizeof(_MP_Memory) + kAlign - 1) / kAlign * kAlign;

uint64_t alignDown(uint64_t v)
{
    return v / kAlign * kAlign;
}

uint64_t alignUp(uint64_t v)
{
    return (v + kAlign - 1) / kAlign * kAlign;
}

// The trailer's place follows from alloc_mem, so this has to run once the size is final; a stale
// trailer would lead trailerBefore to a wrong header.
void setTrailer(_MP_Chunk *c)
{
    _MP_Chunk *self = c;
    memcpy(reinterpret_cast<char *>(c) + c->alloc_mem - sizeof(_MP_Chunk *), &self, sizeof self);
}

_MP_Chunk *trailerBefore(_MP_Chunk *c)
{
    _MP_Chunk *prev;
    memcpy(&prev, reinterpret_cast<char *>(c) - sizeof(_MP_Chunk *), sizeof prev);
    return prev;
}

void pushFront(_MP_Chunk **list, _MP_Chunk *c)
{
    c->prev = nullptr;
    c->next = *list;
    if (*list)
        (*list)->prev = c;
    *list = c;
}

void unlink(_MP_Chunk **list, _MP_Chunk *c)
{
    if (c->prev)
        c->prev->next = c->next;
    else
        *list = c->next;
    if (c->next)
        c->next->prev = c->prev;
    c->prev = c->next = nullptr;
}

void resetBlock(_MP_Memory *mm)
{
    auto *c = reinterpret_cast<_MP_Chunk *>(mm->start);
    c->alloc_mem = mm->mem_pool_size;
    c->prev = c->next = nullptr;
    c->is_free = 1;
    setTrailer(c);
    mm->free_list = c;
    mm->alloc_list = nullptr;
    mm->alloc_mem = 0;
    mm->alloc_prog_mem = 0;
}

_MP_Memory *newBlock(MemoryPool *mp, uint64_t size)
{
    size = alignDown(size);
    if (size < kOverhead + kAlign)
        return nullptr;
    // Header and chunks share one allocation, so a single free of mm releases both.
    auto *raw = static_cast<char *>(aligned_alloc(kAlign, kBlockHead + size));
    if (!raw)
        return nullptr;
    auto *mm = reinterpret_cast<_MP_Memory *>(raw);
    memset(mm, 0, sizeof *mm);
    mm->start = raw + kBlockHead;
    mm->id = mp->last_id++;
    mm->mem_pool_size = size;
    resetBlock(mm);
    mm->next = mp->mlist;
    mp->mlist = mm;
    mp->total_mem_pool_size += size;
    return mm;
}

// Checks only that p lies in a block's chunk area, not that a live chunk starts there.
_MP_Memory *blockOf(MemoryPool *mp, const void *p)
{
    auto *cp = static_cast<const char *>(p);
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next)
        if (cp >= mm->start + kChunkHead && cp < mm->start + mm->mem_pool_size)
            return mm;
    return nullptr;
}

void *takeChunk(_MP_Memory *mm, _MP_Chunk *c, uint64_t need)
{
    // Splits only when the rest can hold more than its own overhead. A chunk of 1024 with need 144
    // leaves 880 free; with need 1008 the 16 left over stay with the chunk and count as used.
    if (c->alloc_mem - need > kOverhead) {
        auto *rest = reinterpret_cast<_MP_Chunk *>(reinterpret_cast<char *>(c) + need);
        rest->alloc_mem = c->alloc_mem - need;
        rest->is_free = 1;
        // The remainder takes the chunk's place in the free list.
        rest->prev = c->prev;
        rest->next = c->next;
        if (c->prev)
            c->prev->next = rest;
        else
            mm->free_list = rest;
        if (c->next)
            c->next->prev = rest;
        setTrailer(rest);
        c->alloc_mem = need;
        setTrailer(c);
    } else {
        unlink(&mm->free_list, c);
    }
    c->is_free = 0;
    pushFront(&mm->alloc_list, c);
    mm->alloc_mem += c->alloc_mem;
    mm->alloc_prog_mem += c->alloc_mem - kOverhead;
    return reinterpret_cast<char *>(c) + kChunkHead;
}

void *firstFit(MemoryPool *mp, uint64_t need)
{
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next) {
        // These are the free bytes in total, perhaps scattered: too few rule the block out, enough
        // do not yet promise one chunk that fits.
        if (mm->mem_pool_size - mm->alloc_mem < need)
            continue;
        for (_MP_Chunk *c = mm->free_list; c; c = c->next)
            if (c->alloc_mem >= need)
                return takeChunk(mm, c, need);
    }
    return nullptr;
}

} // namespace

extern "C" {

MemoryPool *MemoryPoolInit(uint64_t maxmempoolsize, uint64_t mempoolsize)
{
    if (mempoolsize == 0 || mempoolsize > maxmempoolsize)
        return nullptr;
    auto *mp = static_cast<MemoryPool *>(calloc(1, sizeof(MemoryPool)));
    if (!mp)
        return nullptr;
    mp->auto_extend = mempoolsize < maxmempoolsize ? 1 : 0;
    mp->mem_pool_size = alignDown(mempoolsize);
    mp->max_mem_pool_size = maxmempoolsize;
    if (!newBlock(mp, mempoolsize)) {
        free(mp);
        return nullptr;
    }
    pthread_mutex_init(&mp->lock, nullptr);
    return mp;
}

void *MemoryPoolAlloc(MemoryPool *mp, uint64_t wantsize)
{
    if (!mp || wantsize == 0 || wantsize > mp->max_mem_pool_size)
        return nullptr;
    // This is the whole chunk size. If kOverhead is 40, a request for 100 bytes needs 140, rounded
    // up to 144.
    uint64_t need = alignUp(wantsize + kOverhead);
    // No block is larger than mem_pool_size, so adding blocks would not help.
    if (need > mp->mem_pool_size)
        return nullptr;
    pthread_mutex_lock(&mp->lock);
    void *p = firstFit(mp, need);
    while (!p && mp->auto_extend && mp->total_mem_pool_size < mp->max_mem_pool_size) {
        uint64_t room = mp->max_mem_pool_size - mp->total_mem_pool_size;
        // The last block may be smaller: with a maximum of 2500 and blocks of 1024, the third gets
        // 448 from the 452 left. If that is under need, the call fails without adding it.
        uint64_t size = alignDown(room < mp->mem_pool_size ? room : mp->mem_pool_size);
        if (size < need || !newBlock(mp, size))
            break;
        p = firstFit(mp, need);
    }
    pthread_mutex_unlock(&mp->lock);
    return p;
}

int MemoryPoolFree(MemoryPool *mp, void *p)
{
    if (!mp || !p)
        return 1;
    pthread_mutex_lock(&mp->lock);
    _MP_Memory *mm = blockOf(mp, p);
    // Only computed here; c is read after blockOf has placed p in a block. p must be the exact
    // pointer MemoryPoolAlloc returned.
    auto *c = reinterpret_cast<_MP_Chunk *>(static_cast<char *>(p) - kChunkHead);
    if (!mm || c->is_free) { // not ours, or freed twice
        pthread_mutex_unlock(&mp->lock);
        return 1;
    }
    unlink(&mm->alloc_list, c);
    mm->alloc_mem -= c->alloc_mem;
    mm->alloc_prog_mem -= c->alloc_mem - kOverhead;
    c->is_free = 1;
    pushFront(&mm->free_list, c);

    // Merge the run of free chunks around it into its first chunk.
    _MP_Chunk *first = c;
    while (reinterpret_cast<char *>(first) > mm->start) {
        _MP_Chunk *prev = trailerBefore(first);
        if (!prev->is_free)
            break;
        first = prev;
    }
    char *end = mm->start + mm->mem_pool_size;
    for (;;) {
        auto *next = reinterpret_cast<_MP_Chunk *>(reinterpret_cast<char *>(first) + first->alloc_mem);
        if (reinterpret_cast<char *>(next) >= end || !next->is_free)
            break;
        // The absorbed chunk must leave the free list, or its memory could be handed out twice.
        // With c of 144 between free chunks of 96 and 208, the first grows to 448.
        unlink(&mm->free_list, next);
        first->alloc_mem += next->alloc_mem;
    }
    setTrailer(first);
    pthread_mutex_unlock(&mp->lock);
    return 0;
}

// Keeps the blocks but turns each back into one free chunk, so pointers handed out earlier must
// not be used or freed any more.
MemoryPool *MemoryPoolClear(MemoryPool *mp)
{
    if (!mp)
        return nullptr;
    pthread_mutex_lock(&mp->lock);
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next)
        resetBlock(mm);
    pthread_mutex_unlock(&mp->lock);
    return mp;
}

// Takes no lock: no other thread may still use the pool, and all memory from it ends here.
int MemoryPoolDestroy(MemoryPool *mp)
{
    if (!mp)
        return 1;
    _MP_Memory *mm = mp->mlist;
    while (mm) {
        _MP_Memory *next = mm->next;
        free(mm);
        mm = next;
    }
    pthread_mutex_destroy(&mp->lock);
    free(mp);
    return 0;
}

uint64_t GetTotalMemory(MemoryPool *mp)
{
    if (!mp)
        return 0;
    pthread_mutex_lock(&mp->lock);
    uint64_t v = mp->total_mem_pool_size;
    pthread_mutex_unlock(&mp->lock);
    return v;
}

uint64_t GetUsedMemory(MemoryPool *mp)
{
    if (!mp)
        return 0;
    uint64_t v = 0;
    pthread_mutex_lock(&mp->lock);
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next)
        v += mm->alloc_mem;
    pthread_mutex_unlock(&mp->lock);
    return v;
}

// Leaves out kOverhead per chunk but not the rounding: 100 bytes in a chunk of 144 count as 104
// when kOverhead is 40.
uint64_t GetProgMemory(MemoryPool *mp)
{
    if (!mp)
        return 0;
    uint64_t v = 0;
    pthread_mutex_lock(&mp->lock);
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next)
        v += mm->alloc_prog_mem;
    pthread_mutex_unlock(&mp->lock);
    return v;
}

// The two calls lock one after the other, so the figures may be from different moments. Holding
// the lock across them would deadlock, as the mutex is not recursive.
float MemoryPoolGetUsage(MemoryPool *mp)
{
    uint64_t total = GetTotalMemory(mp);
    return total ? (float)GetUsedMemory(mp) / (float)total : 0.0f;
}

float MemoryPoolGetProgUsage(MemoryPool *mp)
{
    uint64_t total = GetTotalMemory(mp);
    return total ? (float)GetProgMemory(mp) / (float)total : 0.0f;
}

int get_memory_list_count(MemoryPool *mp, uint64_t *mlist_len)
{
    if (!mp || !mlist_len)
        return -1;
    uint64_t n = 0;
    pthread_mutex_lock(&mp->lock);
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next)
        ++n;
    pthread_mutex_unlock(&mp->lock);
    *mlist_len = n;
    return 0;
}

// mm must be a block of mp, since only mp's lock is held while its lists are read.
int get_memory_info(MemoryPool *mp, _MP_Memory *mm, uint64_t *free_list_len, uint64_t *alloc_list_len)
{
    if (!mp || !mm || !free_list_len || !alloc_list_len)
        return -1;
    uint64_t f = 0, a = 0;
    pthread_mutex_lock(&mp->lock);
    for (_MP_Chunk *c = mm->free_list; c; c = c->next)
        ++f;
    for (_MP_Chunk *c = mm->alloc_list; c; c = c->next)
        ++a;
    pthread_mutex_unlock(&mp->lock);
    *free_list_len = f;
    *alloc_list_len = a;
    return 0;
}

int get_memory_id(_MP_Memory *mm)
{
    return mm ? (int)mm->id : -1;
}

// Also true for memory already freed, as long as it lies in a block.
int MemoryPoolContains(MemoryPool *mp, const void *p)
{
    if (!mp || !p)
        return 0;
    pthread_mutex_lock(&mp->lock);
    int in = blockOf(mp, p) ? 1 : 0;
    pthread_mutex_unlock(&mp->lock);
    return in;
}

} // extern "C"
