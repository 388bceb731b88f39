#pragma once
// Thin wrappers over POSIX threads, mutexes, reader/writer locks and condition
// variables. Each returns the underlying result (0 on success), or -1 for a
// null object. Condition waits with a time limit run on the monotonic clock,
// so a change of the wall clock neither cuts nor stretches them.
#include <pthread.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef pthread_t utl_thread_t;
typedef pthread_mutex_t utl_mutex_t;
typedef pthread_rwlock_t utl_rwmutex_t;
typedef pthread_cond_t utl_cond_t;
typedef void *(*utl_thread_func)(void *arg);

int utl_thread_create(utl_thread_t *thread, utl_thread_func func, void *arg, int detach);
int utl_thread_join(utl_thread_t *thread);
int utl_thread_set_detach(utl_thread_t *thread);
int utl_thread_set_name(utl_thread_t *thread, const char *name); /* does nothing */
uint64_t utl_thread_get_id(utl_thread_t *thread);
uint64_t utl_get_thread_id(void);

int utl_mutex_init(utl_mutex_t *mutex);
int utl_mutex_lock(utl_mutex_t *mutex);
int utl_mutex_trylock(utl_mutex_t *mutex);
int utl_mutex_unlock(utl_mutex_t *mutex);
int utl_mutex_destroy(utl_mutex_t *mutex);

int utl_rwmutex_init(utl_rwmutex_t *lock);
int utl_rwmutex_rdlock(utl_rwmutex_t *lock);
int utl_rwmutex_wrlock(utl_rwmutex_t *lock);
int utl_rwmutex_tryrdlock(utl_rwmutex_t *lock);
int utl_rwmutex_trywrlock(utl_rwmutex_t *lock);
int utl_rwmutex_unlock(utl_rwmutex_t *lock);
int utl_rwmutex_destroy(utl_rwmutex_t *lock);

int utl_cond_init(utl_cond_t *cond);
int utl_cond_wait(utl_cond_t *cond, utl_mutex_t *mutex);
/* Waits at most timeout_ms from now; non-zero (ETIMEDOUT) on time-out.
   Callers re-check their condition: a wake-up may be spurious. */
int utl_cond_timedwait(utl_cond_t *cond, utl_mutex_t *mutex, uint32_t timeout_ms);
int utl_cond_signal(utl_cond_t *cond);
int utl_cond_broadcast(utl_cond_t *cond);
int utl_cond_destroy(utl_cond_t *cond);

#ifdef __cplusplus
}
#endif
