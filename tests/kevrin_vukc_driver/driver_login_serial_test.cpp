// A login checked against the camera's own serial number: the camera's
// device information names the record's serial, or the session is closed
// before the time is sent or any command runs; a camera that cannot say who
// it is counts as another camera. Unchecked, a login sends nothing more.
#include <set>

#include "driver_fixture.h"

namespace {

using namespace drivertest;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

// What a test camera without search answers names in its device information.
const char *const kCameraSerial = "TC0000000001";
constexpr uint32_t kGetSystemInfo = 0x10101000;
constexpr uint32_t kSetDatetime = 0x10121004;

struct SerialRow {
    const char *name;
    std::vector<std::string> camera; // test camera options
    const char *recordSerial;
    bool checked;
    KRetError result;
    KChannelStatus status;
    const char *named;                 // serialAtLogin() afterwards
    std::vector<uint32_t> sent;        // the requests the camera took, in order
};

class DriverLoginSerial : public DriverTest {};

TEST_F(DriverLoginSerial, Table)
{
    sdk->release();
    ASSERT_EQ(initSdk(true), KRET_OK); // the time is sent on every login kept
    const SerialRow rows[] = {
        {"the camera expected", {}, kCameraSerial, true, KRET_OK, KCS_CONNECTED, kCameraSerial,
         {kGetSystemInfo, kSetDatetime}},
        {"another camera", {}, "LINE-A", true, KRET_WRONG_DEVICE, KCS_INVALID_DEVICE_ID, kCameraSerial,
         {kGetSystemInfo}},
        {"device information refused", {"--fault", "get_system_info={\"result\":110}"}, kCameraSerial, true,
         KRET_WRONG_DEVICE, KCS_INVALID_DEVICE_ID, "", {kGetSystemInfo}},
        {"device information not JSON", {"--fault", "get_system_info={\"payload\":\"not json\"}"}, kCameraSerial,
         true, KRET_WRONG_DEVICE, KCS_INVALID_DEVICE_ID, "", {kGetSystemInfo}},
        {"device information without a serial number",
         {"--fault", "get_system_info={\"payload\":\"{\\\"DeviceType\\\":\\\"IPC\\\"}\"}"}, kCameraSerial, true,
         KRET_WRONG_DEVICE, KCS_INVALID_DEVICE_ID, "", {kGetSystemInfo}},
        {"an empty serial number named", {"--fault", "get_system_info={\"payload\":\"{\\\"SerialNo\\\":\\\"\\\"}\"}"},
         "", true, KRET_WRONG_DEVICE, KCS_INVALID_DEVICE_ID, "", {kGetSystemInfo}},
        {"not checked", {}, "LINE-A", false, KRET_OK, KCS_CONNECTED, "", {kSetDatetime}},
    };
    for (const SerialRow &row : rows) {
        SCOPED_TRACE(row.name);
        Cam cam(row.camera);
        ASSERT_TRUE(cam.ready());
        QSharedPointer<VUKCDeviceImpl> d = device(cam.port());
        KDevSrchUserData r = d->getUserData();
        snprintf(r.SerialNo, sizeof r.SerialNo, "%s", row.recordSerial);
        d->setUserData(r);
        d->setSerialCheckedAtLogin(row.checked);
        EXPECT_EQ(d->connect(5, 0), row.result);
        EXPECT_EQ(d->getConnectStatus(), row.status);
        EXPECT_EQ(d->serialAtLogin(), QString::fromLatin1(row.named));
        if (row.result != KRET_OK) {
            EXPECT_EQ(d->getConnectHandle(), nullptr);
            // The session serves nothing more.
            EXPECT_EQ(d->rebootDevice(0), KRET_NOT_CONNECTED);
            EXPECT_TRUE(d->isConnectable());
        }
        std::vector<uint32_t> sent;
        for (const Rec &rec : cam.records())
            sent.push_back(rec.cmd);
        EXPECT_EQ(sent, row.sent);
    }
}

// A device refused once logs in when its record names the camera: each
// login is a session of its own at the camera.
TEST_F(DriverLoginSerial, RefusedThenLoggedInAsItself)
{
    Cam cam;
    ASSERT_TRUE(cam.ready());
    QSharedPointer<VUKCDeviceImpl> d = device(cam.port());
    d->setSerialCheckedAtLogin(true);
    ASSERT_EQ(d->connect(5, 0), KRET_WRONG_DEVICE);
    // The same device logs in again once the record names the camera.
    KDevSrchUserData r = d->getUserData();
    snprintf(r.SerialNo, sizeof r.SerialNo, "%s", kCameraSerial);
    d->setUserData(r);
    EXPECT_EQ(d->connect(5, 0), KRET_OK);
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
    std::set<uint64_t> peers;
    for (const Rec &rec : cam.records())
        peers.insert(rec.peer);
    EXPECT_EQ(peers.size(), 2u);
}

} // namespace
