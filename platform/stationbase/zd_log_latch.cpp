#include "zd_log_latch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <pthread.h>
#include <unistd.h>

#include "zd_tick.h"

namespace {

// Sessions come and go; a table that only grew would be a leak of its own.
constexpr size_t kMaxEntries = 1024;

// Kinds are texts of the code, a few dozen; the bound only guards a caller
// that makes them up.
constexpr size_t kMaxKinds = 256;

// The longest the latch's thread sleeps while a latch is closed: a test clock
// that jumps is seen this soon.
constexpr uint64_t kLongestWaitMs = 1000;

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
    bool closed = false;
    unsigned long long leftOut = 0; // in the period that began at periodStart
    uint64_t periodStart = 0;
    uint64_t lastSeen = 0;
    zd_log_count_fn count = nullptr;
};

// A count line to write once the lock is released.
struct Count
{
    zd_log_count_fn fn;
    std::string kind;
    const void *session;
    unsigned long long leftOut;
};
using Counts = std::vector<Count>;

struct Latch
{
    std::mutex lock;
    std::unordered_map<Key, State, KeyHash> states;
    // Apart from the sessions: a flood of new sessions never opens them again.
    std::unordered_map<std::string, State> kinds;
    std::condition_variable wake;
    std::thread thread;
    pid_t threadOwner = 0; // a forked child has the object, not the thread
    bool stopping = false;
    bool timerOff = false;
};

// The mark of a login attempt whose lines go by kind, per thread.
thread_local int t_loginByKind = 0;

// The periods' clock: the station's, unless a test holds it.
std::atomic<zd_tick_source_t> g_clock{nullptr};

uint64_t nowMs()
{
    const zd_tick_source_t clock = g_clock.load();
    return clock ? clock() : zd_tick_ms();
}

Latch &latch()
{
    static Latch *l = new Latch; // used by threads that may log until exit
    return *l;
}

void write(const Counts &counts)
{
    for (const Count &c : counts)
        if (c.fn)
            c.fn(c.kind.c_str(), c.session, c.leftOut);
}

// With the lock held: the count lines of the periods of `s` that ended by
// now. A period with nothing left out opens the latch again.
void settleLocked(State &s, const std::string &kind, const void *session, uint64_t now, Counts &out)
{
    while (s.closed && now - s.periodStart >= ZD_LOG_LATCH_PERIOD_MS) {
        if (s.leftOut == 0) {
            s.closed = false;
            s.written = 0;
            break;
        }
        out.push_back({s.count, kind, session, s.leftOut});
        s.leftOut = 0;
        s.periodStart += ZD_LOG_LATCH_PERIOD_MS;
    }
}

// With the lock held: the lines left out so far of an entry about to be
// forgotten, counted now rather than never.
void countNowLocked(const State &s, const std::string &kind, const void *session, Counts &out)
{
    if (s.leftOut > 0)
        out.push_back({s.count, kind, session, s.leftOut});
}

// With the lock held: settles every entry; the tick of the earliest end of
// a period still open, or 0 when no latch is closed.
uint64_t settleAllLocked(Latch &l, uint64_t now, Counts &out)
{
    uint64_t next = 0;
    auto look = [&](State &s, const std::string &kind, const void *session) {
        settleLocked(s, kind, session, now, out);
        if (s.closed) {
            const uint64_t end = s.periodStart + ZD_LOG_LATCH_PERIOD_MS;
            next = next == 0 ? end : std::min(next, end);
        }
    };
    for (auto &e : l.states)
        look(e.second, e.first.kind, e.first.session);
    for (auto &e : l.kinds)
        look(e.second, e.first, nullptr);
    return next;
}

// The latch's thread: writes each count line when its period ends.
void run(Latch &l)
{
    // Named for itself: a new thread takes the name of the one that made it.
    pthread_setname_np(pthread_self(), ZD_LOG_LATCH_THREAD_NAME);
    std::unique_lock<std::mutex> g(l.lock);
    while (!l.stopping) {
        if (l.timerOff) {
            l.wake.wait(g);
            continue;
        }
        Counts out;
        const uint64_t now = nowMs();
        const uint64_t next = settleAllLocked(l, now, out);
        if (!out.empty()) {
            g.unlock();
            write(out);
            g.lock();
            continue;
        }
        if (next == 0)
            l.wake.wait(g);
        else
            l.wake.wait_for(g, std::chrono::milliseconds(std::min(next - now, kLongestWaitMs)));
    }
}

// Before the libraries' loggers go at exit: registered after the first
// lines were written through them.
void stopThread()
{
    Latch &l = latch();
    {
        std::lock_guard<std::mutex> g(l.lock);
        l.stopping = true;
    }
    l.wake.notify_all();
    if (l.thread.joinable() && l.threadOwner == getpid())
        l.thread.join();
}

// With the lock held: a latch has closed; its period's end is waited for.
void closedLocked(Latch &l)
{
    if (!l.thread.joinable() && !l.stopping) {
        l.thread = std::thread(run, std::ref(l));
        l.threadOwner = getpid();
        std::atexit(stopThread);
    }
    l.wake.notify_one();
}

