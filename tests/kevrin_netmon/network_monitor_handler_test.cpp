// The handler's decisions against a scripted adapter list, a recording search
// library and a recording ONVIF client, with short retry timers.
#include "NetworkMonitorHandler.h"
#include "eventually.h"

#include <QCoreApplication>
#include <mutex>
#include <QThread>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <string.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Tests sleep two or three of these intervals to show that something does not happen, so a longer
// value slows the whole suite.
constexpr int kRetryMs = 150;

// One logged call to the search library. The tests use kind 1 for the broadcast search and 4 for
// the sniffer; the time lets a test measure the gap between a stop and the next start.
struct Call {
    QString what;   // "start" / "stop"
    int kind;
    QString name;
    Clock::time_point at;
};

// Its slots run on a thread of their own while the test thread reads the lists, hence the mutex.
// The class is declared in a .cpp file, so the moc output has to be included at the end.
class FakeOnvif : public QObject {
    Q_OBJECT
public:
    std::mutex mu;
    QStringList added, removed;
public slots:
    void doAddLocalIP(const QString& ip) { std::lock_guard<std::mutex> l(mu); added << ip; }
    void doRemoveLocalIP(const QString& ip) { std::lock_guard<std::mutex> l(mu); removed << ip; }
};

// Holds both the answers the fakes give and the log of what they were asked. One mutex covers it
// all, because the handler calls in from other threads while a test changes the answers.
struct Script {
    std::mutex mu;
    QVector<NetAdapter> adapters;
    bool readFails = false;
    int startResult = 100;
    QStringList failing;   // adapters whose starts fail
    QVector<Call> calls;
    int onvifStarts = 0, onvifStops = 0;
};
// The fakes are free functions with no fixture to refer to; they find the current test's script
// through this pointer, which SetUp sets anew for each test.
Script* script = nullptr;
FakeOnvif* onvif = nullptr;

int readAdapters(QVector<NetAdapter>& out)
{
    std::lock_guard<std::mutex> l(script->mu);
    // A failed read leaves the caller's list as it was.
    if (script->readFails)
        return -1;
    out = script->adapters;
    return 0;
}

int sadpStart(int kind, const char* name)
{
    int r;
    {
        // The lock ends with this block, before the call back into the handler below: std::mutex
        // is not recursive, so a nested read of the script would otherwise hang.
        std::lock_guard<std::mutex> l(script->mu);
        script->calls.append({"start", kind, QString::fromUtf8(name), Clock::now()});
        // A listed adapter fails with 122 whatever startResult says, so one adapter can fail while
        // another starts. The tests count 100 and 104 as started.
        r = script->failing.contains(QString::fromUtf8(name)) ? 122 : script->startResult;
    }
    if (kind == VUKC_SADP_KIND_BROADCAST) {
        // The library asks for the adapter's addresses, as the real one does.
        vuk_nic_info_s info{};
        // The answer is thrown away; what matters is that the handler can be asked for an address
        // while it is itself inside a start call.
        NetworkMonitorHandler::VUK_GET_NIC_INFO_FUNC(const_cast<char*>(name), &info);
    }
    return r;
}

// Succeeds whether or not a start came before, so a superfluous stop shows up only in the log.
int sadpStop(int kind, const char* name)
{
    std::lock_guard<std::mutex> l(script->mu);
    script->calls.append({"stop", kind, QString::fromUtf8(name), Clock::now()});
    return 100;
}

int sadpInit(const vukc_sadp_callbacks_s* cb)
{
    // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in a
    // function that returns int.
    EXPECT_EQ(cb->nic_info_cb, &NetworkMonitorHandler::VUK_GET_NIC_INFO_FUNC);
    return 100;
}

NetAdapter adapter(const QString& name, QVector<QPair<QString, QString>> ips)
{
    NetAdapter a;
    a.name = name;
    a.description = name + " port";
    a.macLength = 6;
    const uint8_t mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
    memcpy(a.mac, mac, 6);
    a.ipAddresses = ips;
    a.gateways = {{"10.9.0.1", "0.0.0.0"}};
    return a;
}

