// The farm as the station's search meets it: eight cameras, each with its own
// identity, all found by the SDK's search over the veth pair, and all ending
// cleanly when unplugged.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "KNetSdk.h"
#include "camera_farm.h"

namespace {

std::string g_namespaceProblem = "not entered";

class FarmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(g_namespaceProblem, "");
        char tmpl[] = "/tmp/farm-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        farm.reset(new farm::CameraFarm(TESTCAM_PATH, dir, "farm-test pass"));
        setenv("ZENDREL_DEPLOY_CONF", farm->deployPath().c_str(), 1);
        setenv("ZENDREL_ADAPTERS", farm::kStationAdapter, 1);
    }
    void TearDown() override
    {
        if (sdk)
            sdk->release();
        farm.reset();
        system(("rm -rf " + dir).c_str());
    }

    // Searches every 500 ms, at most 20 s, until `want` cameras were reported.
    std::map<std::string, KDevSrchUserData> search(size_t want)
    {
        sdk = KNetSdk::Instance();
        std::mutex m;
        std::condition_variable cv;
        std::map<std::string, KDevSrchUserData> found;
        QObject context;
        QObject::connect(
            sdk, &KNetSdk::sig_deviceSrched, &context,
            [&](const KDevSrchUserData &r) {
                std::lock_guard<std::mutex> g(m);
                found[r.SerialNo] = r;
                cv.notify_all();
            },
            Qt::DirectConnection);
        EXPECT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 5), KRET_OK); // the station's arguments
        std::unique_lock<std::mutex> lock(m);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (found.size() < want && std::chrono::steady_clock::now() < end) {
            lock.unlock();
            EXPECT_EQ(sdk->lanSearchOnce(), KRET_OK);
            lock.lock();
            cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return found.size() >= want; });
        }
        lock.unlock();
        QObject::disconnect(sdk, nullptr, &context, nullptr);
        std::lock_guard<std::mutex> g(m);
        return found;
    }

    std::string dir;
    std::unique_ptr<farm::CameraFarm> farm;
    KNetSdk *sdk = nullptr;
};

TEST_F(FarmTest, EightCamerasAreFoundWithTheirIdentitiesAndEndCleanly)
{
    std::vector<farm::FarmCamera> cams;
    for (int i = 0; i < 8; ++i)
        cams.push_back(farm::defaultCamera(i));
    std::string err;
    ASSERT_TRUE(farm->start(cams, err)) << err;

    // Every identity differs from every other.
    std::set<std::string> serials, macs, clouds, qrs, addresses;
    for (const farm::FarmCamera &c : cams) {
        serials.insert(c.serial);
        macs.insert(c.mac);
        clouds.insert(c.cloudId);
        qrs.insert(c.qrText);
        addresses.insert(c.address);
    }
    for (const std::set<std::string> *s : {&serials, &macs, &clouds, &qrs, &addresses})
        EXPECT_EQ(s->size(), 8u);

    const std::map<std::string, KDevSrchUserData> found = search(8);
    ASSERT_EQ(found.size(), 8u);
    for (const farm::FarmCamera &c : cams) {
        SCOPED_TRACE(c.serial);
        const auto it = found.find(c.serial);
        ASSERT_NE(it, found.end());
        const KDevSrchUserData &r = it->second;
        EXPECT_EQ(std::string(r.Address), c.address);
        EXPECT_EQ(QString(r.MAC).toLower().toStdString(), c.mac);
        EXPECT_EQ(std::string(r.CloudID), c.cloudId);
        EXPECT_EQ(std::string(r.P2PQRCode), c.qrText);
        EXPECT_EQ(std::string(r.SoftwareVersion), c.version);
        EXPECT_EQ(r.DeviceRunTime, c.runTime);
    }
    EXPECT_EQ(farm->stopAll(), 8u);
    for (size_t i = 0; i < farm->size(); ++i)
        EXPECT_FALSE(farm->running(i));
}

TEST_F(FarmTest, UnpluggedCamerasEndByTheirSignalAndComeBackWithTheirIdentity)
{
    std::vector<farm::FarmCamera> cams = {farm::defaultCamera(0), farm::defaultCamera(1)};
    cams[1].faults.push_back("factory_test_speaker={\"result\":137}");
    std::string err;
    ASSERT_TRUE(farm->start(cams, err)) << err;
    EXPECT_TRUE(farm->unplug(0, SIGKILL)) << "a pulled cable";
    EXPECT_TRUE(farm->unplug(1, SIGTERM)) << "unplugged";
    ASSERT_TRUE(farm->plug(0, err)) << err;
    const std::map<std::string, KDevSrchUserData> found = search(1);
    EXPECT_EQ(found.count(cams[0].serial), 1u);
    EXPECT_EQ(found.count(cams[1].serial), 0u) << "still unplugged";
    EXPECT_EQ(farm->stopAll(), 2u);
}

TEST_F(FarmTest, AFaultTheCameraCannotTakeStopsTheFarmWithTheCameraNamed)
{
    std::vector<farm::FarmCamera> cams = {farm::defaultCamera(0)};
    cams[0].faults.push_back("not-json");
    std::string err;
    EXPECT_FALSE(farm->start(cams, err));
    EXPECT_NE(err.find(cams[0].serial), std::string::npos) << err;
    EXPECT_FALSE(farm->running(0));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no namespace; running them does, before any thread.
    if (!::testing::GTEST_FLAG(list_tests))
        g_namespaceProblem = farm::enterNamespace();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
