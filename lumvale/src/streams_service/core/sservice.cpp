// Start, stop, memory parameters, version and log of the stream service.
#include "sservice.h"

#include <stdio.h>
#include <string.h>

#include "lumv_log.h"
#include "ss_service_internal.h"
#include "ss_wrap.h"
#include "ssystem_mem.h"

// Starts and stops the stream service and keeps its process-wide settings, the two hook tables and
// the owner's log callback. sservice_init creates the state and its node tree, publishes them
// through this pointer, then starts the transports and last the timer thread. sservice_destroy
// stops the timer before the transports and frees the tree only after both. The pointer is null
// while the service is not running, and a stopped service can be started again.
streams_serviceinfo *pstreamsservice = nullptr;

namespace {

// Serialises start and stop. sservice_destroy holds it while joining the timer thread, so
// callbacks run by that thread must not call sservice_init or sservice_destroy, or both threads
// would wait for each other.
pthread_mutex_t lifecycle = PTHREAD_MUTEX_INITIALIZER;
pthread_mutex_t hooksmutex = PTHREAD_MUTEX_INITIALIZER;
ss_client_hooks hooks;
ss_server_hooks serverhooks;

const char SS_LIBRARY_VERSION[] = "1.1.8";
// Build stamp of this library version.
const int SS_BUILD_STAMP[6] = {2025, 4, 22, 11, 0, 15};

ss_log_cb_t ownerlog = nullptr;

// Loads the callback once, so the pointer tested is the one called even if another thread clears
// it in between. The cast relies on both level enums using the same numbers.
void forward_log(lumv_log_level_e level, const char *text)
{
    if (ss_log_cb_t cb = __atomic_load_n(&ownerlog, __ATOMIC_ACQUIRE))
        cb(static_cast<ss_log_level_e>(level), text);
}

// Both hook tables are copied whole under one mutex.
template <typename T>
T load_hooks(const T &from)
{
    // Callers get a copy and run hooks without this mutex, so a hook may itself read or replace
    // the tables. A copy taken before a replacement still calls the old functions.
    pthread_mutex_lock(&hooksmutex);
    T h = from;
    pthread_mutex_unlock(&hooksmutex);
    return h;
}

// A null source zeroes the table, which switches its hooks off, since callers test a slot before
// calling it.
template <typename T>
void store_hooks(T *to, const T *from)
{
    pthread_mutex_lock(&hooksmutex);
    if (from)
        *to = *from;
    else
        memset(to, 0, sizeof *to);
    pthread_mutex_unlock(&hooksmutex);
}

} // namespace

ss_client_hooks ss_get_client_hooks(void)
{
    return load_hooks(hooks);
}

ss_server_hooks ss_get_server_hooks(void)
{
    return load_hooks(serverhooks);
}