// The handler is one instance for the whole process, so the tests use different adapter names: an
// entry left by an earlier test cannot satisfy a later check. The script belongs to the test
// object, while the ONVIF client and its thread serve the whole suite.
class Handler : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Static because QCoreApplication keeps referring to argc and argv for as long as it
        // lives.
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance())
            new QCoreApplication(argc, argv);
        onvifThread = new QThread;
        onvif = new FakeOnvif;
        // Queued slot calls now run in the event loop of onvifThread, so tests have to wait for
        // their effect.
        onvif->moveToThread(onvifThread);
        onvifThread->start();
    }

    static void TearDownTestSuite()
    {
        // The thread must have ended before the client is deleted, or a slot could still be
        // running on it.
        onvifThread->quit();
        onvifThread->wait();
        delete onvif;
        delete onvifThread;
    }

    // Taking a pointer to member lets one locked reader serve both ONVIF counters.
    int onvifCalls(int Script::*counter)
    {
        std::lock_guard<std::mutex> l(s.mu);
        return s.*counter;
    }

    static QThread* onvifThread;

    void SetUp() override
    {
        script = &s;
        {
            // The client outlives a single test, so its lists are emptied here; the script starts
            // out fresh with each fixture object.
            std::lock_guard<std::mutex> l(onvif->mu);
            onvif->added.clear();
            onvif->removed.clear();
        }
        NetworkMonitorHandler::Backend b;
        b.sadpInit = sadpInit;
        b.sadpStart = sadpStart;
        b.sadpStop = sadpStop;
        b.readAdapters = readAdapters;
        b.onvif = [] { return static_cast<QObject*>(onvif); };
        b.onvifStart = [] { std::lock_guard<std::mutex> l(script->mu); ++script->onvifStarts; };
        b.onvifStop = [] { std::lock_guard<std::mutex> l(script->mu); ++script->onvifStops; };
        b.retryIntervalMs = kRetryMs;
        NetworkMonitorHandler::setBackend(b);
    }

    void TearDown() override
    {
        // Stopping has to happen while s still exists, because the fakes write to it. A test that
        // stops the handler itself clears the flag.
        if (running)
            NetworkMonitorHandler::Instance()->stop();
    }

    void init(int mask, QVector<NetAdapter> list)
    {
        // The list is in place before init, so the first read already finds these adapters. If
        // init fails, ASSERT leaves only this helper and running stays false.
        setAdapters(list);
        ASSERT_TRUE(NetworkMonitorHandler::Instance()->init(mask, nullptr, nullptr));
        running = true;
    }

    void setAdapters(QVector<NetAdapter> list)
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.adapters = list;
    }

    // Gives a copy in call order, so a test can index it without holding the lock.
    QVector<Call> calls(const QString& name)
    {
        std::lock_guard<std::mutex> l(s.mu);
        QVector<Call> out;
        for (const Call& c : s.calls)
            if (c.name == name)
                out << c;
        return out;
    }

    int count(const QString& name, const QString& what, int kind)
    {
        int n = 0;
        for (const Call& c : calls(name))
            n += c.what == what && c.kind == kind;
        return n;
    }

    NetworkMonitorHandler::AdapterEntry entry(const QString& name)
    {
        return NetworkMonitorHandler::adapters().value(name);
    }

    Script s;
    bool running = false;
};
QThread* Handler::onvifThread = nullptr;

TEST_F(Handler, SnifferOnlyMaskStartsAndStopsSnifferAlone)
{
    init(0x0004, {adapter("m4a", {{"10.4.0.5", "255.255.255.0"}})});
    ASSERT_TRUE(eventually([&] { return count("m4a", "start", 4) == 1; }));
    // Two retry intervals give an unwanted broadcast start time to appear in the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kRetryMs));
    EXPECT_EQ(calls("m4a").size(), 1) << "no broadcast start";
    EXPECT_TRUE(entry("m4a").snifferStarted);
    {
        std::lock_guard<std::mutex> l(onvif->mu);
        EXPECT_TRUE(onvif->added.isEmpty());
    }
    EXPECT_EQ(onvifCalls(&Script::onvifStarts), 0);

    // Disconnected: the running sniffer stops, called from the system's thread.
    setAdapters({});
    NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK(false);
    // Checked without waiting: the callback is expected to have stopped the sniffer by the time it
    // returns.
    EXPECT_EQ(count("m4a", "stop", 4), 1);
    EXPECT_FALSE(entry("m4a").snifferStarted);
    EXPECT_FALSE(entry("m4a").connected);
}

