// Network set-up and factory test mode of a camera found by the raw-Ethernet
// search, end to end: the test camera sits in a network namespace of its own
// behind the station's adapter, in another subnet; the device found through
// the search library sends it new settings with the station's login, and the
// camera's next answers show them.
#include <arpa/inet.h>
#include <endian.h>
#include <gtest/gtest.h>
#include <string.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <vector>

#include "camera_process.h"
#include "lan_device.h"
#include "log_capture.h"
#include "netns_sandbox.h"
#include "search_test_support.h"
#include "vukc_sadp.h"

namespace {

constexpr uint16_t kPort = 41410;
const char *kStation = "zdl0";
const char *kPassword = "Lan-pass 7";
const char *kCameraMac = "02:00:00:00:7a:02";

std::mutex g_mu;
std::condition_variable g_cv;
std::vector<std::pair<std::string, std::vector<uint8_t>>> g_answers;

void onSearch(char *, char *json, unsigned len, unsigned char *context)
{
    std::lock_guard<std::mutex> lock(g_mu);
    g_answers.push_back({std::string(json, len), std::vector<uint8_t>(context, context + VUKC_SADP_CONTEXT_SIZE)});
    g_cv.notify_all();
}

int onNicInfo(char *adapter, vuk_nic_info_s *info)
{
    if (strcmp(adapter, kStation) != 0)
        return 255;
    snprintf(info->ip, sizeof info->ip, "10.80.0.1");
    snprintf(info->mask, sizeof info->mask, "255.255.255.0");
    snprintf(info->gateway, sizeof info->gateway, "0.0.0.0");
    return 100;
}

KNetPara settings(const char *address)
{
    KNetPara p;
    p.Address = ntohl(inet_addr(address));
    p.Submask = ntohl(inet_addr("255.255.255.0"));
    p.GateWay = ntohl(inet_addr("10.80.0.254"));
    p.DNS = ntohl(inet_addr("10.80.0.253"));
    return p;
}

class LanSetupEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = netns::enterFresh();
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(deploy.ok());
        ASSERT_TRUE(netns::vethPair(kStation, "zdl1", "10.80.0.1/24"));
        ASSERT_TRUE(netns::ip(std::string("link set zdl1 address ") + kCameraMac));
        setenv("ZENDREL_SADP_PORT", std::to_string(kPort).c_str(), 1);
        setenv("TESTCAM_PASSWORD", kPassword, 1);
        vukc_sadp_callbacks_s cb{nullptr, onSearch, onNicInfo};
        ASSERT_EQ(vukc_sadp_init(&cb), 100);

        char tmpl[] = "/tmp/lansetup-record-XXXXXX";
        const int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        close(fd);
        recordFile = tmpl;
        std::ofstream(recordFile) << R"({"DeviceName":"line 3","CloudID":"CL-3","SerialNo":"SN-7A"})";

        auto prepare = [](pid_t pid) {
            const std::string in = "nsenter --net=/proc/" + std::to_string(pid) + "/ns/net ip ";
            auto run = [](const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
            return netns::ip("link set zdl1 netns " + std::to_string(pid)) && run(in + "link set lo up") &&
                   run(in + "addr add 192.168.1.64/24 dev zdl1") && run(in + "link set zdl1 up");
        };
        camera.reset(new searchtest::CameraProcess({TESTCAM_PATH, "--port", "41420", "--search-if", "zdl1",
                                                    "--search-json", recordFile},
                                                   true, prepare));
        ASSERT_TRUE(camera->ready());
        ASSERT_EQ(vukc_sadp_start(VUKC_SADP_KIND_BROADCAST, kStation), 100);
        active = true;
    }

    void TearDown() override
    {
        if (!active)
            return;
        vukc_sadp_stop(VUKC_SADP_KIND_BROADCAST, kStation);
        camera.reset();
        unlink(recordFile.c_str());
        std::lock_guard<std::mutex> lock(g_mu);
        g_answers.clear();
    }

