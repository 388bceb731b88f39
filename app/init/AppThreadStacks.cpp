// Every thread of the program gets its own alternate signal stack, so that a
// stack overflow on a worker thread still reaches the crash handler and
// leaves a dump. Threads are started by Qt, the device SDK, the stream
// transport and outside libraries alike; all of them go through
// pthread_create, which this program therefore provides itself and hands on
// to the C library's. Linked into the program only, never into a library.
// A sanitizer runtime wraps pthread_create itself (AddressSanitizer also gives
// each thread an alternate stack), so sanitizer builds leave it alone.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZD_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZD_SANITIZED 1
#endif
#endif

#ifndef ZD_SANITIZED
#include <cerrno>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>

namespace {

// Room for the crash handler's backtrace and its own frames.
constexpr size_t kAltStackSize = 64 * 1024;

using CreateFn = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

struct Start
{
    void *(*routine)(void *);
    void *arg;
};

pthread_key_t g_stackKey;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;

// Runs on the ending thread (also after pthread_exit): the stack is switched
// off before its memory goes.
void dropStack(void *mem)
{
    stack_t current = {};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == mem) {
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    munmap(mem, kAltStackSize);
}

void makeKey()
{
    pthread_key_create(&g_stackKey, dropStack);
}

void giveThreadAStack()
{
    stack_t current = {};
    // A sanitizer runtime gives its threads one already; it also frees it.
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return;
    void *mem = mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mem == MAP_FAILED)
        return;
    stack_t ss = {};
    ss.ss_sp = mem;
    ss.ss_size = kAltStackSize;
    if (sigaltstack(&ss, nullptr) != 0) {
        munmap(mem, kAltStackSize);
        return;
    }
    pthread_once(&g_keyOnce, makeKey);
    if (pthread_setspecific(g_stackKey, mem) != 0)
        dropStack(mem);
}

void *startWithStack(void *p)
{
    const Start start = *static_cast<Start *>(p);
    delete static_cast<Start *>(p);
    giveThreadAStack();
    return start.routine(start.arg);
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t *thread, const pthread_attr_t *attr,
                                                                     void *(*routine)(void *), void *arg)
{
    static const CreateFn next = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    if (!next)
        return EAGAIN;
    auto *start = new (std::nothrow) Start{routine, arg};
    if (!start)
        return next(thread, attr, routine, arg);
    const int rc = next(thread, attr, startWithStack, start);
    if (rc != 0)
        delete start;
    return rc;
}

#endif // ZD_SANITIZED