TEST_F(Handler, BroadcastWaitsForAnAddressAndTakes104AsStarted)
{
    init(0x0005, {adapter("m5a", {{"0.0.0.0", "0.0.0.0"}})});
    ASSERT_TRUE(eventually([&] { return count("m5a", "start", 4) == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kRetryMs));
    EXPECT_EQ(count("m5a", "start", 1), 0) << "no address: broadcast not started";

    {
        std::lock_guard<std::mutex> l(s.mu);
        // Set before the address appears, so the coming broadcast start is the one answered with
        // 104.
        s.startResult = 104;
    }
    setAdapters({adapter("m5a", {{"10.5.0.7", "255.255.0.0"}})});
    NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK(false);
    ASSERT_TRUE(eventually([&] { return count("m5a", "start", 1) == 1; }));
    ASSERT_TRUE(eventually([&] { return entry("m5a").bcStarted; }));
    EXPECT_EQ(entry("m5a").sadpIp, "10.5.0.7");
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * kRetryMs));
    EXPECT_EQ(count("m5a", "start", 1), 1) << "the retry timer stops once started";
    EXPECT_EQ(count("m5a", "start", 4), 1) << "a running sniffer is not started again";
}

TEST_F(Handler, BroadcastStartFailureIsRetriedOnTheTimer)
{
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.startResult = 122;
    }
    init(0x0001, {adapter("mfa", {{"10.6.0.7", "255.255.0.0"}})});
    // No change event is sent, so a second start can only come from the retry timer.
    ASSERT_TRUE(eventually([&] { return count("mfa", "start", 1) >= 2; }));
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.startResult = 100;
    }
    ASSERT_TRUE(eventually([&] { return entry("mfa").bcStarted; }));
}

TEST_F(Handler, DisconnectOfOneAdapterKeepsRetryingAnother)
{
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.failing = QStringList{"mdb"};
    }
    init(0x0001, {adapter("mda", {{"10.11.0.5", "255.255.255.0"}}), adapter("mdb", {{"10.12.0.5", "255.255.255.0"}})});
    ASSERT_TRUE(eventually([&] { return entry("mda").bcStarted && count("mdb", "start", 1) >= 1; }));
    // Leaving mda out of the list is what disconnects it; mdb stays, with its start still failing.
    setAdapters({adapter("mdb", {{"10.12.0.5", "255.255.255.0"}})});
    NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK(false);
    ASSERT_EQ(count("mda", "stop", 1), 1);
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.failing.clear();
    }
    EXPECT_TRUE(eventually([&] { return entry("mdb").bcStarted; }));
}

TEST_F(Handler, AddressChangeRestartsBroadcastOneIntervalLater)
{
    init(0x0001, {adapter("m1a", {{"10.1.0.5", "255.255.255.0"}})});
    ASSERT_TRUE(eventually([&] { return entry("m1a").bcStarted; }));
    ASSERT_EQ(count("m1a", "start", 1), 1);

    // Same address: nothing happens.
    NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * kRetryMs));
    EXPECT_EQ(calls("m1a").size(), 1);

    setAdapters({adapter("m1a", {{"10.1.0.6", "255.255.255.0"}})});
    NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK(false);
    ASSERT_TRUE(eventually([&] { return count("m1a", "start", 1) == 2; }));
    QVector<Call> c = calls("m1a");
    ASSERT_EQ(c.size(), 3);
    EXPECT_EQ(c[1].what, "stop");
    EXPECT_EQ(c[2].what, "start");
    // The wait is one interval less 20 ms for timer inaccuracy: with 150 ms, the new start must
    // come at least 130 ms after the stop.
    EXPECT_GE(c[2].at - c[1].at, std::chrono::milliseconds(kRetryMs - 20));
    EXPECT_EQ(entry("m1a").sadpIp, "10.1.0.6");
}

TEST_F(Handler, OnvifRegistersEveryAddressAndRemovesThemOnDisconnect)
{
    // 0x8005 is 0x8000 + 4 + 1: the high bit adds ONVIF to the sniffer and the broadcast search.
    init(0x8005, {adapter("mo", {{"10.7.0.5", "255.255.255.0"}, {"10.8.0.5", "255.255.255.0"}})});
    EXPECT_TRUE(eventually([&] { return onvifCalls(&Script::onvifStarts) == 1; }));
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> l(onvif->mu);
        return onvif->added.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> l(onvif->mu);
        EXPECT_EQ(onvif->added, (QStringList{"10.7.0.5", "10.8.0.5"}));
    }
    ASSERT_TRUE(eventually([&] { return entry("mo").bcStarted && entry("mo").snifferStarted; }));
    EXPECT_EQ(entry("mo").onvifIps, (QStringList{"10.7.0.5", "10.8.0.5"}));

    setAdapters({});
    NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK(false);
    // Removals arrive on the ONVIF thread and need waiting for, whereas the two search stops below
    // are checked directly.
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> l(onvif->mu);
        return onvif->removed.size() == 2;
    }));
    {
        std::lock_guard<std::mutex> l(onvif->mu);
        EXPECT_EQ(onvif->removed, (QStringList{"10.7.0.5", "10.8.0.5"}));
    }
    EXPECT_EQ(count("mo", "stop", 1), 1);
    EXPECT_EQ(count("mo", "stop", 4), 1);
    NetworkMonitorHandler::AdapterEntry e = entry("mo");
    EXPECT_FALSE(e.onvifStarted || e.bcStarted || e.snifferStarted);
    EXPECT_TRUE(e.onvifIps.isEmpty());

    // Stopped by hand so that the ONVIF stop can be counted; clearing running keeps TearDown from
    // stopping a second time.
    NetworkMonitorHandler::Instance()->stop();
    running = false;
    EXPECT_EQ(onvifCalls(&Script::onvifStops), 1);
}

