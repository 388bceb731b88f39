#include "zd_log_latch.h"

#include <mutex>
#include <string>
#include <unordered_map>

#include "zd_tick.h"

namespace {

// Sessions come and go; a table that only grew would be a leak of its own.
constexpr size_t kMaxEntries = 1024;

struct Key
{
    const void *session;
    std::string kind;
    bool operator==(const Key &o) const { return session == o.session && kind == o.kind; }
};

struct KeyHash
{
    size_t operator()(const Key &k) const
    {
        return std::hash<const void *>()(k.session) ^ (std::hash<std::string>()(k.kind) * 31u);
    }
};

struct State
{
    int written = 0;
    unsigned long long leftOut = 0;
    uint64_t countSince = 0; // start of the period of the next count line
    uint64_t lastSeen = 0;
};

// Kinds are texts of the code, a few dozen; the bound only guards a caller
// that makes them up.
constexpr size_t kMaxKinds = 256;

struct Latch
{
    std::mutex lock;
    std::unordered_map<Key, State, KeyHash> states;
    // Apart from the sessions: a flood of new sessions never opens them again.
    std::unordered_map<std::string, State> kinds;
};

Latch &latch()
{
    static Latch *l = new Latch; // used by threads that may log until exit
    return *l;
}

// With the lock held: room for one more entry. Quiet entries go first; when
// every one is busy the table starts afresh (a few lines more, never a growth).
void makeRoomLocked(Latch &l, uint64_t now)
{
    if (l.states.size() < kMaxEntries)
        return;
    for (auto it = l.states.begin(); it != l.states.end();) {
        if (now - it->second.lastSeen >= ZD_LOG_LATCH_PERIOD_MS && it->second.leftOut == 0)
            it = l.states.erase(it);
        else
            ++it;
    }
    if (l.states.size() > kMaxEntries / 2)
        l.states.clear();
}

// With the lock held: the step of one line of an entry seen before or new.
zd_log_latch_e stepLocked(State &s, bool known, uint64_t now, unsigned long long *left_out)
{
    if (known && now - s.lastSeen >= ZD_LOG_LATCH_PERIOD_MS && s.leftOut == 0)
        s.written = 0;
    s.lastSeen = now;
    if (s.written < ZD_LOG_LATCH_FIRST) {
        if (++s.written == ZD_LOG_LATCH_FIRST)
            s.countSince = now;
        return ZD_LOG_LATCH_WRITE;
    }
    ++s.leftOut;
    if (now - s.countSince < ZD_LOG_LATCH_PERIOD_MS)
        return ZD_LOG_LATCH_DROP;
    if (left_out)
        *left_out = s.leftOut;
    s.leftOut = 0;
    s.countSince = now;
    return ZD_LOG_LATCH_COUNT;
}

} // namespace

extern "C" zd_log_latch_e zd_log_latch(const void *session, const char *kind, unsigned long long *left_out)
{
    const uint64_t now = zd_tick_ms();
    Latch &l = latch();
    std::lock_guard<std::mutex> g(l.lock);
    Key key{session, kind ? kind : ""};
    auto it = l.states.find(key);
    const bool known = it != l.states.end();
    if (!known) {
        makeRoomLocked(l, now);
        it = l.states.emplace(std::move(key), State()).first;
    }
    return stepLocked(it->second, known, now, left_out);
}

extern "C" zd_log_latch_e zd_log_latch_kind(const char *kind, unsigned long long *left_out)
{
    const uint64_t now = zd_tick_ms();
    Latch &l = latch();
    std::lock_guard<std::mutex> g(l.lock);
    std::string key(kind ? kind : "");
    auto it = l.kinds.find(key);
    const bool known = it != l.kinds.end();
    if (!known) {
        if (l.kinds.size() >= kMaxKinds)
            l.kinds.clear();
        it = l.kinds.emplace(std::move(key), State()).first;
    }
    return stepLocked(it->second, known, now, left_out);
}

extern "C" void zd_log_latch_reset(void)
{
    Latch &l = latch();
    std::lock_guard<std::mutex> g(l.lock);
    l.states.clear();
    l.kinds.clear();
}
