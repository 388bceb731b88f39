// Every client connection ends with exactly one onclose and one onconnect,
// also when it is closed while the timer is reporting other connections:
// from inside another connection's onclose, or from other threads at the
// same time.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "ss_node.h"
#include "sservice.h"
#include "udp_test_support.h"

using namespace udptest;

namespace {

struct Conn {
    void *handle = nullptr;
    std::atomic<void *> deleteOnClose{nullptr};
    std::atomic<int> closes{0};
    std::atomic<int> connects{0};
    std::atomic<int> status{-1};
    std::atomic<bool> connectBeforeClose{false};
};

void on_close(void *, void *, void *u)
{
    auto *c = static_cast<Conn *>(u);
    c->closes++;
    if (void *other = c->deleteOnClose.load())
        sservice_delete(other);
}

void on_connect(void *, void *, void *u, int status, int)
{
    auto *c = static_cast<Conn *>(u);
    if (c->closes.load() == 0)
        c->connectBeforeClose = true;
    c->status = status;
    c->connects++;
}

bool gone(void *handle)
{
    tree_node *n = sservice_find_node(handle);
    sservice_release_node(n);
    return n == nullptr;
}

class CloseReports : public ::testing::Test {
protected:
    static void SetUpTestSuite() { enter_private_netns(); }
    void SetUp() override { ASSERT_EQ(sservice_init(), 0); }
    void TearDown() override { EXPECT_EQ(sservice_destroy(), 0); }

    // Connections to a socket that never answers: no login, no time-out
    // within the test, so only the closes the test makes end them.
    std::vector<std::unique_ptr<Conn>> open(int n)
    {
        std::vector<std::unique_ptr<Conn>> out;
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<Conn>();
            streams_serverconf conf;
            memset(&conf, 0, sizeof conf);
            conf.servertype = SS_SERVERTYPE_UDP_CLIENT;
            conf.ip = loopback_ip();
            conf.port = cam.port();
            conf.version = 1;
            conf.heartbeat_timeinterval = 600;
            conf.puserdata = c.get();
            ss_events evs;
            memset(&evs, 0, sizeof evs);
            evs.onclose = on_close;
            evs.onconnect = on_connect;
            c->handle = sservice_connect(&conf, &evs);
            EXPECT_NE(c->handle, nullptr);
            out.push_back(std::move(c));
        }
        return out;
    }

    // Every connection removed, then each was told exactly once, with the
    // local-close status, onclose first.
    void expectEachReportedOnce(const std::vector<std::unique_ptr<Conn>> &conns)
    {
        for (size_t i = 0; i < conns.size(); ++i) {
            SCOPED_TRACE(i);
            Conn &c = *conns[i];
            EXPECT_TRUE(wait_until([&] { return c.connects.load() >= 1; }, 10000));
            EXPECT_TRUE(wait_until([&] { return gone(c.handle); }, 10000));
        }
        // A removed connection can be reported no more: the counts are final.
        for (size_t i = 0; i < conns.size(); ++i) {
            SCOPED_TRACE(i);
            Conn &c = *conns[i];
            EXPECT_EQ(c.closes.load(), 1);
            EXPECT_EQ(c.connects.load(), 1);
            EXPECT_EQ(c.status.load(), 3);
            EXPECT_FALSE(c.connectBeforeClose.load());
        }
    }

    RawSocket cam;
};

TEST_F(CloseReports, OnCloseThatDeletesAnotherConnection)
{
    auto conns = open(3);
    // A's onclose closes B, B's closes C: each is flagged while the timer
    // is still reporting the one before.
    conns[0]->deleteOnClose = conns[1]->handle;
    conns[1]->deleteOnClose = conns[2]->handle;
    ASSERT_EQ(sservice_delete(conns[0]->handle), 0);
    expectEachReportedOnce(conns);
}

TEST_F(CloseReports, ClosesFromManyThreadsAtOnce)
{
    constexpr int kConns = 48;
    auto conns = open(kConns);
    // Half of them close a neighbour from their onclose as well.
    for (int i = 0; i + 1 < kConns; i += 2)
        conns[i]->deleteOnClose = conns[i + 1]->handle;
    std::vector<std::thread> closers;
    for (int t = 0; t < 3; ++t) {
        closers.emplace_back([&, t] {
            std::mt19937 rng(unsigned(t + 1));
            std::vector<int> order(kConns);
            for (int i = 0; i < kConns; ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), rng);
            for (int i : order) {
                sservice_delete(conns[i]->handle);
                if (rng() % 4 == 0)
                    std::this_thread::yield();
            }
        });
    }
    for (auto &t : closers)
        t.join();
    expectEachReportedOnce(conns);
}

} // namespace
