/*
 * Hands out memory from large malloc'ed blocks, each cut into chunks that lie end to end and sit
 * on either the block's free list or its allocated list. Alloc takes the first free chunk that
 * fits, splits off what is left over and adds a block while the maximum allows. Free merges a
 * chunk with its free neighbours at once, so two free chunks never stay side by side. The pool's
 * one mutex guards the blocks, lists and counters; Init comes before all other calls and Destroy
 * after them.
 */
#include "mempool.h"

#include <cstdlib>
#include <cstring>

namespace {

// A chunk is its header, the caller's bytes, and a trailing pointer back to
// the header so that the chunk behind it can find it when merging.
constexpr uint64_t kOverhead = sizeof(_MP_Chunk) + sizeof(_MP_Chunk *);

// The tail's place follows from alloc_mem, so this must run again after each change of a chunk's
// size, or the walk back in MemoryPoolFree would read a stale pointer.
void setTail(_MP_Chunk *c)
{
    _MP_Chunk **tail = reinterpret_cast<_MP_Chunk **>(reinterpret_cast<char *>(c) + c->alloc_mem - sizeof(_MP_Chunk *));
    *tail = c;
}

void pushFront(_MP_Chunk **head, _MP_Chunk *c)
{
    c->prev = nullptr;
    c->next = *head;
    if (*head)
        (*head)->prev = c;
    *head = c;
}

void unlink(_MP_Chunk **head, _MP_Chunk *c)
{
    if (c->prev)
        c->prev->next = c->next;
    else
        *head = c->next;
    if (c->next)
        c->next->prev = c->prev;
    c->prev = c->next = nullptr;
}

// Block size rounded down so every chunk header stays pointer-aligned.
uint64_t alignDown(uint64_t n) { return n & ~uint64_t(sizeof(void *) - 1); }

_MP_Memory *newBlock(uint64_t size, uint32_t id)
{
    size = alignDown(size);
    // The smallest useful block holds one chunk with a single pointer-sized step for the caller.
    if (size < kOverhead + sizeof(void *))
        return nullptr;
    auto *mm = static_cast<_MP_Memory *>(std::malloc(sizeof(_MP_Memory) + size));
    if (!mm)
        return nullptr;
    std::memset(mm, 0, sizeof(_MP_Memory));
    mm->start = reinterpret_cast<char *>(mm) + sizeof(_MP_Memory);
    mm->id = id;
    mm->mem_pool_size = size;
    auto *c = reinterpret_cast<_MP_Chunk *>(mm->start);
    c->alloc_mem = size;
    c->is_free = 1;
    setTail(c);
    pushFront(&mm->free_list, c);
    return mm;
}

void resetBlock(_MP_Memory *mm)
{
    mm->alloc_mem = mm->alloc_prog_mem = 0;
    // The lists are emptied before pushFront, which would otherwise link the new chunk to an old
    // head inside the memory it now covers.
    mm->free_list = mm->alloc_list = nullptr;
    auto *c = reinterpret_cast<_MP_Chunk *>(mm->start);
    c->alloc_mem = mm->mem_pool_size;
    c->is_free = 1;
    setTail(c);
    pushFront(&mm->free_list, c);
}

_MP_Chunk *findFit(MemoryPool *mp, uint64_t need, _MP_Memory **owner)
{
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next) {
        // A quick way past blocks that are too full. Passing it is not enough, since the free
        // bytes may be spread over several smaller chunks.
        if (mm->mem_pool_size - mm->alloc_mem < need)
            continue;
        for (_MP_Chunk *c = mm->free_list; c; c = c->next) {
            if (c->alloc_mem >= need) {
                *owner = mm;
                return c;
            }
        }
    }
    return nullptr;
}

class Locker
{
public:
    // Held to the end of the scope, so early returns unlock too. The mutex has default attributes,
    // so a function holding it must not call another that locks the same pool.
    explicit Locker(MemoryPool *mp) : m(&mp->lock) { pthread_mutex_lock(m); }
    ~Locker() { pthread_mutex_unlock(m); }

private:
    pthread_mutex_t *m;
};

} // namespace