TEST_F(Handler, FailedAdapterReadKeepsSearchesAndIsRetried)
{
    init(0x0004, {adapter("mr", {{"10.3.0.5", "255.255.255.0"}})});
    ASSERT_TRUE(eventually([&] { return entry("mr").snifferStarted; }));
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.readFails = true;
        // Emptied too, so that only the failure code keeps the sniffer alive. Once reads succeed
        // again, the empty list counts as a disconnect and the stop follows.
        s.adapters.clear();
    }
    NetworkMonitorHandler::NETWORK_CONNECTION_CHANGED_CALLBACK(false);
    EXPECT_EQ(count("mr", "stop", 4), 0) << "one failed read stops nothing";
    EXPECT_TRUE(entry("mr").connected);
    {
        std::lock_guard<std::mutex> l(s.mu);
        s.readFails = false;
    }
    // No further change event: the handler reads again on its own.
    ASSERT_TRUE(eventually([&] { return count("mr", "stop", 4) == 1; }));
}

TEST_F(Handler, NicInfoAnswersWithTheAdapterRecord)
{
    init(0x0004, {adapter("mn", {{"192.168.100.200", "255.255.255.0"}, {"10.0.0.1", "255.0.0.0"}})});
    ASSERT_TRUE(eventually([&] { return entry("mn").connected; }));

    vuk_nic_info_s info;
    // The fill pattern makes bytes the handler leaves alone recognisable.
    memset(&info, 0xAA, sizeof info);
    char name[] = "mn";
    ASSERT_EQ(NetworkMonitorHandler::VUK_GET_NIC_INFO_FUNC(name, &info), 100);
    // Reads by raw offset to pin the binary layout: text slots of 16 bytes at 0, 16 and 32, then
    // the MAC at 48. The first address has 15 characters, so with its terminator it fills its slot
    // exactly.
    const auto* raw = reinterpret_cast<const char*>(&info);
    EXPECT_STREQ(raw + 0, "192.168.100.200");
    EXPECT_STREQ(raw + 16, "255.255.255.0");
    EXPECT_STREQ(raw + 32, "10.9.0.1");
    const uint8_t mac[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
    EXPECT_EQ(memcmp(raw + 48, mac, 6), 0);
    EXPECT_EQ(uint8_t(raw[54]), 0xAA) << "only macLength bytes are written";
    EXPECT_EQ(entry("mn").sadpIp, "192.168.100.200");

    char unknown[] = "never-seen";
    memset(&info, 0xAA, sizeof info);
    // An unknown adapter answers 255 and a null record 111, so the two failures can be told apart.
    EXPECT_EQ(NetworkMonitorHandler::VUK_GET_NIC_INFO_FUNC(unknown, &info), 255);
    EXPECT_EQ(uint8_t(reinterpret_cast<const char*>(&info)[0]), 0xAA) << "nothing written";
    EXPECT_EQ(NetworkMonitorHandler::VUK_GET_NIC_INFO_FUNC(name, nullptr), 111);
}

TEST(HandlerAddress, ValidAddressTable)
{
    struct Case {
        QVector<QPair<QString, QString>> ips;
        bool valid;
    } cases[] = {
        {{}, false},
        {{{"0.0.0.0", "0.0.0.0"}}, false},
        {{{"", ""}}, false},
        {{{"0.0.0.0", "0.0.0.0"}, {"10.0.0.2", "255.0.0.0"}}, true},
        {{{"169.254.1.1", "255.255.0.0"}}, true},
    };
    for (const Case& c : cases) {
        NetAdapter a;
        a.ipAddresses = c.ips;
        EXPECT_EQ(NetworkMonitorHandler::isIPAddressValid(a), c.valid) << c.ips.size();
    }
}

} // namespace

#include "network_monitor_handler_test.moc"
