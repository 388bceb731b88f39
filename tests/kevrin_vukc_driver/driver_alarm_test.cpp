// Alarms pushed by the test camera after the login reach the function
// registered for their channel, on the library's thread, with none of the
// driver's locks held.
#include <unistd.h>

#include <mutex>

#include "driver_fixture.h"

namespace {

using namespace drivertest;
using camtest::KnobsFile;

// Runs during static initialisation, before any test starts; googletest takes ownership of the
// environment, so nothing here deletes it.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

// The payload is JSON held inside a JSON string, so its quotes are escaped once more. For (1, 100,
// "MotionDetect", 1) it decodes to {"Type":"MotionDetect","Status":1}. The type is inserted as it
// is and must contain no quotes or backslashes.
std::string alarmNotice(int channel, int afterMs, const std::string &type, int status)
{
    return "{\"kind\":\"alarm\",\"channel\":" + std::to_string(channel) + ",\"after_ms\":" + std::to_string(afterMs) +
           ",\"payload\":\"{\\\"Type\\\":\\\"" + type + "\\\",\\\"Status\\\":" + std::to_string(status) + "}\"}";
}

class DriverAlarm : public DriverTest {};

TEST_F(DriverAlarm, EachReachesTheFunctionOfItsChannel)
{
    // Channel 0 has no function, channel 3 does not exist.
    KnobsFile knobs("{\"notices\":[" + alarmNotice(1, 100, "MotionDetect", 1) + "," +
                    alarmNotice(0, 110, "AlarmIn", 1) + "," + alarmNotice(3, 120, "AlarmIn", 1) + "," +
                    alarmNotice(2, 130, "VoiceDetect", 0) + "," + alarmNotice(1, 140, "Smoke", 0) + "," +
                    alarmNotice(0, 150, "AlarmIn", 0) + "," + alarmNotice(3, 160, "AlarmIn", 0) + "," +
                    alarmNotice(1, 170, "HumanDetect", 1) + "]}");
    Cam cam({"--knobs", knobs.path()});
    DeviceSetup setup;
    setup.channels = 3;
    setup.streams = 3;
    QSharedPointer<VUKCDeviceImpl> d = device(cam.port(), setup);

    std::mutex lock;
    std::vector<std::pair<int, KIPCAlarm>> seen;
    const auto receiver = [&](int channel) {
        return [&, channel](const KIPCAlarm &a) {
            // Both of the driver's locks are free while the function runs.
            EXPECT_TRUE(bool(d->getAlarmCallback(unsigned(channel))));
            VodSdp sdp;
            EXPECT_EQ(d->vodGetDownloadSdp(0, sdp), KRET_OK);
            std::lock_guard<std::mutex> g(lock);
            seen.push_back({channel, a});
        };
    };
    ASSERT_EQ(d->registerAlarmCallback(1, receiver(1)), KRET_OK);
    ASSERT_EQ(d->registerAlarmCallback(2, receiver(2)), KRET_OK);
    EXPECT_EQ(d->registerAlarmCallback(3, receiver(3)), KRET_INVALID_ARG);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) reg alarm cb channel 3"));
    EXPECT_FALSE(bool(d->getAlarmCallback(3)));
    EXPECT_TRUE(log.contains("Error: (vkdvipl) alarm cb invalid channel 3"));
    // The direct getAlarmCallback(3) above logged the same line that is counted below; without
    // clearing, the count would not be that of the pushed alarms.
    log.clear();

    ASSERT_TRUE(cam.ready());
    ASSERT_EQ(d->connect(5, 0), KRET_OK);
    // The last notice, at 170 ms, is one that is delivered, so seeing four also means the
    // undeliverable ones sent before it have had their turn.
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> g(lock);
        return seen.size() == 4;
    }));
    {
        std::lock_guard<std::mutex> g(lock);
        const struct {
            int channel, type, status;
        } expected[] = {{1, 0, 1}, {2, 3, 0}, {1, -1, 0}, {1, 2, 1}};
        // "Smoke" is no known type and arrives as -1; it is still delivered, with its status
        // intact.
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(seen[i].first, expected[i].channel) << i;
            EXPECT_EQ(seen[i].second.Type, expected[i].type) << i;
            EXPECT_EQ(seen[i].second.Status, expected[i].status) << i;
        }
    }
    // The alarms nobody takes were logged once each way and dropped.
    EXPECT_EQ(log.count("Info: (vkdvipl) alarm of channel 0 has no receiver; dropped"), 1);
    // Channels 0 and 3 were each sent two alarms, but each channel gives a single line.
    EXPECT_EQ(log.count("Error: (vkdvipl) alarm cb invalid channel 3"), 1);

    // Removing the function of a channel stops its delivery.
    ASSERT_EQ(d->registerAlarmCallback(1, KAlarmCallback()), KRET_OK);
    const char body[] = "{\"Type\":\"MotionDetect\",\"Status\":1}";
    // Calls the driver directly, so the outcome is settled on return and needs no wait. The length
    // leaves out the terminating zero.
    d->handleAlarm(1, reinterpret_cast<const uint8_t *>(body), sizeof body - 1);
    // The 8 bytes are the whole literal, a JSON object that breaks off after its first key.
    d->handleAlarm(2, reinterpret_cast<const uint8_t *>("{\"Type\":"), 8);
    d->handleAlarm(2, nullptr, 20);
    // Taken only after the direct calls: a receiver locks the same mutex, so holding it earlier
    // would turn a wrong delivery into a deadlock.
    std::lock_guard<std::mutex> g(lock);
    EXPECT_EQ(seen.size(), 4u) << "no function, or a body that does not parse: nothing delivered";
    EXPECT_EQ(log.count("Info: (vkdvipl) alarm of channel 1 has no receiver; dropped"), 1);
}

} // namespace
