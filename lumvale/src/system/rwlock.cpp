/*
 * Counting reader/writer lock built from one mutex and one condition variable. The mutex is held
 * only while the counters are tested or changed, not while a caller is inside, so several readers
 * can overlap. Blocked readers and writers wait on the same condition and test the counters again
 * after waking.
 */
#include "rwlock.h"

extern "C" {

void rw_lock_create(rwlock_t *lock)
{
    if (!lock)
        return;
    lock->read = 0;
    lock->write = 0;
    pthread_mutex_init(&lock->mutex, nullptr);
    pthread_cond_init(&lock->cond, nullptr);
}

void rw_lock_delete(rwlock_t *lock)
{
    if (!lock)
        return;
    pthread_cond_destroy(&lock->cond);
    pthread_mutex_destroy(&lock->mutex);
}

void rw_read_lock(rwlock_t *lock)
{
    if (!lock)
        return;
    pthread_mutex_lock(&lock->mutex);
    while (lock->write)
        pthread_cond_wait(&lock->cond, &lock->mutex);
    ++lock->read;
    pthread_mutex_unlock(&lock->mutex);
}

void rw_read_unlock(rwlock_t *lock)
{
    if (!lock)
        return;
    pthread_mutex_lock(&lock->mutex);
    if (lock->read > 0)
        --lock->read;
    // Readers wait only for a writer, so it takes the last reader leaving to let a waiting writer
    // in.
    if (lock->read == 0)
        pthread_cond_broadcast(&lock->cond);
    pthread_mutex_unlock(&lock->mutex);
}

void rw_write_lock(rwlock_t *lock)
{
    if (!lock)
        return;
    pthread_mutex_lock(&lock->mutex);
    while (lock->read || lock->write)
        pthread_cond_wait(&lock->cond, &lock->mutex);
    ++lock->write;
    pthread_mutex_unlock(&lock->mutex);
}

void rw_write_unlock(rwlock_t *lock)
{
    if (!lock)
        return;
    pthread_mutex_lock(&lock->mutex);
    if (lock->write > 0)
        --lock->write;
    pthread_cond_broadcast(&lock->cond);
    pthread_mutex_unlock(&lock->mutex);
}

} // extern "C"
