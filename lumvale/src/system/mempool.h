#pragma once
// Fixed or growing pool allocator with first-fit chunks and merging on free.
#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _mp_chunk {
    uint64_t alloc_mem; /* whole chunk size, overhead included */
    struct _mp_chunk *prev;
    struct _mp_chunk *next;
    int is_free;
} _MP_Chunk;

typedef struct _mp_mem_pool_list {
    char *start; /* data area, right behind this header */
    uint32_t id;
    uint64_t mem_pool_size;
    uint64_t alloc_mem;
    uint64_t alloc_prog_mem;
    _MP_Chunk *free_list;
    _MP_Chunk *alloc_list;
    struct _mp_mem_pool_list *next;
} _MP_Memory;

typedef struct _mp_mem_pool {
    uint32_t last_id;
    int auto_extend;
    uint64_t mem_pool_size;
    uint64_t total_mem_pool_size;
    uint64_t max_mem_pool_size;
    _MP_Memory *mlist;
    pthread_mutex_t lock;
} MemoryPool;

MemoryPool *MemoryPoolInit(uint64_t maxmempoolsize, uint64_t mempoolsize);
void *MemoryPoolAlloc(MemoryPool *mp, uint64_t wantsize);
int MemoryPoolFree(MemoryPool *mp, void *p);
MemoryPool *MemoryPoolClear(MemoryPool *mp);
int MemoryPoolDestroy(MemoryPool *mp);
uint64_t GetTotalMemory(MemoryPool *mp);
uint64_t GetUsedMemory(MemoryPool *mp);
uint64_t GetProgMemory(MemoryPool *mp);
float MemoryPoolGetUsage(MemoryPool *mp);
float MemoryPoolGetProgUsage(MemoryPool *mp);
int get_memory_list_count(MemoryPool *mp, uint64_t *mlist_len);
int get_memory_info(MemoryPool *mp, _MP_Memory *mm, uint64_t *free_list_len, uint64_t *alloc_list_len);
int get_memory_id(_MP_Memory *mm);
/* 1 when p lies inside one of the pool's blocks. */
int MemoryPoolContains(MemoryPool *mp, const void *p);

#ifdef __cplusplus
}
#endif
