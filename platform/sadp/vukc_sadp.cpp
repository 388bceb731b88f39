// Station side: one thread watches every running search's socket and hands
// each checked answer to the search callback.
#include "vukc_sadp.h"
#include "sadp_socket.h"
#include "sadp_wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <errno.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <net/if.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sadpwire;

namespace {

enum LogLevel : uint8_t { LogError = 1, LogWarning = 2, LogInfo = 3, LogDebug = 4 };

constexpr size_t kTxidsKept = 4;          // answers to the last few passes are still taken
// Three sends with 1000 ms each: a set-up call gives up after about 3 seconds when nothing arrives
// at all.
constexpr int kSetupAttempts = 3;
constexpr int kSetupAttemptMs = 1000;
// Bad datagrams come from anyone on the link: at most this many log lines
// per window, then one line that counts the rest.
constexpr int kBadLinesPerWindow = 10;
constexpr auto kBadLogWindow = std::chrono::seconds(10);

// Used by the library thread only.
class BadDatagramLog {
public:
    // True when the next bad datagram may have a line of its own.
    bool allow(uint64_t& suppressedBefore)
    {
        const auto now = std::chrono::steady_clock::now();
        suppressedBefore = 0;
        // With 25 bad datagrams in one window, 10 get lines and 15 are counted. The first one
        // after the window has passed starts a new window, reports the 15 and takes the first
        // line; without a later bad datagram the count is not reported.
        if (now - windowStart >= kBadLogWindow) {
            suppressedBefore = suppressed;
            suppressed = 0;
            lines = 0;
            windowStart = now;
        }
        if (lines < kBadLinesPerWindow) {
            ++lines;
            return true;
        }
        ++suppressed;
        return false;
    }

private:
    std::chrono::steady_clock::time_point windowStart{};
    int lines = 0;
    uint64_t suppressed = 0;
};

// One running search on an adapter. The descriptor belongs to this entry while it is in the map;
// stop then passes it to State::closing.
struct BroadcastSearch {
    int fd = -1;
    uint32_t ifindex = 0;
    uint32_t sourceAddr = 0;             // the adapter's address, network order
    std::deque<uint32_t> txids;
};

// mu guards the plain fields except badLog, which only the thread touches. wakeFd is made once and
// then stays the same, so the thread may read it without the lock. The callbacks are atomic
// because they are loaded and called without relying on mu.
struct State {
    std::mutex mu;
    std::condition_variable cv;
    bool inited = false;
    uint16_t requestPort = kDefaultRequestPort;
    std::map<std::string, BroadcastSearch> broadcast;
    std::map<std::string, uint32_t> sniffing;   // adapter name -> interface index
    // One socket serves all sniffed adapters and is open while sniffing has entries; drain tells
    // the adapters apart by arrival interface.
    int snifferFd = -1;
    std::vector<int> closing;                   // closed by the thread, never while it polls them
    int wakeFd = -1;
    std::thread thread;
    bool running = false;
    std::thread::id threadId;
    // Each removal raises generation, and the thread copies it to seenGeneration whenever it
    // rebuilds its poll set. A stop that made it 7 waits until 7 or more has been seen, by which
    // time the thread no longer uses the removed socket.
    uint64_t generation = 0;
    uint64_t seenGeneration = 0;
    BadDatagramLog badLog;

