// The registry under many threads at once, run under ThreadSanitizer too.
// Camera handles of the vukp driver that never connect: the registry's lock
// and containers are what is under test.
#include "IPCConnectLanes.h"
#include "IPCHelper.h"
#include "IPCLoginMemory.h"
#include "IPCSingleton.h"
#include "KNetDevice.h"
#include "KText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

IPCHelper::Device handle(const QString &serial, quint64 runTime)
{
    KDevSrchUserData r;
    kSetText(r.SerialNo, serial);
    r.DeviceRunTime = runTime;
    r.NetProtocolSet = 0x80;
    IPCHelper::Device d(new KNetDevice(KPROTO_VUKC, 1, 2));
    d->setUserData(r);
    return d;
}

// Many threads register, drop, park and hand out cameras at once; every
// operation stays whole (run under ThreadSanitizer too).
TEST(RegistryParallel, AddRemoveParkAndHandOutStayConsistent)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 2000;
    std::vector<IPCHelper::Device> pool;
    for (int i = 0; i < 12; ++i)
        pool.push_back(handle(QStringLiteral("SN-%1").arg(i), quint64(i % 4)));
    std::atomic<int> handedOut{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const IPCHelper::Device &d = pool[size_t((t * 7 + r) % int(pool.size()))];
                const QString serial = d->serialNumber();
                switch ((t + r) % 6) {
                case 0: IPCHelper::addDevice(serial, d); break;
                case 1: IPCHelper::removeDevice(serial); break;
                case 2: handedOut += IPCHelper::nextDeviceToTest() ? 1 : 0; break;
                case 3: IPCHelper::removeDeletedDevice(IPCHelper::getDeletedDevice(IPCHelper::addDeletedDevice(d))); break;
                case 4: IPCHelper::removeTestState(serial); break;
                default:
                    EXPECT_LE(IPCHelper::getDevicesByRunTime().size(), int(pool.size()));
                    if (r % 50 == 0)
                        IPCHelper::clearTestStates();
                }
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    EXPECT_GT(handedOut.load(), 0);
    // Whatever stayed registered is each serial once with its own handle.
    const QHash<QString, IPCHelper::Device> left = IPCHelper::getDevices();
    for (auto it = left.cbegin(); it != left.cend(); ++it)
        EXPECT_EQ(it.value()->serialNumber(), it.key());
    EXPECT_TRUE(IPCHelper::takeDeletedDevices().isEmpty());
    IPCHelper::clear();
}

// Many threads log cameras in and ask about them at once, as the pool's
// threads, the GUI thread and the search thread do: a host's made-up serial
// numbers take no more places than its address holds, and each real
// camera's login is remembered.
TEST(RegistryParallel, LoginsFromManyThreadsKeepAnAddressToItsFew)
{
    constexpr int kThreads = 6;
    constexpr int kRounds = 3000;
    const QString host = QStringLiteral("10.0.0.1");
    IPCHelper::logins().clear();
    IPCConnectLanes lanes(IPCHelper::logins());
    std::atomic<uint64_t> clock{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const QString real = QStringLiteral("REAL-%1").arg(t);
            const QString realAt = QStringLiteral("10.1.0.%1").arg(t);
            for (int r = 0; r < kRounds; ++r) {
                const bool madeUp = r % 3 != 0;
                const QString serial = madeUp ? QStringLiteral("HOST-%1-%2").arg(t).arg(r) : real;
                const QString &address = madeUp ? host : realAt;
                const uint64_t now = clock += IPCConnectLanes::PaceMs / 4;
                const IPCConnectLanes::Attempt a = lanes.admit(serial, address, true, now);
                if (a.lane != IPCConnectLanes::Refused && lanes.start(a, serial, address, now))
                    lanes.finished(a, serial, address, KCS_CONNECTED, now + 1);
                IPCHelper::isKnownCamera(serial);
                IPCHelper::logins().madeUp(serial, address);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    int hostKnown = 0;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_TRUE(IPCHelper::isKnownCamera(QStringLiteral("REAL-%1").arg(t))) << t;
        for (int r = 0; r < kRounds; ++r)
            hostKnown += IPCHelper::isKnownCamera(QStringLiteral("HOST-%1-%2").arg(t).arg(r)) ? 1 : 0;
    }
    EXPECT_EQ(hostKnown, int(IPCLoginMemory::PerAddress));
    EXPECT_TRUE(IPCHelper::logins().crowded(host));
    lanes.clear();
}

// Many threads ask for a process-wide object at once: one object is made,
// and every thread sees it whole.
TEST(RegistryParallel, FirstUseFromManyThreadsMakesOneObject)
{
    struct Made
    {
        int value = 42;
    };
    IPCSingletonSlot<Made> slot;
    std::atomic<int> made{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::vector<Made *> seen(8, nullptr);
    for (size_t t = 0; t < seen.size(); ++t) {
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            Made *m = ipcSingleton(slot, [&] {
                ++made;
                return new Made;
            });
            EXPECT_EQ(m->value, 42);
            seen[t] = m;
        });
    }
    go = true;
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(made.load(), 1);
    for (Made *m : seen)
        EXPECT_EQ(m, seen[0]);
}

} // namespace
