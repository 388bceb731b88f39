// The monitor inside a network namespace of the test's own: interface,
// address and link changes reach the callback, and the adapter list follows.
#include "NetworkMonitor.h"
#include "netns_sandbox.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Pairs = QVector<QPair<QString, QString>>;

struct Calls {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<bool> immediately;
    std::vector<std::thread::id> threads;
};
Calls* calls = nullptr;

void onChange(bool immediately)
{
    std::lock_guard<std::mutex> lock(calls->mu);
    calls->immediately.push_back(immediately);
    calls->threads.push_back(std::this_thread::get_id());
    calls->cv.notify_all();
}

class NetworkMonitorNs : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A namespace of its own is part of the test set-up: without it the test fails.
        const std::string why = netns::enterFresh();
        ASSERT_TRUE(why.empty()) << why;
        unsetenv("ZENDREL_ADAPTERS");
        calls = &record;
        ASSERT_TRUE(netns::vethPair("zdn0", "zdn1", "10.77.0.1/24", "address 02:00:00:00:77:01"));
        ASSERT_TRUE(netns::ip("route add default via 10.77.0.254 dev zdn0"));
    }

    void TearDown() override { unsetenv("ZENDREL_ADAPTERS"); }

    size_t count()
    {
        std::lock_guard<std::mutex> lock(record.mu);
        return record.immediately.size();
    }

    // Waits until the callback count passes n, then for the burst to settle.
    bool waitBeyond(size_t n)
    {
        std::unique_lock<std::mutex> lock(record.mu);
        return record.cv.wait_for(lock, std::chrono::seconds(5), [&] { return record.immediately.size() > n; });
    }

    std::pair<bool, std::thread::id> call(size_t i)
    {
        std::lock_guard<std::mutex> lock(record.mu);
        return {record.immediately.at(i), record.threads.at(i)};
    }

    QVector<NetAdapter> adapters(NetworkMonitor& m)
    {
        QVector<NetAdapter> out;
        EXPECT_EQ(m.getNetworkConnections(out), 0);
        return out;
    }

    // A fresh veth pair gets its carrier a moment after it is made.
    void waitListed(NetworkMonitor& m, const char* name)
    {
        for (int i = 0; i < 250; ++i) {
            for (const NetAdapter& a : adapters(m))
                if (a.name == QLatin1String(name))
                    return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static NetAdapter byName(const QVector<NetAdapter>& list, const char* name)
    {
        for (const NetAdapter& a : list)
            if (a.name == QLatin1String(name))
                return a;
        ADD_FAILURE() << name << " not listed";
        return NetAdapter();
    }

    Calls record;
};

TEST_F(NetworkMonitorNs, ReportsChangesAndConnectedAdapters)
{
    NetworkMonitor monitor(onChange);
    ASSERT_FALSE(monitor.isInert());
    monitor.start();
    ASSERT_EQ(count(), 1u);
    EXPECT_TRUE(call(0).first);
    EXPECT_EQ(call(0).second, std::this_thread::get_id());

    // Both veth ends (the peer without an address), loopback left out.
    QVector<NetAdapter> list = adapters(monitor);
    ASSERT_EQ(list.size(), 2);
    const NetAdapter& a = byName(list, "zdn0");
    EXPECT_EQ(a.name, "zdn0");
    EXPECT_EQ(a.description, "zdn0");
    EXPECT_EQ(a.type, 0);
    ASSERT_EQ(a.macLength, 6);
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0x77, 0x01};
    EXPECT_EQ(memcmp(a.mac, mac, 6), 0);
    EXPECT_EQ(a.ipAddresses, (Pairs{{"10.77.0.1", "255.255.255.0"}}));
    EXPECT_EQ(a.gateways, (Pairs{{"10.77.0.254", "0.0.0.0"}}));

    // A second address (with a label) is one more pair of the same adapter, in order.
    size_t before = count();
    ASSERT_TRUE(netns::ip("addr add 10.77.1.1/16 dev zdn0 label zdn0:1"));
    ASSERT_TRUE(waitBeyond(before));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_LE(count() - before, 2u) << "a burst of messages is reported once";
    EXPECT_FALSE(call(before).first);
    EXPECT_NE(call(before).second, std::this_thread::get_id());
    list = adapters(monitor);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(byName(list, "zdn0").ipAddresses,
              (Pairs{{"10.77.0.1", "255.255.255.0"}, {"10.77.1.1", "255.255.0.0"}}));

    // The peer going down takes the carrier away: no connected adapter.
    before = count();
    ASSERT_TRUE(netns::ip("link set zdn1 down"));
    ASSERT_TRUE(waitBeyond(before));
    EXPECT_TRUE(adapters(monitor).isEmpty());

    before = count();
    ASSERT_TRUE(netns::ip("link set zdn1 up"));
    ASSERT_TRUE(waitBeyond(before));
    // The carrier may follow the event by a moment.
    for (int i = 0; i < 50 && adapters(monitor).size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(adapters(monitor).size(), 2);
}

// Up and running without an IPv4 address is still a connection, at address
// 0.0.0.0: a search that needs no address can run there.
TEST_F(NetworkMonitorNs, AdapterWithoutAddressIsConnectedAtNoAddress)
{
    NetworkMonitor monitor(onChange);
    const Pairs none{{"0.0.0.0", "0.0.0.0"}};
    waitListed(monitor, "zdn1");
    EXPECT_EQ(byName(adapters(monitor), "zdn1").ipAddresses, none) << "the peer never had one";

    ASSERT_TRUE(netns::ip("addr flush dev zdn0"));
    const NetAdapter a = byName(adapters(monitor), "zdn0");
    EXPECT_EQ(a.ipAddresses, none);
    EXPECT_EQ(a.gateways, none) << "the default route went with the address";
    EXPECT_EQ(a.macLength, 6);

    ASSERT_TRUE(netns::ip("link set zdn0 down"));
    const QVector<NetAdapter> list = adapters(monitor);
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const NetAdapter& n) { return n.name == "zdn0"; }))
        << "an adapter that is down is not connected";
}

