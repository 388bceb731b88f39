#pragma once
// The stream library's allocator (C heap, or a fixed pool when the service
// turns it on) and the per-connection send budget derived from it.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ss_streams_system_param {
    uint8_t openmempool;
    uint32_t max_mem_size;     /* bytes */
    uint32_t connect_mem_size; /* bytes */
    int max_videostreams_counts;
    int allmax_connect_counts;
} ss_streams_system_param;

typedef struct streams_service_memory_info {
    uint8_t openmempool;
    uint32_t max_mem_size;
    uint32_t connect_mem_size;
    int max_videostreams_counts;
    int allmax_connect_counts;
    uint32_t max_malloc_mem_size; /* pool size */
    uint32_t used_mem_size;       /* handed out, chunk overhead included */
    uint32_t used_mem_data_size;  /* handed out, without overhead */
} streams_service_memory_info;

/* Send budget of one connection when nothing else is set. */
#define SSYSTEM_DEFAULT_CHANNEL_MEMLEN (1024u * 1024u)

/* NULL (logged) when memory runs out. */
void *ssystem_malloc(size_t size);
/* NULL is ignored. */
void ssystem_free(void *p);

/* With openmempool, creates the fixed pool first (-1 when that fails, nothing
   stored); then stores the parameters. 0. */
int ssystem_set_meminfo(const ss_streams_system_param *param);
/* Copies the parameters; with a pool also the pool's use. -1 for NULL, else 0. */
int ssystem_get_meminfo(streams_service_memory_info *info);
/* Destroys the pool. Refused (-1, pool kept) while pool memory is handed out. */
int ssystem_free_mempool(void);

uint32_t ssystem_get_channel_memlen(void);
int ssystem_get_max_connect_counts(void);

#ifdef __cplusplus
}
#endif
