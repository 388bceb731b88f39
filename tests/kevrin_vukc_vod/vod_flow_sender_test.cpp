// The sender that holds a download's camera back and lets it go again, on a
// thread of its own.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VodFlowSender.h"
#include "eventually.h"

namespace {

constexpr int kWaitMs = 10000; // generous for a loaded machine

using Clock = std::chrono::steady_clock;

// Whether the task is on its way out: the kernel marks it exiting (PF_EXITING)
// before it wakes the thread that joins it, yet lists it for a while after.
bool leaving(const std::string &task)
{
    std::ifstream statFile("/proc/self/task/" + task + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat))
        return true; // gone
    // The fields after the name: the state first, the flags seventh.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string state;
    unsigned long long flags = 0;
    std::string skip;
    if (!(fields >> state >> skip >> skip >> skip >> skip >> skip >> flags))
        return true;
    constexpr unsigned long long kExiting = 0x4;
    return state == "Z" || state == "X" || (flags & kExiting) != 0;
}

// Threads of this process named as the sender names its own, not leaving.
int senderThreads()
{
    int n = 0;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks)
        return -1;
    while (const dirent *e = readdir(tasks)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "kevrin-vod-flow" && !leaving(e->d_name))
            ++n;
    }
    closedir(tasks);
    return n;
}

} // namespace

// Pause and resume go out on the sender's own thread, never on the caller's;
// what the camera refused is sent again, and a request that the next one
// undid before it went out is not sent at all.
TEST(VodFlowSender, SendsOffTheCallersThreadAgainAfterARefusalAndLastWins)
{
    std::mutex m;
    std::vector<std::pair<uint32_t, bool>> calls;
    std::vector<std::thread::id> threads;
    bool refuseNext = true;
    std::atomic<bool> gate{true}, blocked{false};
    VodFlowSender sender([&](unsigned, uint32_t id, bool hold, unsigned) {
        if (!gate) {
            blocked = true;
            while (!gate)
                std::this_thread::yield();
        }
        std::lock_guard<std::mutex> g(m);
        calls.emplace_back(id, hold);
        threads.push_back(std::this_thread::get_id());
        const bool taken = !refuseNext;
        refuseNext = false;
        return taken;
    });
    const auto count = [&] {
        std::lock_guard<std::mutex> g(m);
        return calls.size();
    };
    sender.request(0, 5, true);
    ASSERT_TRUE(eventually([&] { return count() == 2; }, kWaitMs)) << "the refused pause goes again";
    {
        std::lock_guard<std::mutex> g(m);
        EXPECT_EQ(calls[0], std::make_pair(5u, true));
        EXPECT_EQ(calls[1], std::make_pair(5u, true));
        EXPECT_NE(threads[0], std::this_thread::get_id());
    }
    // Held up in the camera call: a release asked and undone meanwhile
    // leaves nothing to send.
    gate = false;
    sender.request(0, 7, true);
    ASSERT_TRUE(eventually([&] { return blocked.load(); }, kWaitMs));
    sender.request(0, 5, false);
    sender.request(0, 5, true);
    gate = true;
    ASSERT_TRUE(eventually([&] { return count() == 3; }, kWaitMs));
    sender.stop();
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2], std::make_pair(7u, true));
}

// A camera that keeps refusing is asked again later each time, and told how
// often it refused; once it takes one, the count starts afresh.
TEST(VodFlowSender, RefusalsAreAskedAgainWithBackOff)
{
    struct Call {
        Clock::time_point at;
        bool hold;
        unsigned refusals;
    };
    constexpr unsigned kRefused = 4;
    std::mutex m;
    std::vector<Call> calls;
    VodFlowSender sender([&](unsigned, uint32_t, bool hold, unsigned refusals) {
        std::lock_guard<std::mutex> g(m);
        calls.push_back({Clock::now(), hold, refusals});
        return calls.size() > kRefused;
    });
    const auto count = [&] {
        std::lock_guard<std::mutex> g(m);
        return calls.size();
    };
    sender.request(0, 5, true);
    ASSERT_TRUE(eventually([&] { return count() == kRefused + 1; }, kWaitMs));
    sender.request(0, 5, false);
    ASSERT_TRUE(eventually([&] { return count() == kRefused + 2; }, kWaitMs));
    sender.stop();

    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(calls.size(), kRefused + 2);
    const int pausesMs[] = {200, 400, 800, 1600};
    for (unsigned i = 0; i <= kRefused; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(calls[i].hold);
        EXPECT_EQ(calls[i].refusals, i);
        if (i > 0) {
            EXPECT_GE(calls[i].at - calls[i - 1].at, std::chrono::milliseconds(pausesMs[i - 1]));
        }
    }
    EXPECT_FALSE(calls.back().hold);
    EXPECT_EQ(calls.back().refusals, 0u) << "the pause was taken";
}

// stop() returns every time while another thread asks for pauses and
// resumes, and the camera is never told two things at once: each answer is
// held until the requester has asked twice more, so a second sender, had a
// stop let one start, would call the camera while the first one waits.
TEST(VodFlowSender, StopReturnsWhileRequestsArrive)
{
    // At least kMinStops, then on for the budget, never past the hard end.
    constexpr int kMinStops = 20, kMaxStops = 2000;
    constexpr auto kBudget = std::chrono::seconds(3), kHardEnd = std::chrono::seconds(30);
    std::atomic<bool> done{false};
    std::atomic<unsigned> asked{0};
    std::atomic<int> inCamera{0}, mostInCamera{0};
    std::atomic<unsigned> sends{0};
    VodFlowSender sender([&](unsigned, uint32_t, bool, unsigned) {
        const int now = ++inCamera;
        int most = mostInCamera.load();
        while (now > most && !mostInCamera.compare_exchange_weak(most, now)) {
        }
        // Bounded by the requester, which asks until the end.
        const unsigned seen = asked;
        while (asked < seen + 2 && !done)
            std::this_thread::yield();
        --inCamera;
        ++sends;
        return sends % 3 != 0; // a refusal now and then
    });

    std::thread requester([&] {
        bool hold = false;
        for (unsigned i = 0; !done; ++i) {
            sender.request(i % 2, 1 + (i / 2) % 3, hold = !hold);
            if (i % 8 == 0)
                sender.forget(0, 1);
            ++asked;
            std::this_thread::yield();
        }
    });

    const auto begin = Clock::now();
    int stops = 0;
    while (stops < kMaxStops && Clock::now() < begin + kHardEnd &&
           (stops < kMinStops || Clock::now() < begin + kBudget)) {
        std::future<void> stopped = std::async(std::launch::async, [&] { sender.stop(); });
        if (stopped.wait_for(std::chrono::milliseconds(kWaitMs)) != std::future_status::ready) {
            // A hung stop cannot be unwound: the sender is still in use.
            std::fprintf(stderr, "stop() did not return after %d stops\n", stops);
            std::_Exit(1);
        }
        ++stops;
    }
    done = true;
    requester.join();
    sender.stop();

    EXPECT_GE(stops, kMinStops);
    EXPECT_GT(sends.load(), 0u) << "the sender ran between the stops";
    EXPECT_EQ(mostInCamera.load(), 1) << "the camera was told two things at once";
    EXPECT_EQ(senderThreads(), 0) << "the last stop ended the thread";
    // Requests after a stop start the thread again.
    const unsigned before = sends;
    sender.request(0, 1, true);
    EXPECT_TRUE(eventually([&] { return sends > before; }, kWaitMs));
}
