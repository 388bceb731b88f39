// The handler with its real partners inside a network namespace of the test's
// own: the kernel monitor, the search library and a camera-side responder.
#include "NetworkMonitorHandler.h"
#include "eventually.h"
#include "netns_sandbox.h"
#include "sadp_responder.h"

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <string.h>
#include <thread>

namespace {

std::mutex mu;
std::condition_variable cv;
std::set<uint32_t> kinds;

void onSearch(char*, char*, unsigned, unsigned char* context)
{
    uint32_t kind;
    memcpy(&kind, context + VUKC_SADP_CONTEXT_KIND_OFFSET, 4);
    std::lock_guard<std::mutex> lock(mu);
    kinds.insert(le32toh(kind));
    cv.notify_all();
}

bool heard(uint32_t kind)
{
    std::lock_guard<std::mutex> lock(mu);
    return kinds.count(kind) > 0;
}

TEST(HandlerLive, SearchesFollowTheAdapter)
{
    // A namespace of its own is part of the test set-up: without it the test fails.
    const std::string why = netns::enterFresh();
    ASSERT_TRUE(why.empty()) << why;
    ASSERT_TRUE(netns::vethPair("zdh0", "zdh1", "10.79.0.1/24"));
    setenv("ZENDREL_SADP_PORT", "41310", 1);
    unsetenv("ZENDREL_ADAPTERS");
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    sadp_responder_param_s p{};
    p.request_port = 41310;
    p.announce_ip = "10.79.0.255";
    p.announce_port = 41311;
    p.announce_interval_ms = 100;
    p.search_json = "{\"SerialNo\":\"LIVE1\"}";
    sadp_responder* camera = sadp_responder_start(&p);
    ASSERT_NE(camera, nullptr);

    NetworkMonitorHandler* h = NetworkMonitorHandler::Instance();
    ASSERT_TRUE(h->init(0x0005, onSearch, nullptr));
    EXPECT_TRUE(eventually([] { return heard(VUKC_SADP_KIND_SNIFFER); }));
    EXPECT_TRUE(eventually([] {
        vukc_sadp_search();
        return heard(VUKC_SADP_KIND_BROADCAST);
    }));
    NetworkMonitorHandler::AdapterEntry e = NetworkMonitorHandler::adapters().value("zdh0");
    EXPECT_TRUE(e.snifferStarted && e.bcStarted);
    EXPECT_EQ(e.sadpIp, "10.79.0.1");

    // The peer end is up without an address: connected at 0.0.0.0, so the
    // sniffer runs there and the broadcast search, which needs one, does not.
    const auto entry = [](const char* name) { return NetworkMonitorHandler::adapters().value(name); };
    EXPECT_TRUE(eventually([&] { return entry("zdh1").connected && entry("zdh1").snifferStarted; }));
    EXPECT_FALSE(entry("zdh1").bcStarted);
    const QVector<QPair<QString, QString>> none{{"0.0.0.0", "0.0.0.0"}};
    EXPECT_EQ(entry("zdh1").adapter.ipAddresses, none);

    // The adapter loses its address: the broadcast search stops, the sniffer goes on.
    ASSERT_TRUE(netns::ip("addr flush dev zdh0"));
    EXPECT_TRUE(eventually([&] {
        const NetworkMonitorHandler::AdapterEntry now = entry("zdh0");
        return now.connected && now.snifferStarted && !now.bcStarted;
    }));
    // Down, it is no connection at all: both stop.
    ASSERT_TRUE(netns::ip("link set zdh0 down"));
    EXPECT_TRUE(eventually([&] {
        const NetworkMonitorHandler::AdapterEntry now = entry("zdh0");
        return !now.connected && !now.snifferStarted && !now.bcStarted;
    }));
    h->stop();
    sadp_responder_stop(camera);
}

} // namespace