TEST_F(NetworkMonitorNs, AllowListSelectsAdaptersAndAdmitsLoopback)
{
    NetworkMonitor monitor(onChange);
    setenv("ZENDREL_ADAPTERS", "lo", 1);
    QVector<NetAdapter> list = adapters(monitor);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, "lo");
    EXPECT_EQ(list[0].ipAddresses, (Pairs{{"127.0.0.1", "255.0.0.0"}}));
    EXPECT_EQ(list[0].gateways, (Pairs{{"0.0.0.0", "0.0.0.0"}}));

    setenv("ZENDREL_ADAPTERS", "zdn0", 1);
    list = adapters(monitor);
    ASSERT_EQ(list.size(), 1);
    EXPECT_EQ(list[0].name, "zdn0");

    setenv("ZENDREL_ADAPTERS", "nosuch0", 1);
    EXPECT_TRUE(adapters(monitor).isEmpty());
}

TEST(NetworkMonitor, WithoutCallbackIsInert)
{
    NetworkMonitor monitor(nullptr);
    EXPECT_TRUE(monitor.isInert());
    monitor.start();
    monitor.onConnectivityChanged(QString(), 0);
    QVector<NetAdapter> out(1);
    EXPECT_EQ(monitor.getNetworkConnections(out), -1);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(NetworkMonitorNs, StopsPromptlyWhileChangesArrive)
{
    auto* monitor = new NetworkMonitor(onChange);
    monitor->start();
    ASSERT_TRUE(netns::ip("addr add 10.77.2.1/24 dev zdn0"));
    auto t0 = std::chrono::steady_clock::now();
    delete monitor;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

} // namespace
