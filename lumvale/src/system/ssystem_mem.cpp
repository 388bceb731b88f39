/*
 * Routes the library's allocations to the C heap or, once ssystem_set_meminfo has created one, to
 * a single memory pool. The pool pointer is atomic so that allocating and freeing need not take
 * g_memLock, which serialises the parameters and the pool's creation and removal. Since heap
 * blocks can outlive the switch to the pool, each free first finds out where its block came from.
 * The stored parameters also yield the memory budget per stream.
 */
#include "ssystem_mem.h"

#include <atomic>
#include <mutex>
#include <stdlib.h>

#include "lumv_log.h"
#include "mempool.h"

namespace {

// Reserved out of the pool before the per-connection budgets are carved out.
constexpr int64_t kPoolReserve = 131072;
// Bytes set aside for each connection counted in allmax_connect_counts.
constexpr int64_t kPoolPerConnection = 32768;

std::mutex g_memLock; // guards meminfo and pool creation/destruction
streams_service_memory_info meminfo{};
std::atomic<MemoryPool *> systemmempool{nullptr};

// Whether p lies in one of the pool's blocks (the pool does not check).
bool poolHolds(MemoryPool *pool, const void *p)
{
    auto *cp = static_cast<const char *>(p);
    // The block list is walked under the pool's own lock; it must be released before
    // MemoryPoolFree is called.
    pthread_mutex_lock(&pool->lock);
    bool in = false;
    for (_MP_Memory *mm = pool->mlist; mm && !in; mm = mm->next)
        in = cp >= mm->start && cp < mm->start + mm->mem_pool_size;
    pthread_mutex_unlock(&pool->lock);
    return in;
}

} // namespace

extern "C" {

void *ssystem_malloc(size_t size)
{
    MemoryPool *pool = systemmempool.load(std::memory_order_acquire);
    // A failed pool allocation is not retried on the heap.
    void *p = pool ? MemoryPoolAlloc(pool, size) : malloc(size);
    if (!p)
        LUMV_LOGE("ssystem_malloc err \n");
    return p;
}

void ssystem_free(void *p)
{
    if (!p)
        return;
    MemoryPool *pool = systemmempool.load(std::memory_order_acquire);
    // Memory taken from the heap before the pool was switched on goes back there.
    if (pool && poolHolds(pool, p))
        MemoryPoolFree(pool, p);
    else
        free(p);
}

int ssystem_set_meminfo(const ss_streams_system_param *param)
{
    if (!param)
        return -1;
    std::lock_guard<std::mutex> lock(g_memLock);
    if (param->openmempool && !systemmempool.load()) {
        // Equal maximum and block size: the whole pool is requested up front.
        MemoryPool *pool = MemoryPoolInit(param->max_mem_size, param->max_mem_size);
        if (!pool) {
            LUMV_LOGE("ssystem_set_memparam MemoryPoolInit err \n");
            return -1;
        }
        // The release store pairs with the acquire loads in ssystem_malloc and ssystem_free, so a
        // thread that sees the pointer also sees the initialised pool.
        systemmempool.store(pool, std::memory_order_release);
    }
    meminfo.openmempool = param->openmempool;
    meminfo.max_mem_size = param->max_mem_size;
    meminfo.connect_mem_size = param->connect_mem_size;
    meminfo.max_videostreams_counts = param->max_videostreams_counts;
    meminfo.allmax_connect_counts = param->allmax_connect_counts;
    return 0;
}

int ssystem_get_meminfo(streams_service_memory_info *info)
{
    if (!info)
        return -1;
    std::lock_guard<std::mutex> lock(g_memLock);
    info->openmempool = meminfo.openmempool;
    info->max_mem_size = meminfo.max_mem_size;
    info->connect_mem_size = meminfo.connect_mem_size;
    info->max_videostreams_counts = meminfo.max_videostreams_counts;
    info->allmax_connect_counts = meminfo.allmax_connect_counts;
    // Without a pool the three usage fields are not written and keep what the caller had in them.
    if (MemoryPool *pool = systemmempool.load()) {
        info->used_mem_size = (uint32_t)GetUsedMemory(pool);
        info->used_mem_data_size = (uint32_t)GetProgMemory(pool);
        info->max_malloc_mem_size = (uint32_t)GetTotalMemory(pool);
    }
    return 0;
}

int ssystem_free_mempool(void)
{
    std::lock_guard<std::mutex> lock(g_memLock);
    MemoryPool *pool = systemmempool.load();
    if (!pool)
        return 0;
    // Destroying the pool under live allocations would leave them dangling.
    if (GetUsedMemory(pool) != 0) {
        LUMV_LOGE("ssystem_free_mempool pool still in use, kept \n");
        return -1;
    }
    // Unpublished before it is destroyed, so calls that load the pointer from here on use the
    // heap.
    systemmempool.store(nullptr, std::memory_order_release);
    MemoryPoolDestroy(pool);
    return 0;
}

uint32_t ssystem_get_channel_memlen(void)
{
    std::lock_guard<std::mutex> lock(g_memLock);
    if (!systemmempool.load())
        return meminfo.connect_mem_size ? meminfo.connect_mem_size : SSYSTEM_DEFAULT_CHANNEL_MEMLEN;
    // Signed 64-bit arithmetic lets the room go negative instead of wrapping; that case ends as 0.
    // With 67108864 bytes, 100 connections and 4 streams, 63700992 bytes remain and each stream
    // gets 15925248.
    int64_t room = (int64_t)meminfo.max_mem_size - kPoolReserve -
                   (int64_t)meminfo.allmax_connect_counts * kPoolPerConnection;
    // A count of zero or less is taken as one stream, which also avoids dividing by zero.
    int64_t streams = meminfo.max_videostreams_counts > 0 ? meminfo.max_videostreams_counts : 1;
    return room > 0 ? (uint32_t)(room / streams) : 0;
}

int ssystem_get_max_connect_counts(void)
{
    std::lock_guard<std::mutex> lock(g_memLock);
    return meminfo.allmax_connect_counts;
}

} // extern "C"