// With the lock held: room for one more entry. Quiet entries go first; when
// every one is busy the table starts afresh (a few lines more, never a growth).
void makeRoomLocked(Latch &l, uint64_t now, Counts &out)
{
    if (l.states.size() < kMaxEntries)
        return;
    for (auto it = l.states.begin(); it != l.states.end();) {
        if (!it->second.closed && now - it->second.lastSeen >= ZD_LOG_LATCH_PERIOD_MS)
            it = l.states.erase(it);
        else
            ++it;
    }
    if (l.states.size() <= kMaxEntries / 2)
        return;
    for (const auto &e : l.states)
        countNowLocked(e.second, e.first.kind, e.first.session, out);
    l.states.clear();
}

// With the lock held: the step of one line of an entry seen before or new.
zd_log_latch_e stepLocked(Latch &l, State &s, bool known, uint64_t now, zd_log_count_fn count)
{
    if (count)
        s.count = count;
    if (!s.closed && known && now - s.lastSeen >= ZD_LOG_LATCH_PERIOD_MS)
        s.written = 0;
    s.lastSeen = now;
    if (!s.closed) {
        if (++s.written >= ZD_LOG_LATCH_FIRST) {
            s.closed = true;
            s.periodStart = now;
            closedLocked(l);
        }
        return ZD_LOG_LATCH_WRITE;
    }
    ++s.leftOut;
    return ZD_LOG_LATCH_DROP;
}

} // namespace

extern "C" zd_log_latch_e zd_log_latch(const void *session, const char *kind, zd_log_count_fn count)
{
    Latch &l = latch();
    Counts out;
    zd_log_latch_e verdict;
    {
        std::lock_guard<std::mutex> g(l.lock);
        // Read under the lock: the times the latch sees never go back, so a
        // thread holding an older time cannot open a latch closed since.
        const uint64_t now = nowMs();
        Key key{session, kind ? kind : ""};
        auto it = l.states.find(key);
        const bool known = it != l.states.end();
        if (known) {
            settleLocked(it->second, it->first.kind, session, now, out);
        } else {
            makeRoomLocked(l, now, out);
            it = l.states.emplace(std::move(key), State()).first;
        }
        verdict = stepLocked(l, it->second, known, now, count);
    }
    // A period that ended before its thread saw it: its count comes first.
    write(out);
    return verdict;
}

extern "C" zd_log_latch_e zd_log_latch_kind(const char *kind, zd_log_count_fn count)
{
    Latch &l = latch();
    Counts out;
    zd_log_latch_e verdict;
    {
        std::lock_guard<std::mutex> g(l.lock);
        // Under the lock, as above.
        const uint64_t now = nowMs();
        std::string key(kind ? kind : "");
        auto it = l.kinds.find(key);
        const bool known = it != l.kinds.end();
        if (known) {
            settleLocked(it->second, it->first, nullptr, now, out);
        } else {
            if (l.kinds.size() >= kMaxKinds) {
                for (const auto &e : l.kinds)
                    countNowLocked(e.second, e.first, nullptr, out);
                l.kinds.clear();
            }
            it = l.kinds.emplace(std::move(key), State()).first;
        }
        verdict = stepLocked(l, it->second, known, now, count);
    }
    write(out);
    return verdict;
}

extern "C" void zd_log_latch_set_login_by_kind(int on)
{
    t_loginByKind = on ? 1 : 0;
}

extern "C" int zd_log_latch_login_by_kind(void)
{
    return t_loginByKind;
}

extern "C" void zd_log_latch_flush(void)
{
    Latch &l = latch();
    Counts out;
    {
        std::lock_guard<std::mutex> g(l.lock);
        settleAllLocked(l, nowMs(), out);
    }
    write(out);
}

extern "C" void zd_log_latch_count_now(void)
{
    Latch &l = latch();
    Counts out;
    {
        std::lock_guard<std::mutex> g(l.lock);
        auto take = [&](State &s, const std::string &kind, const void *session) {
            countNowLocked(s, kind, session, out);
            s.leftOut = 0;
        };
        for (auto &e : l.states)
            take(e.second, e.first.kind, e.first.session);
        for (auto &e : l.kinds)
            take(e.second, e.first, nullptr);
    }
    write(out);
}

extern "C" void zd_log_latch_set_timer(int on)
{
    Latch &l = latch();
    {
        std::lock_guard<std::mutex> g(l.lock);
        l.timerOff = !on;
    }
    l.wake.notify_all();
}

extern "C" void zd_log_latch_set_clock(zd_tick_source_t clock)
{
    g_clock.store(clock);
    latch().wake.notify_all();
}

extern "C" void zd_log_latch_reset(void)
{
    Latch &l = latch();
    std::lock_guard<std::mutex> g(l.lock);
    l.states.clear();
    l.kinds.clear();
}