    std::atomic<vukc_sadp_log_cb> logCb{nullptr};
    std::atomic<vukc_sadp_search_cb> searchCb{nullptr};
    std::atomic<vukc_sadp_nic_info_cb> nicCb{nullptr};
};

// Kept for the life of the process: searches may still run at exit.
State& st()
{
    // Never deleted: destroying a State whose thread is still joinable would end the process. The
    // initialization of a local static is thread-safe.
    static State* s = new State;
    return *s;
}

void vlogf(uint8_t level, const char* fmt, va_list ap)
{
    vukc_sadp_log_cb cb = st().logCb.load();
    if (!cb)
        return;
    char text[512];
    vsnprintf(text, sizeof text, fmt, ap);
    cb(level, text);
}

__attribute__((format(printf, 2, 3))) void logf(uint8_t level, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    vlogf(level, fmt, ap);
    va_end(ap);
}

void wake(State& s)
{
    // The eventfd adds up writes, so several wakes before the thread looks become one.
    uint64_t one = 1;
    if (s.wakeFd >= 0 && write(s.wakeFd, &one, sizeof one) < 0)
        logf(LogWarning, "sadp: wake failed");
}

// One line for a bad datagram, within the rate bound.
__attribute__((format(printf, 2, 3))) void logBad(uint8_t level, const char* fmt, ...)
{
    uint64_t suppressed = 0;
    const bool allowed = st().badLog.allow(suppressed);
    if (suppressed)
        logf(LogWarning, "sadp: %llu more bad datagrams dropped without a line", (unsigned long long)suppressed);
    if (!allowed)
        return;
    va_list ap;
    va_start(ap, fmt);
    vlogf(level, fmt, ap);
    va_end(ap);
}

// At most 15 characters with IFNAMSIZ at 16, which is also what the context has room for, so a
// name survives the trip to the callback and back uncut. strnlen keeps the check from reading past
// that bound.
bool validAdapterName(const char* name)
{
    return name && *name && strnlen(name, IFNAMSIZ) < IFNAMSIZ;
}

// Called without the lock, so the callback may start, stop or search. The text and the context are
// locals of this call: the callback has to copy what it wants to keep.
void deliver(const std::string& json, const Context& ctx)
{
    vukc_sadp_search_cb cb = st().searchCb.load();
    if (!cb)
        return;
    uint8_t context[kContextSize];
    writeContext(ctx, context);
    std::vector<char> text(json.begin(), json.end());
    text.push_back('\0');
    char unused[1] = {'\0'};
    cb(unused, text.data(), unsigned(json.size()), context);
}

// Reads everything waiting on one socket of the thread. adapter is empty for the
// sniffer socket, whose datagrams are sorted by arrival interface.
void drain(int fd, const std::string& adapter)
{
    State& s = st();
    uint8_t buf[kMaxDatagram];
    // At most 64 datagrams per turn, so one busy socket cannot hold back the others or a pending
    // stop; the rest keeps the socket readable for the next poll.
    for (int i = 0; i < 64; ++i) {
        sockaddr_in from{};
        int ifindex = 0;
        bool truncated = false;
        long n = recvDatagram(fd, buf, sizeof buf, &from, &ifindex, &truncated);
        if (n < 0)
            return;
        std::string src = addrText(from.sin_addr.s_addr);
        if (truncated) {
            logBad(LogWarning, "sadp: oversized datagram from %s dropped", src.c_str());
            continue;
        }
        Message msg;
        const char* why = nullptr;
        if (!decode(buf, size_t(n), msg, &why)) {
            logBad(LogWarning, "sadp: datagram from %s dropped: %s", src.c_str(), why);
            continue;
        }
        Context ctx;
        ctx.cameraAddr = from.sin_addr.s_addr;
        ctx.cameraPort = msg.port;
        memcpy(ctx.mac, msg.mac, sizeof ctx.mac);
        {
            // Looks the search up again for each datagram: it may have been stopped since the poll
            // set was built, and then nothing more is delivered for it.
            std::lock_guard<std::mutex> lock(s.mu);
            if (adapter.empty()) {
                if (msg.type != Announce)
                    continue;
                auto it = s.sniffing.begin();
                while (it != s.sniffing.end() && it->second != uint32_t(ifindex))
                    ++it;
                if (it == s.sniffing.end())
                    continue;   // heard on an adapter nobody sniffs
                ctx.adapter = it->first;
                ctx.ifindex = it->second;
                ctx.kind = VUKC_SADP_KIND_SNIFFER;
            } else {
                auto it = s.broadcast.find(adapter);
                // The socket is bound to any address, so an answer that came in by another adapter
                // is dropped here instead of being reported under the wrong name.
                if (it == s.broadcast.end() || msg.type != SearchAnswer || uint32_t(ifindex) != it->second.ifindex)
                    continue;
                const auto& tx = it->second.txids;
                // An answer must carry an id from one of the last four passes; others are
                // unsolicited or too late.
                if (std::find(tx.begin(), tx.end(), msg.txid) == tx.end()) {
                    logBad(LogDebug, "sadp: answer from %s to an unknown search", src.c_str());
                    continue;
                }
                ctx.adapter = adapter;
                ctx.ifindex = it->second.ifindex;
                ctx.kind = VUKC_SADP_KIND_BROADCAST;
            }
        }
        deliver(msg.body, ctx);
    }
}

// Each pass rebuilds the poll set from the shared maps, then waits and reads without the lock.
// Watched descriptors are closed only at the top of a pass, when no poll uses them, so a number
// cannot be reused for another file while still in the set.
void threadMain()
{
    State& s = st();
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::string> owners;
        {
            std::lock_guard<std::mutex> lock(s.mu);
            for (int fd : s.closing)
                close(fd);
            s.closing.clear();
            // Emptiness is checked and running cleared under one lock: a start that comes before
            // leaves an entry and keeps this thread, one that comes after sees running false and
            // makes a new thread.
            if (s.broadcast.empty() && s.sniffing.empty()) {
                if (s.snifferFd >= 0)
                    close(s.snifferFd);
                s.snifferFd = -1;
                s.running = false;
                s.seenGeneration = s.generation;
                s.cv.notify_all();
                return;
            }
            // Slot 0 is the wake-up; owners runs parallel to fds, with an empty name for this slot
            // and the sniffer.
            fds.push_back({s.wakeFd, POLLIN, 0});
            owners.emplace_back();
            if (s.snifferFd >= 0 && !s.sniffing.empty()) {
                fds.push_back({s.snifferFd, POLLIN, 0});
                owners.emplace_back();
            }
            for (const auto& [name, search] : s.broadcast) {
                fds.push_back({search.fd, POLLIN, 0});
                owners.push_back(name);
            }
            s.seenGeneration = s.generation;
            s.cv.notify_all();
        }
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        if (fds[0].revents) {
            uint64_t v;
            // Resets the eventfd's counter to 0; left unread it would keep poll returning at once.
            if (read(s.wakeFd, &v, sizeof v) < 0) {
                // A spurious wake-up; the next pass rebuilds the set anyway.
            }
        }
        for (size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents & POLLIN)
                drain(fds[i].fd, owners[i]);
        }
    }
}

