#pragma once
// Error lines a peer can make the SDK write at will (answers and pushed
// messages that do not parse): written the first few times per session and
// kind, then one count line at the end of each period with lines left out
// (zd_log_latch.h).
#include "Logger.h"
#include "zd_log_latch.h"

#define KLOG_ERROR_LATCHED(session, kind, ...)                                                                \
    do {                                                                                                       \
        if (zd_log_latch((session), (kind), +[](const char *kKind_, const void *kSession_,                      \
                                                unsigned long long kLeftOut_) {                                \
                LOG_ERROR("%s: %llu more of session %p left out", kKind_, kLeftOut_, kSession_);               \
            }) == ZD_LOG_LATCH_WRITE)                                                                          \
            LOG_ERROR(__VA_ARGS__);                                                                            \
    } while (0)

// While one lives on a thread, the refusal lines of the reply parsers run on
// that thread are latched for its session. Set where a peer's input arrives
// unasked (search answers, pushed alarms and descriptions); a reply the
// station asked for is logged in full.
class KLogLatchScope
{
public:
    explicit KLogLatchScope(const void *session) : outer(current), outerSet(set)
    {
        current = session;
        set = true;
    }
    ~KLogLatchScope()
    {
        current = outer;
        set = outerSet;
    }
    KLogLatchScope(const KLogLatchScope &) = delete;
    KLogLatchScope &operator=(const KLogLatchScope &) = delete;

    static bool active() { return set; }
    static const void *session() { return current; }

private:
    static inline thread_local const void *current = nullptr;
    static inline thread_local bool set = false;
    const void *outer;
    bool outerSet;
};

// A refusal line of a parser: latched inside a KLogLatchScope, else written.
#define KLOG_ERROR_SCOPED(kind, ...)                                                                           \
    do {                                                                                                       \
        if (KLogLatchScope::active())                                                                          \
            KLOG_ERROR_LATCHED(KLogLatchScope::session(), kind, __VA_ARGS__);                                  \
        else                                                                                                   \
            LOG_ERROR(__VA_ARGS__);                                                                            \
    } while (0)