extern "C" {

int sservice_set_server_hooks(const ss_server_hooks *h)
{
    store_hooks(&serverhooks, h);
    return 0;
}

int sservice_set_client_hooks(const ss_client_hooks *h)
{
    store_hooks(&hooks, h);
    return 0;
}

char *sservice_get_version(char *ver)
{
    // The two-digit fields pad with zeros, so 2025, 4, 22 becomes 20250422. A null buffer is
    // returned untouched.
    if (ver)
        snprintf(ver, SSERVICE_VERSION_TEXT_SIZE, "V%s_B%d%02d%02d_%02d%02d%02d", SS_LIBRARY_VERSION,
                 SS_BUILD_STAMP[0], SS_BUILD_STAMP[1], SS_BUILD_STAMP[2], SS_BUILD_STAMP[3], SS_BUILD_STAMP[4],
                 SS_BUILD_STAMP[5]);
    return ver;
}

int sservice_init(void)
{
    pthread_mutex_lock(&lifecycle);
    if (pstreamsservice) {
        pthread_mutex_unlock(&lifecycle);
        return -1;
    }
    char ver[SSERVICE_VERSION_TEXT_SIZE];
    LUMV_LOGW("sservice_create version = %s\n", sservice_get_version(ver));
    auto *svc = static_cast<streams_serviceinfo *>(ssystem_malloc(sizeof(streams_serviceinfo)));
    if (!svc) {
        pthread_mutex_unlock(&lifecycle);
        LUMV_LOGE("ssystem_malloc err\n");
        return -2;
    }
    // Leaves exitflag at 0, which the timer loop needs in order to keep running.
    memset(svc, 0, sizeof *svc);
    pthread_mutex_init(&svc->mutex, nullptr);
    svc->pservicenode = tree_create();
    if (!svc->pservicenode) {
        pthread_mutex_destroy(&svc->mutex);
        ssystem_free(svc);
        pthread_mutex_unlock(&lifecycle);
        LUMV_LOGE("tree_create err\n");
        return -4;
    }
    // Published before the transports start: their events look nodes up here.
    __atomic_store_n(&pstreamsservice, svc, __ATOMIC_RELEASE);
    ss_wrap_socket_init();
    if (pthread_create(&svc->threadhandle, nullptr, handshake_thread, svc) != 0) {
        LUMV_LOGE("pthread_create err\n");
        // Undoes the start in reverse: the transports stop while the tree still exists, then the
        // pointer is withdrawn, and only then is the memory behind it freed.
        ss_wrap_uninit();
        __atomic_store_n(&pstreamsservice, nullptr, __ATOMIC_RELEASE);
        tree_destroy(svc->pservicenode);
        pthread_mutex_destroy(&svc->mutex);
        ssystem_free(svc);
        pthread_mutex_unlock(&lifecycle);
        return -5;
    }
    // Named, so that a list of the process's threads shows the transport's.
    pthread_setname_np(svc->threadhandle, "ss-timer");
    pthread_mutex_unlock(&lifecycle);
    return 0;
}

int sservice_destroy(void)
{
    pthread_mutex_lock(&lifecycle);
    // A plain read is enough, as the pointer is written only under lifecycle. Null means there is
    // nothing to stop, and the call still returns 0.
    streams_serviceinfo *svc = pstreamsservice;
    if (svc) {
        // Services and their peers first: they live on this layer's transports.
        ss_server_hooks sh = ss_get_server_hooks();
        if (sh.shutdown)
            sh.shutdown();
        // The timer closes every connection (logout first), then the
        // transports stop; only then can no event reach the tree any more.
        __atomic_store_n(&svc->exitflag, 1, __ATOMIC_RELEASE);
        // The timer's exit loop makes at most 50 sweeps with 10 ms between them, so its pauses add
        // about 490 ms to the time spent in callbacks.
        pthread_join(svc->threadhandle, nullptr);
        ss_wrap_uninit();
        // Picks up connections flagged after the timer's last sweep. Their owners' callbacks run
        // on the calling thread this time.
        ss_sweep_closed(svc);
        __atomic_store_n(&pstreamsservice, nullptr, __ATOMIC_RELEASE);
        tree_destroy(svc->pservicenode);
        pthread_mutex_destroy(&svc->mutex);
        ssystem_free(svc);
        ssystem_free_mempool();
    }
    pthread_mutex_unlock(&lifecycle);
    return 0;
}

int sservice_set_sparam(ss_streams_system_param *param)
{
    if (!param)
        return 0;
    LUMV_LOGW("sservice_set_sparam openmempool = %d max_mem_size = %u allmax_connect_counts = %d "
              "connect_mem_size = %d max_videostreams_counts = %d\n",
              param->openmempool, param->max_mem_size, param->allmax_connect_counts, (int)param->connect_mem_size,
              param->max_videostreams_counts);
    // Works on a copy, so the defaults do not show up in the caller's structure. A max_mem_size of
    // 0 turns the pool off whatever openmempool says. With a size set, the pool on and both counts
    // 0, the counts become 10 and 5.
    ss_streams_system_param p = *param;
    if (p.max_mem_size == 0)
        p.openmempool = 0;
    if (p.openmempool) {
        if (p.allmax_connect_counts == 0)
            p.allmax_connect_counts = 10;
        if (p.max_videostreams_counts == 0)
            p.max_videostreams_counts = 5;
    }
    ssystem_set_meminfo(&p);
    return 0;
}

int sservice_get_smemoryinfo(streams_service_memory_info *pmem)
{
    ssystem_get_meminfo(pmem);
    return 0;
}

void sservice_set_log_callback(ss_log_cb_t cb)
{
    // Stored before the forwarder is installed, so the first forwarded line already finds it. When
    // clearing, a forwarder still running reads null and drops its line.
    __atomic_store_n(&ownerlog, cb, __ATOMIC_RELEASE);
    lumv_log_set_callback(cb ? forward_log : nullptr);
}

} // extern "C"