// Called with the lock held; the old thread, if any, is handed back to be joined.
std::thread ensureThread(State& s)
{
    std::thread old;
    if (s.running)
        return old;
    // A finished thread stays joinable until joined, and assigning over a joinable std::thread
    // ends the process, so it is moved out first.
    if (s.thread.joinable())
        old = std::move(s.thread);
    s.running = true;
    s.thread = std::thread(threadMain);
    // Set before the caller lets go of the lock, which the new thread needs first, so a callback
    // already finds its id here.
    s.threadId = s.thread.get_id();
    return old;
}

int startBroadcast(State& s, const char* adapter)
{
    {
        // First of two checks: this one saves asking for addresses, but the lock is not held
        // during the callback, so the name is checked again before it is inserted.
        std::lock_guard<std::mutex> lock(s.mu);
        if (s.broadcast.count(adapter))
            return VUKC_SADP_ERR_ALREADY_STARTED;
    }
    vukc_sadp_nic_info_cb nic = s.nicCb.load();
    if (!nic)
        return VUKC_SADP_ERR_NOT_INITED;
    vuk_nic_info_s info;
    memset(&info, 0, sizeof info);
    std::vector<char> name(adapter, adapter + strlen(adapter) + 1);
    int r = nic(name.data(), &info);
    if (r != VUKC_SADP_OK) {
        logf(LogError, "sadp: no addresses for %s (%d)", adapter, r);
        return VUKC_SADP_ERR_INVALID_PARAM;
    }
    // The callback may have filled the arrays to the last byte; the forced zero ends the text for
    // inet_pton and the log.
    info.ip[sizeof info.ip - 1] = '\0';
    info.mask[sizeof info.mask - 1] = '\0';
    in_addr ip{};
    if (inet_pton(AF_INET, info.ip, &ip) != 1 || ip.s_addr == 0) {
        logf(LogError, "sadp: adapter %s has no usable address [%s/%s]", adapter, info.ip, info.mask);
        return VUKC_SADP_ERR_INVALID_PARAM;
    }
    BroadcastSearch search;
    search.ifindex = if_nametoindex(adapter);
    if (search.ifindex == 0) {
        logf(LogError, "sadp: unknown adapter %s", adapter);
        return VUKC_SADP_ERR_INVALID_PARAM;
    }
    search.sourceAddr = ip.s_addr;
    // Answers come back as broadcasts on the link, so the socket takes any
    // destination address; the arrival interface tells the adapters apart.
    search.fd = openUdp(INADDR_ANY, 0, true, true, false);
    if (search.fd < 0) {
        logf(LogError, "sadp: socket on %s [%s] failed: %s", adapter, info.ip, strerror(errno));
        return VUKC_SADP_ERR_SOCKET_FAIL;
    }
    std::thread old;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (s.broadcast.count(adapter)) {
            // Closed directly, since the thread has never seen this descriptor.
            close(search.fd);
            return VUKC_SADP_ERR_ALREADY_STARTED;
        }
        s.broadcast.emplace(adapter, std::move(search));
        old = ensureThread(s);
        wake(s);
    }
    // The old thread has left its loop already, so this join is short; dropping the object
    // unjoined would end the process.
    if (old.joinable())
        old.join();
    logf(LogInfo, "sadp: broadcast search on %s [%s]", adapter, info.ip);
    return VUKC_SADP_OK;
}