extern "C" MemoryPool *MemoryPoolInit(uint64_t maxmempoolsize, uint64_t mempoolsize)
{
    if (mempoolsize > maxmempoolsize)
        return nullptr;
    auto *mp = static_cast<MemoryPool *>(std::calloc(1, sizeof(MemoryPool)));
    if (!mp)
        return nullptr;
    mp->mlist = newBlock(mempoolsize, mp->last_id++);
    if (!mp->mlist) {
        std::free(mp);
        return nullptr;
    }
    mp->auto_extend = mempoolsize < maxmempoolsize ? 1 : 0;
    // The rounded size of the first block, not the size asked for; it is also the upper limit for
    // each block added later.
    mp->mem_pool_size = mp->mlist->mem_pool_size;
    mp->total_mem_pool_size = mp->mlist->mem_pool_size;
    mp->max_mem_pool_size = maxmempoolsize;
    pthread_mutex_init(&mp->lock, nullptr);
    return mp;
}

extern "C" void *MemoryPoolAlloc(MemoryPool *mp, uint64_t wantsize)
{
    if (!mp || wantsize == 0 || wantsize > mp->max_mem_pool_size)
        return nullptr;
    // Round up to the next multiple of pointer size above the request; the
    // pointer-sized step keeps every chunk header aligned.
    const uint64_t step = sizeof(void *);
    // With 8-byte pointers a request of 10 takes 16 bytes plus overhead, and one of 16 takes 24,
    // because an exact multiple also gets a further step.
    const uint64_t need = (wantsize / step + 1) * step + kOverhead;
    Locker lock(mp);
    // No later block is larger than the first, so growing could not help such a request.
    if (need > mp->mem_pool_size)
        return nullptr;

    _MP_Memory *mm = nullptr;
    _MP_Chunk *c = findFit(mp, need, &mm);
    while (!c) {
        // Growth stops at the maximum: a new block takes at most what is left.
        if (!mp->auto_extend || mp->total_mem_pool_size >= mp->max_mem_pool_size)
            return nullptr;
        uint64_t left = mp->max_mem_pool_size - mp->total_mem_pool_size;
        uint64_t size = left < mp->mem_pool_size ? left : mp->mem_pool_size;
        // Compared after rounding, as newBlock rounds too: with 8-byte pointers, 100 bytes left
        // make a block of 96. Past this test the new block's single chunk fits, so the next
        // findFit succeeds.
        if (alignDown(size) < need)
            return nullptr;
        _MP_Memory *nb = newBlock(size, mp->last_id);
        if (!nb)
            return nullptr;
        mp->last_id++;
        nb->next = mp->mlist;
        mp->mlist = nb;
        mp->total_mem_pool_size += nb->mem_pool_size;
        c = findFit(mp, need, &mm);
    }

    // A remainder no larger than the overhead could serve nobody, so it stays with the chunk,
    // whose alloc_mem may then exceed `need`. Otherwise a chunk of 1000 with a need of 200 leaves
    // a free one of 800 that starts 200 bytes further on.
    if (c->alloc_mem - need > kOverhead) {
        auto *rest = reinterpret_cast<_MP_Chunk *>(reinterpret_cast<char *>(c) + need);
        rest->alloc_mem = c->alloc_mem - need;
        rest->is_free = 1;
        setTail(rest);
        // The remainder takes the chunk's place in the free list.
        rest->prev = c->prev;
        rest->next = c->next;
        if (c->prev)
            c->prev->next = rest;
        else
            mm->free_list = rest;
        if (c->next)
            c->next->prev = rest;
        c->alloc_mem = need;
        setTail(c);
    } else {
        unlink(&mm->free_list, c);
    }
    c->is_free = 0;
    pushFront(&mm->alloc_list, c);
    // alloc_mem counts whole chunks; alloc_prog_mem leaves out the overhead but still includes the
    // rounding and any unsplit remainder.
    mm->alloc_mem += c->alloc_mem;
    mm->alloc_prog_mem += c->alloc_mem - kOverhead;
    return reinterpret_cast<char *>(c) + sizeof(_MP_Chunk);
}

