#include "Melvane.h"

#include "Logger.h"
#include "MelvaneRuntime.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

LOGGING_CATEGORY("melv")

namespace {

std::atomic<bool> g_inited{false};
std::mutex g_mutex;
std::condition_variable g_changed;
int g_readers = 0;
std::set<QString> g_heldStreams;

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
    g_changed.notify_all();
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