int startSniffer(State& s, const char* adapter)
{
    uint32_t ifindex = if_nametoindex(adapter);
    if (ifindex == 0) {
        logf(LogError, "sadp: unknown adapter %s", adapter);
        return VUKC_SADP_ERR_INVALID_PARAM;
    }
    std::thread old;
    {
        std::lock_guard<std::mutex> lock(s.mu);
        if (s.sniffing.count(adapter))
            return VUKC_SADP_ERR_ALREADY_STARTED;
        if (s.snifferFd < 0) {
            // Announcements use the port after the request port, 37311 with the default 37310.
            // Reuse lets another listener on this host that also sets the option share it.
            s.snifferFd = openUdp(INADDR_ANY, uint16_t(s.requestPort + 1), false, true, true);
            if (s.snifferFd < 0) {
                int e = errno;
                logf(LogError, "sadp: sniffer socket failed: %s", strerror(e));
                return VUKC_SADP_ERR_SOCKET_FAIL;
            }
        }
        s.sniffing.emplace(adapter, ifindex);
        old = ensureThread(s);
        wake(s);
    }
    if (old.joinable())
        old.join();
    logf(LogInfo, "sadp: sniffer on %s", adapter);
    return VUKC_SADP_OK;
}

std::string macText(const uint8_t* mac)
{
    char text[18];
    snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// One request to the camera named by the context, repeated a few times until
// the camera acknowledges it.
int transact(uint8_t type, uint8_t ackType, int32_t value, const std::string& body, const Context& ctx)
{
    Message req;
    req.type = type;
    // One id for all attempts: the camera recognises a repeat by type and id and sends its stored
    // result instead of running the request again.
    req.txid = randomTxid();
    memcpy(req.mac, ctx.mac, sizeof req.mac);
    req.value = value;
    req.body = body;
    std::string wire;
    if (!encode(req, wire))
        return VUKC_SADP_ERR_INVALID_DATA_LEN;
    // The adapter may have been made again since the answer: its name wins.
    int ifindex = int(if_nametoindex(ctx.adapter.c_str()));
    if (ifindex == 0)
        ifindex = int(ctx.ifindex);
    int fd = openUdp(INADDR_ANY, 0, true, true, false);
    if (fd < 0)
        return VUKC_SADP_ERR_SOCKET_FAIL;
    std::string camera = macText(ctx.mac);
    int result = VUKC_SADP_ERR_TIMEOUT;
    uint8_t buf[kMaxDatagram];
    for (int attempt = 0; attempt < kSetupAttempts && result == VUKC_SADP_ERR_TIMEOUT; ++attempt) {
        // Broadcast on the adapter: the camera may sit in another subnet, or
        // take its new address before it answers.
        if (!sendDatagramVia(fd, wire, INADDR_BROADCAST, ctx.cameraPort, ifindex, 0)) {
            logf(LogError, "sadp: send to %s on %s failed: %s", camera.c_str(), ctx.adapter.c_str(), strerror(errno));
            result = VUKC_SADP_ERR_SEND_FAIL;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        // Reads until the matching acknowledgement or 1000 ms without a datagram; only then is the
        // request sent again.
        while (result == VUKC_SADP_ERR_TIMEOUT && poll(&p, 1, kSetupAttemptMs) > 0) {
            bool truncated = false;
            int arrival = 0;
            long n = recvDatagram(fd, buf, sizeof buf, nullptr, &arrival, &truncated);
            Message ack;
            if (n < 0 || truncated || arrival != ifindex || !decode(buf, size_t(n), ack, nullptr)
                || ack.type != ackType || ack.txid != req.txid || memcmp(ack.mac, ctx.mac, sizeof ack.mac) != 0)
                continue;   // not the answer to this request
            // The camera's result is one of the vuk codes; anything else counts as unknown.
            result = ack.value >= VUKC_SADP_OK && ack.value <= 255 ? ack.value : 255;
        }
    }
    close(fd);
    if (result != VUKC_SADP_OK)
        logf(LogError, "sadp: request %d to %s answered %d", type, camera.c_str(), result);
    return result;
}

bool initedNow()
{
    std::lock_guard<std::mutex> lock(st().mu);
    return st().inited;
}

} // namespace

extern "C" {

int vukc_sadp_init(const vukc_sadp_callbacks_s* callbacks)
{
    if (!callbacks)
        return VUKC_SADP_ERR_INVALID_PARAM;
    State& s = st();
    // The log callback goes in first so that the port warning below can reach it.
    s.logCb = callbacks->log_cb;
    s.searchCb = callbacks->search_cb;
    s.nicCb = callbacks->nic_info_cb;
    bool fromEnv = false;
    uint16_t port = requestPortSetting(&fromEnv);
    if (port == 0) {
        logf(LogWarning, "sadp: ZENDREL_SADP_PORT is not a port, using %u", unsigned(kDefaultRequestPort));
        port = kDefaultRequestPort;
    }
    std::lock_guard<std::mutex> lock(s.mu);
    // Made once and kept over repeated calls, since a running thread may be polling it.
    if (s.wakeFd < 0) {
        s.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (s.wakeFd < 0)
            return VUKC_SADP_ERR_SOCKET_FAIL;
    }
    // A running sniffer keeps its port until it stops.
    s.requestPort = port;
    s.inited = true;
    return VUKC_SADP_OK;
}

int vukc_sadp_start(int kind, const char* adapter)
{
    if (!initedNow())
        return VUKC_SADP_ERR_NOT_INITED;
    if (!validAdapterName(adapter))
        return VUKC_SADP_ERR_INVALID_PARAM;
    if (kind == VUKC_SADP_KIND_BROADCAST)
        return startBroadcast(st(), adapter);
    if (kind == VUKC_SADP_KIND_SNIFFER)
        return startSniffer(st(), adapter);
    return VUKC_SADP_ERR_INVALID_PARAM;
}

int vukc_sadp_stop(int kind, const char* adapter)
{
    if (!validAdapterName(adapter))
        return VUKC_SADP_ERR_INVALID_PARAM;
    State& s = st();
    std::thread finished;
    {
        std::unique_lock<std::mutex> lock(s.mu);
        bool removed = false;
        if (kind == VUKC_SADP_KIND_BROADCAST) {
            auto it = s.broadcast.find(adapter);
            if (it != s.broadcast.end()) {
                s.closing.push_back(it->second.fd);
                s.broadcast.erase(it);
                removed = true;
            }
        } else if (kind == VUKC_SADP_KIND_SNIFFER) {
            removed = s.sniffing.erase(adapter) > 0;
            if (removed && s.sniffing.empty() && s.snifferFd >= 0) {
                s.closing.push_back(s.snifferFd);
                s.snifferFd = -1;
            }
        } else {
            return VUKC_SADP_ERR_INVALID_PARAM;
        }
        if (!removed)
            return VUKC_SADP_OK;
        uint64_t mine = ++s.generation;
        wake(s);
        // From a callback the thread cannot wait for itself; it rebuilds its
        // set before reading again anyway.
        if (!s.running || std::this_thread::get_id() == s.threadId)
            return VUKC_SADP_OK;
        // Waits out a callback in progress, because the thread rebuilds its set only after drain
        // has returned. The wait releases mu meanwhile, which the thread needs to get on.
        s.cv.wait(lock, [&] { return s.seenGeneration >= mine || !s.running; });
        // Only one caller finds the thread joinable; it takes it along and joins after releasing
        // the lock.
        if (!s.running && s.thread.joinable())
            finished = std::move(s.thread);
    }
    if (finished.joinable())
        finished.join();
    return VUKC_SADP_OK;
}

int vukc_sadp_search(void)
{
    State& s = st();
    std::lock_guard<std::mutex> lock(s.mu);
    if (!s.inited)
        return VUKC_SADP_ERR_NOT_INITED;
    int result = VUKC_SADP_OK;
    for (auto& [name, search] : s.broadcast) {
        Message req;
        req.type = SearchRequest;
        req.txid = randomTxid();
        std::string wire;
        encode(req, wire);
        // Stored before sending, and the lock is held throughout, so even an instant answer finds
        // its id. The fifth pass pushes out the first id.
        search.txids.push_back(req.txid);
        if (search.txids.size() > kTxidsKept)
            search.txids.pop_front();
        // A failed send is remembered, but the remaining adapters still get their request.
        if (!sendDatagramVia(search.fd, wire, INADDR_BROADCAST, s.requestPort, int(search.ifindex), search.sourceAddr))
            result = VUKC_SADP_ERR_SEND_FAIL;
    }
    return result;
}

// json_len counts the terminating zero: {"a":1} has 7 characters and needs 8. The longest accepted
// is 4073, a body of 4072 and the zero.
int vukc_sadp_set_eth(const char* json, int json_len, const unsigned char* context)
{
    if (!initedNow())
        return VUKC_SADP_ERR_NOT_INITED;
    if (!json || !context)
        return VUKC_SADP_ERR_INVALID_DATA;
    // Read up to the text's zero at most: the caller's buffer may be shorter
    // than a wrong length says.
    if (json_len < 2 || size_t(json_len - 1) > kMaxBody || strnlen(json, size_t(json_len)) != size_t(json_len - 1))
        return VUKC_SADP_ERR_INVALID_DATA_LEN;
    Context ctx;
    if (!readContext(context, ctx))
        return VUKC_SADP_ERR_INVALID_PARAM;
    std::string body(json, size_t(json_len - 1));
    if (!isJsonObject(body))
        return VUKC_SADP_ERR_INVALID_DATA;
    return transact(SetEthRequest, SetEthAck, 0, body, ctx);
}

// mode travels in the header's value field, so the request has no body, which decode would refuse
// for this type.
int vukc_sadp_set_factory_test_mode(int mode, const unsigned char* context)
{
    if (!initedNow())
        return VUKC_SADP_ERR_NOT_INITED;
    if (!context)
        return VUKC_SADP_ERR_INVALID_DATA;
    Context ctx;
    if (!readContext(context, ctx))
        return VUKC_SADP_ERR_INVALID_PARAM;
    return transact(FactoryModeRequest, FactoryModeAck, mode, std::string(), ctx);
}

} // extern "C"