    // Searches until the camera answers, and keeps its answer as a search
    // would: parsed, found by the raw-Ethernet search, with the context.
    bool find(KDevSrchUserData &out)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::unique_lock<std::mutex> lock(g_mu);
        g_answers.clear();
        while (std::chrono::steady_clock::now() < end) {
            lock.unlock();
            vukc_sadp_search();
            lock.lock();
            g_cv.wait_for(lock, std::chrono::milliseconds(150));
            for (const auto &a : g_answers) {
                KDevSrchUserData r;
                if (searchtest::stationView(a.first, &r).empty())
                    continue;
                r.SearchSource = 8;
                memcpy(r.SearchContext, a.second.data(), a.second.size());
                r.SearchContextLen = int(a.second.size());
                out = r;
                return true;
            }
        }
        return false;
    }

    searchtest::DeployFile deploy;
    std::string recordFile;
    std::unique_ptr<searchtest::CameraProcess> camera;
    bool active = false;
    LogCapture log;
};

TEST_F(LanSetupEndToEnd, NetworkSettingsReachTheCameraWithTheStationsLogin)
{
    TestLanDevice device;
    KDevSrchUserData found;
    ASSERT_TRUE(find(found));
    EXPECT_STREQ(found.Address, "192.168.1.64");
    EXPECT_STREQ(found.MAC, "02:00:00:00:7A:02");
    device.setUserData(found);
    device.setUserName("admin");

    // The camera checks the login: a wrong password is its refusal.
    device.setPassword("not the one");
    EXPECT_EQ(device.lanSetNetwork("02:00:00:00:7a:01", settings("10.80.0.64")), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (ldvastt) vk lan set eth err 120"));
    KDevSrchUserData after;
    ASSERT_TRUE(find(after));
    EXPECT_STREQ(after.Address, "192.168.1.64");

    device.setPassword(kPassword);
    EXPECT_EQ(device.lanSetNetwork("02:00:00:00:7a:01", settings("10.80.0.64")), KRET_OK);
    ASSERT_TRUE(find(after));
    EXPECT_STREQ(after.Address, "10.80.0.64");
    EXPECT_STREQ(after.Submask, "255.255.255.0");
    EXPECT_STREQ(after.GateWay, "10.80.0.254");
    EXPECT_STREQ(after.DNS, "10.80.0.253");

    // Only the body's length is logged: it carries the camera's password.
    EXPECT_TRUE(log.contains("Debug: (ldvastt) set eth msg len:"));
    EXPECT_FALSE(log.contains("Password"));
    EXPECT_FALSE(log.contains("EncryptKey"));
}

TEST_F(LanSetupEndToEnd, FactoryTestModeSwitchesTheCamera)
{
    TestLanDevice device;
    KDevSrchUserData found;
    ASSERT_TRUE(find(found));
    EXPECT_EQ(found.FactoryTestMode, 0);
    // An answer of the raw-Ethernet search needs no address: the context
    // names the camera.
    snprintf(found.Address, sizeof found.Address, "0.0.0.0");
    device.setUserData(found);

    EXPECT_EQ(device.lanSetFactoryTestMode(1), KRET_OK);
    KDevSrchUserData after;
    ASSERT_TRUE(find(after));
    EXPECT_EQ(after.FactoryTestMode, 1);
    EXPECT_EQ(device.lanSetFactoryTestMode(0), KRET_OK);
    ASSERT_TRUE(find(after));
    EXPECT_EQ(after.FactoryTestMode, 0);
}

// A context that names another camera reaches nobody: the library's time-out
// is the device's refusal.
TEST_F(LanSetupEndToEnd, ContextOfAnotherCameraIsRefused)
{
    TestLanDevice device;
    KDevSrchUserData found;
    ASSERT_TRUE(find(found));
    found.SearchContext[15] ^= 0xff;   // last byte of the camera's MAC
    device.setUserData(found);
    EXPECT_EQ(device.lanSetFactoryTestMode(1), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (ldvastt) vk lan set factory test mode err 114"));
}

} // namespace
