/*
 * Forwards thread, lock and condition calls to pthreads after a null check on the objects. Most
 * wrappers hand back the pthread error number unchanged, while utl_thread_create logs it and
 * returns -1. The condition functions depend on each other: utl_cond_init selects the monotonic
 * clock, and utl_cond_timedwait computes its deadline on that same clock.
 */
#include "utl_thread.h"

#include <ctime>

#include "utl_log.h"

extern "C" {

// A non-zero detach starts the thread detached, and such a thread must not be joined or detached
// again.
int utl_thread_create(utl_thread_t *thread, utl_thread_func func, void *arg, int detach)
{
    if (!thread || !func)
        return -1;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    if (detach)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    int rc = pthread_create(thread, &attr, func, arg);
    // The attributes are only read during pthread_create, so they can go whether or not it
    // succeeded.
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        UTL_LOGE("Thread", "pthread_create failed with %d", rc);
        return -1;
    }
    return 0;
}

// Waits for the thread to end and drops its return value.
int utl_thread_join(utl_thread_t *thread)
{
    return thread ? pthread_join(*thread, nullptr) : -1;
}

int utl_thread_set_detach(utl_thread_t *thread)
{
    return thread ? pthread_detach(*thread) : -1;
}

int utl_thread_set_name(utl_thread_t *thread, const char *name)
{
    (void)name;
    return thread ? 0 : -1;
}

// Uses the same conversion as utl_get_thread_id, so the two results can be compared; 0 stands for
// a null argument.
uint64_t utl_thread_get_id(utl_thread_t *thread)
{
    return thread ? uint64_t(*thread) : 0;
}

uint64_t utl_get_thread_id(void)
{
    return uint64_t(pthread_self());
}

int utl_mutex_init(utl_mutex_t *mutex)
{
    return mutex ? pthread_mutex_init(mutex, nullptr) : -1;
}

int utl_mutex_lock(utl_mutex_t *mutex)
{
    return mutex ? pthread_mutex_lock(mutex) : -1;
}

// Gives EBUSY instead of waiting when the mutex is already held.
int utl_mutex_trylock(utl_mutex_t *mutex)
{
    return mutex ? pthread_mutex_trylock(mutex) : -1;
}

int utl_mutex_unlock(utl_mutex_t *mutex)
{
    return mutex ? pthread_mutex_unlock(mutex) : -1;
}

int utl_mutex_destroy(utl_mutex_t *mutex)
{
    return mutex ? pthread_mutex_destroy(mutex) : -1;
}

int utl_rwmutex_init(utl_rwmutex_t *lock)
{
    return lock ? pthread_rwlock_init(lock, nullptr) : -1;
}

int utl_rwmutex_rdlock(utl_rwmutex_t *lock)
{
    return lock ? pthread_rwlock_rdlock(lock) : -1;
}

int utl_rwmutex_wrlock(utl_rwmutex_t *lock)
{
    return lock ? pthread_rwlock_wrlock(lock) : -1;
}

int utl_rwmutex_tryrdlock(utl_rwmutex_t *lock)
{
    return lock ? pthread_rwlock_tryrdlock(lock) : -1;
}

int utl_rwmutex_trywrlock(utl_rwmutex_t *lock)
{
    return lock ? pthread_rwlock_trywrlock(lock) : -1;
}

// Releases a read lock and a write lock alike.
int utl_rwmutex_unlock(utl_rwmutex_t *lock)
{
    return lock ? pthread_rwlock_unlock(lock) : -1;
}

int utl_rwmutex_destroy(utl_rwmutex_t *lock)
{
    return lock ? pthread_rwlock_destroy(lock) : -1;
}

int utl_cond_init(utl_cond_t *cond)
{
    if (!cond)
        return -1;
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    // Without this the condition would measure deadlines on the wall clock, and the monotonic
    // values from utl_cond_timedwait would mean a different time.
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    int rc = pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
    return rc;
}

// The caller must hold the mutex; it is released during the wait and held again on return.
int utl_cond_wait(utl_cond_t *cond, utl_mutex_t *mutex)
{
    return cond && mutex ? pthread_cond_wait(cond, mutex) : -1;
}

int utl_cond_timedwait(utl_cond_t *cond, utl_mutex_t *mutex, uint32_t timeout_ms)
{
    if (!cond || !mutex)
        return -1;
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += time_t(timeout_ms / 1000);
    deadline.tv_nsec += long(timeout_ms % 1000) * 1000000L;
    // tv_nsec must stay below one second. Waiting 2500 ms from 10.7 s gives 12 s and 1200000000
    // ns, which becomes 13 s and 200000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return pthread_cond_timedwait(cond, mutex, &deadline);
}

int utl_cond_signal(utl_cond_t *cond)
{
    return cond ? pthread_cond_signal(cond) : -1;
}

int utl_cond_broadcast(utl_cond_t *cond)
{
    return cond ? pthread_cond_broadcast(cond) : -1;
}

int utl_cond_destroy(utl_cond_t *cond)
{
    return cond ? pthread_cond_destroy(cond) : -1;
}

} // extern "C"
