#include "Melvane.h"

#include "Logger.h"
#include "MelvaneRuntime.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>
#include <thread>

LOGGING_CATEGORY("melv")

namespace {

std::atomic<bool> g_inited{false};
std::mutex g_mutex;
std::condition_variable g_changed;
int g_readers = 0;
std::set<QString> g_heldStreams;
// Reading threads not yet joined, and those of them that have counted out.
std::map<std::thread::id, std::thread> g_threads;
std::set<std::thread::id> g_ended;

// A reader blocked in a camera request ends within the request time-out.
constexpr int kReleaseWaitMs = 15000;

} // namespace

bool Melvane::init()
{
    if (!g_inited.exchange(true)) {
        // Bad frames are counted in our own log; the codecs would print a line each.
        av_log_set_level(AV_LOG_FATAL);
        avformat_network_init();
    }
    return true;
}

void Melvane::release()
{
    if (!g_inited.exchange(false))
        return;
    if (!melvane::waitNoReaders(kReleaseWaitMs))
        LOG_WARNING("(melvne) readers still running after %d ms", kReleaseWaitMs);
    // Joined, so no reading thread is still ending once the library is down;
    // one that has not counted out in time is left to end on its own.
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        for (auto it = g_threads.begin(); it != g_threads.end();) {
            if (g_ended.erase(it->first)) {
                ended.push_back(std::move(it->second));
            } else {
                it->second.detach();
            }
            it = g_threads.erase(it);
        }
        g_ended.clear();
    }
    for (std::thread &t : ended)
        t.join();
    avformat_network_deinit();
}

bool Melvane::isInited()
{
    return g_inited.load();
}

namespace melvane {

bool running() { return g_inited.load(); }

void readerBegan()
{
    std::lock_guard<std::mutex> g(g_mutex);
    ++g_readers;
}

void readerEnded()
{
    std::lock_guard<std::mutex> g(g_mutex);
    --g_readers;
    g_ended.insert(std::this_thread::get_id());
    g_changed.notify_all();
}

void adoptReader(std::thread thread)
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> g(g_mutex);
        for (auto it = g_threads.begin(); it != g_threads.end();) {
            if (g_ended.erase(it->first)) {
                ended.push_back(std::move(it->second));
                it = g_threads.erase(it);
            } else {
                ++it;
            }
        }
        const std::thread::id id = thread.get_id();
        g_threads.emplace(id, std::move(thread));
    }
    for (std::thread &t : ended)
        t.join();
}

bool waitNoReaders(int ms)
{
    std::unique_lock<std::mutex> g(g_mutex);
    return g_changed.wait_for(g, std::chrono::milliseconds(ms), [] { return g_readers == 0; });
}

uint64_t monotonicMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

StreamHold::StreamHold(const void *device, int channel, int stream)
    : key(QStringLiteral("%1/%2/%3").arg(quintptr(device)).arg(channel).arg(stream))
{
}

StreamHold::~StreamHold() { release(); }

bool StreamHold::acquire(const std::atomic<bool> &stop)
{
    std::unique_lock<std::mutex> g(g_mutex);
    while (g_heldStreams.count(key)) {
        if (stop)
            return false;
        g_changed.wait_for(g, std::chrono::milliseconds(50));
    }
    g_heldStreams.insert(key);
    held = true;
    return true;
}

void StreamHold::release()
{
    if (!held)
        return;
    std::lock_guard<std::mutex> g(g_mutex);
    g_heldStreams.erase(key);
    held = false;
    g_changed.notify_all();
}

} // namespace melvane