extern "C" int MemoryPoolFree(MemoryPool *mp, void *p)
{
    if (!mp || !p)
        return 1;
    Locker lock(mp);
    char *cp = static_cast<char *>(p);
    _MP_Memory *mm = mp->mlist;
    while (mm && !(cp > mm->start && cp < mm->start + mm->mem_pool_size))
        mm = mm->next;
    if (!mm)
        return 1;
    // The header is read straight from the bytes before `p`, so `p` must be exactly what
    // MemoryPoolAlloc returned. A chunk already marked free is refused with 1.
    auto *c = reinterpret_cast<_MP_Chunk *>(cp - sizeof(_MP_Chunk));
    if (c->is_free)
        return 1;
    unlink(&mm->alloc_list, c);
    c->is_free = 1;
    // Must be on the free list before merging: if an earlier chunk absorbs this one, the loop
    // below unlinks it from there.
    pushFront(&mm->free_list, c);
    mm->alloc_mem -= c->alloc_mem;
    mm->alloc_prog_mem -= c->alloc_mem - kOverhead;

    // Walk back to the first free chunk of the run, then absorb what follows.
    _MP_Chunk *first = c;
    while (reinterpret_cast<char *>(first) > mm->start) {
        _MP_Chunk *before = *reinterpret_cast<_MP_Chunk **>(reinterpret_cast<char *>(first) - sizeof(_MP_Chunk *));
        if (!before->is_free)
            break;
        first = before;
    }
    char *end = mm->start + mm->mem_pool_size;
    for (;;) {
        auto *after = reinterpret_cast<_MP_Chunk *>(reinterpret_cast<char *>(first) + first->alloc_mem);
        // The end test comes first, because no header lies behind the block's last chunk.
        if (reinterpret_cast<char *>(after) >= end || !after->is_free)
            break;
        unlink(&mm->free_list, after);
        first->alloc_mem += after->alloc_mem;
    }
    // Written once the final size is known. Freeing a chunk of 80 between free ones of 96 and 64
    // leaves a single chunk of 240.
    setTail(first);
    return 0;
}

extern "C" MemoryPool *MemoryPoolClear(MemoryPool *mp)
{
    if (!mp)
        return mp;
    // The blocks stay allocated for reuse, but all pointers handed out so far become invalid.
    Locker lock(mp);
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next)
        resetBlock(mm);
    return mp;
}

extern "C" int MemoryPoolDestroy(MemoryPool *mp)
{
    if (!mp)
        return 1;
    // No lock is taken, as the mutex itself is about to go: no other thread may still be using the
    // pool.
    for (_MP_Memory *mm = mp->mlist; mm;) {
        _MP_Memory *next = mm->next;
        std::free(mm);
        mm = next;
    }
    pthread_mutex_destroy(&mp->lock);
    std::free(mp);
    return 0;
}

namespace {
template <typename F> uint64_t sumBlocks(MemoryPool *mp, F field)
{
    if (!mp)
        return 0;
    Locker lock(mp);
    uint64_t total = 0;
    for (_MP_Memory *mm = mp->mlist; mm; mm = mm->next)
        total += field(mm);
    return total;
}
} // namespace

extern "C" uint64_t GetTotalMemory(MemoryPool *mp)
{
    return sumBlocks(mp, [](_MP_Memory *m) { return m->mem_pool_size; });
}

extern "C" uint64_t GetUsedMemory(MemoryPool *mp)
{
    return sumBlocks(mp, [](_MP_Memory *m) { return m->alloc_mem; });
}

extern "C" uint64_t GetProgMemory(MemoryPool *mp)
{
    return sumBlocks(mp, [](_MP_Memory *m) { return m->alloc_prog_mem; });
}

extern "C" float MemoryPoolGetUsage(MemoryPool *mp)
{
    // Each getter locks for itself, so another thread can allocate or free between the two
    // readings and the ratio is approximate.
    uint64_t total = GetTotalMemory(mp);
    return total ? float(GetUsedMemory(mp)) / float(total) : 0.0f;
}

extern "C" float MemoryPoolGetProgUsage(MemoryPool *mp)
{
    uint64_t total = GetTotalMemory(mp);
    return total ? float(GetProgMemory(mp)) / float(total) : 0.0f;
}

extern "C" int get_memory_list_count(MemoryPool *mp, uint64_t *mlist_len)
{
    if (!mp || !mlist_len)
        return -1;
    *mlist_len = sumBlocks(mp, [](_MP_Memory *) { return uint64_t(1); });
    return 0;
}

extern "C" int get_memory_info(MemoryPool *mp, _MP_Memory *mm, uint64_t *free_list_len, uint64_t *alloc_list_len)
{
    if (!mp || !mm || !free_list_len || !alloc_list_len)
        return -1;
    // This lock protects `mm` only if the block belongs to `mp`. Both lists are counted by walking
    // them.
    Locker lock(mp);
    *free_list_len = *alloc_list_len = 0;
    for (_MP_Chunk *c = mm->free_list; c; c = c->next)
        ++*free_list_len;
    for (_MP_Chunk *c = mm->alloc_list; c; c = c->next)
        ++*alloc_list_len;
    return 0;
}

extern "C" int get_memory_id(_MP_Memory *mm)
{
    return mm ? int(mm->id) : -1;
}
