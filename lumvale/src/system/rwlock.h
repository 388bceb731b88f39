#pragma once
// Reader/writer lock of a node tree. Readers are admitted while a writer
// waits, so a thread may take the read lock again while it holds it; a
// holder of the read lock must release it before taking the write lock.
#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rwlock_t {
    uint32_t read;  /* readers inside */
    uint32_t write; /* writers inside: 0 or 1 */
    pthread_mutex_t mutex;
    pthread_cond_t cond;
} rwlock_t;

/* Each does nothing for NULL. */
void rw_lock_create(rwlock_t *lock);
void rw_lock_delete(rwlock_t *lock);
void rw_read_lock(rwlock_t *lock);
void rw_read_unlock(rwlock_t *lock);
void rw_write_lock(rwlock_t *lock);
void rw_write_unlock(rwlock_t *lock);

#ifdef __cplusplus
}
#endif
