// The farm as the station's search meets it: eight cameras, each with its own
// identity, all found by the SDK's search over the veth pair, and all ending
// cleanly when unplugged; and sixteen connected cameras through loss and
// delay on the veth while a package is imported.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KNetDevice.h"
#include "KNetSdk.h"
#include "camera_farm.h"
#include "import_packages.h"

namespace {

// Starts non-empty so that the cases fail in SetUp unless main has stored the empty string of a
// successful enterNamespace.
std::string g_namespaceProblem = "not entered";

// Gives each case its own temporary folder and a farm without cameras; the case starts those it
// needs. sdk stays null until search is called, and search also initialises it, so a case calls
// search once.
class FarmTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the case's body, but TearDown still runs, so it has to cope
        // with a null farm and an empty dir.
        ASSERT_EQ(g_namespaceProblem, "");
        char tmpl[] = "/tmp/farm-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        farm.reset(new farm::CameraFarm(TESTCAM_PATH, dir, "farm-test pass"));
        // The folder differs per case, so the last argument 1 is needed to replace the value the
        // case before has set.
        setenv("ZENDREL_DEPLOY_CONF", farm->deployPath().c_str(), 1);
        setenv("ZENDREL_ADAPTERS", farm::kStationAdapter, 1);
    }
    void TearDown() override
    {
        if (sdk)
            sdk->release();
        // Ends the cameras before their folder is removed, since they keep their records, stores
        // and output in it.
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
        // The slot runs directly in the thread that emits. A queued call would not arrive, because
        // this thread waits on cv and runs no event loop. found is therefore shared between
        // threads and guarded by m.
        QObject::connect(
            sdk, &KNetSdk::sig_deviceSrched, &context,
            [&](const KDevSrchUserData &r) {
                std::lock_guard<std::mutex> g(m);
                // Keyed by serial, so a camera that answers several searches still counts once
                // towards `want`.
                found[r.SerialNo] = r;
                cv.notify_all();
            },
            Qt::DirectConnection);
        EXPECT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 5), KRET_OK); // the station's arguments
        std::unique_lock<std::mutex> lock(m);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (found.size() < want && std::chrono::steady_clock::now() < end) {
            // m is free during the search call. If the signal came from within that call, the slot
            // would lock m in this same thread and block for good.
            lock.unlock();
            EXPECT_EQ(sdk->lanSearchOnce(), KRET_OK);
            lock.lock();
            // Returns early only when all wanted cameras are in; a single answer does not start
            // another search. With 500 ms a round, 20 s allow about 40 searches.
            cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return found.size() >= want; });
        }
        lock.unlock();
        // The slot refers to found, m and cv, which end with this function, so it is detached
        // before they go.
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
    // A set drops duplicates, so a size of 8 means that no two cameras share the value.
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
        // defaultCamera writes its hex digits in lower case; lowering the reported MAC makes the
        // comparison independent of case.
        EXPECT_EQ(QString(r.MAC).toLower().toStdString(), c.mac);
        EXPECT_EQ(std::string(r.CloudID), c.cloudId);
        EXPECT_EQ(std::string(r.P2PQRCode), c.qrText);
        EXPECT_EQ(std::string(r.SoftwareVersion), c.version);
        EXPECT_EQ(r.DeviceRunTime, c.runTime);
    }
    // Counts the cameras that exited with 0 after SIGTERM, so one that crashed or had to be killed
    // makes this fail.
    EXPECT_EQ(farm->stopAll(), 8u);
    for (size_t i = 0; i < farm->size(); ++i)
        EXPECT_FALSE(farm->running(i));
}

// Takes one camera through SIGKILL and a restart and leaves the other unplugged. The second camera
// also carries a well-formed --fault value, with which it must still come up.
TEST_F(FarmTest, UnpluggedCamerasEndByTheirSignalAndComeBackWithTheirIdentity)
{
    std::vector<farm::FarmCamera> cams = {farm::defaultCamera(0), farm::defaultCamera(1)};
    cams[1].faults.push_back("factory_test_speaker={\"result\":137}");
    std::string err;
    ASSERT_TRUE(farm->start(cams, err)) << err;
    EXPECT_TRUE(farm->unplug(0, SIGKILL)) << "a pulled cable";
    EXPECT_TRUE(farm->unplug(1, SIGTERM)) << "unplugged";
    // The address was put on the adapter by start and is still there, so plug alone brings the
    // camera back.
    ASSERT_TRUE(farm->plug(0, err)) << err;
    const std::map<std::string, KDevSrchUserData> found = search(1);
    EXPECT_EQ(found.count(cams[0].serial), 1u);
    EXPECT_EQ(found.count(cams[1].serial), 0u) << "still unplugged";
    // Camera 0 ends now, and camera 1, unplugged before, counts as clean because it is not
    // running: 1 + 1 = 2.
    EXPECT_EQ(farm->stopAll(), 2u);
}

// The value lacks the NAME=JSON form, so the camera is expected not to reach its listening line.
// plug then puts the serial into err and leaves no process behind, which is what the three checks
// look at.
TEST_F(FarmTest, AFaultTheCameraCannotTakeStopsTheFarmWithTheCameraNamed)
{
    std::vector<farm::FarmCamera> cams = {farm::defaultCamera(0)};
    cams[0].faults.push_back("not-json");
    std::string err;
    EXPECT_FALSE(farm->start(cams, err));
    EXPECT_NE(err.find(cams[0].serial), std::string::npos) << err;
    EXPECT_FALSE(farm->running(0));
}

// A camera kept connected as the station keeps it: whenever it is found
// unconnected it is connected again; the longest time it stayed away is kept.
class KeptCamera
{
public:
    KeptCamera(const KDevSrchUserData &r, const farm::FarmCamera &c, const std::string &password)
        : device(KLanP2PCmdProto(r.CmdProto), r.ChannelNum, r.StreamCount)
    {
        device.setUserData(r);
        device.setParam(QString::fromStdString(c.address), uint16_t(c.port));
        device.setUserName("admin");
        device.setPassword(QString::fromStdString(password));
    }
    // The keeper thread uses the members and must be joined before they go; destroying a
    // std::thread that is still joinable would end the program.
    ~KeptCamera() { stop(); }

    void start()
    {
        keeper = std::thread([this] {
            using clock = std::chrono::steady_clock;
            while (!stopping) {
                if (device.getConnectStatus() != KCS_CONNECTED) {
                    // Counts from the moment the loss is noticed, which the pause at the end of
                    // the loop can put about 50 ms after the loss itself.
                    const auto since = clock::now();
                    while (!stopping && device.connect(5, 0) != KRET_OK)
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    const long long away =
                        std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - since).count();
                    // Only the keeper thread writes this, so reading and then storing loses no
                    // update. The time is also recorded when stop() ended the wait, so a camera
                    // still away at the end is counted too.
                    longestAwayMs = std::max<long long>(longestAwayMs, away);
                    ++reconnects;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    void stop()
    {
        // The flag ends both loops of the keeper; without it join would not return. A second call,
        // such as the destructor's after an explicit stop, finds nothing to join.
        stopping = true;
        if (keeper.joinable())
            keeper.join();
    }

    KNetDevice device;
    std::atomic<long long> longestAwayMs{0};
    std::atomic<int> reconnects{0};

private:
    std::atomic<bool> stopping{false};
    std::thread keeper;
};

// All cameras are connected before any fault is set. Each step then faults the link, imports the
// package into one camera while the keepers hold the connections, and clears the faults; at the
// end every camera must be connected and its longest absence within the limit.
TEST_F(FarmTest, CamerasThroughLossAndDelayStayOrComeBackAndAnImportLosesNothing)
{
    constexpr int kCount = 16;
    std::vector<farm::FarmCamera> cams;
    for (int i = 0; i < kCount; ++i)
        cams.push_back(farm::defaultCamera(i));
    std::string err;
    ASSERT_TRUE(farm->start(cams, err)) << err;
    const std::map<std::string, KDevSrchUserData> found = search(kCount);
    ASSERT_EQ(found.size(), size_t(kCount));

    std::vector<std::unique_ptr<KeptCamera>> kept;
    for (const farm::FarmCamera &c : cams) {
        kept.push_back(std::make_unique<KeptCamera>(found.at(c.serial), c, farm->password()));
        // The first connection is made here on a link without faults, so a keeper normally starts
        // with a connected device and reconnects counts only later losses.
        ASSERT_EQ(kept.back()->device.connect(5, 0), KRET_OK) << c.serial;
    }
    for (auto &k : kept)
        k->start();

    // The package of the farm's cameras, scrambled with the farm's table.
    setuptest::PackageSpec config;
    config.model = "TC-IPC1";
    config.payload = setuptest::testPayload(192 * 1024, 7);
    const QString package = QString::fromStdString(dir + "/config.bin");
    // The table has to equal packageScrambleTable in the farm's deployment file, which the cameras
    // are started with; a change to one needs the same change to the other.
    ASSERT_TRUE(setuptest::writeFile(package, setuptest::packageFile(
                                                   config, QByteArray::fromHex("00112233445566778899aabbccddeeff"))));
    ASSERT_EQ(KNetDevice::checkConfigFile(package), KRET_OK);

    struct Step
    {
        int loss, delayMs;
    };
    std::vector<Step> steps = {{10, 0}};
    if (farm::linkDelayAvailable())
        steps.push_back({20, 50});
    else
        steps.push_back({20, 0}); // no netem in this kernel: the loss without the delay
    // The step's index is also the index of the camera imported into, so there must be no more
    // steps than cameras.
    for (size_t s = 0; s < steps.size(); ++s) {
        SCOPED_TRACE("loss " + std::to_string(steps[s].loss) + " %, delay " + std::to_string(steps[s].delayMs));
        ASSERT_EQ(farm::setLinkFaults(steps[s].loss, steps[s].delayMs), "");
        // An import into one camera of its own while the others are kept; the
        // camera imported into differs per step.
        const size_t target = s;
        KNetDevice &d = kept[target]->device;
        KRetError imported = KRET_NOT_CONNECTED;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (imported != KRET_OK && std::chrono::steady_clock::now() < end) {
            // Reconnecting is the keeper's work; this loop only waits for it. A failed import is
            // tried again until one succeeds or the 60 s are over.
            if (d.getConnectStatus() != KCS_CONNECTED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            imported = d.importConfigFile(nullptr);
        }
        EXPECT_EQ(imported, KRET_OK);
        // What the camera stored is the payload, every byte of it.
        QFile data(QString::fromStdString(farm->storeDir(target) + "/import_data.bin"));
        ASSERT_TRUE(data.open(QIODevice::ReadOnly));
        // Compares length and content, so a truncated store fails as well as a changed byte.
        EXPECT_TRUE(data.readAll() == config.payload);
        // Each step begins on a link without faults, and after the last one the 10 s for coming
        // back are measured on such a link.
        ASSERT_EQ(farm::setLinkFaults(0, 0), "");
    }

    // Every camera is connected again within 10 s, and none was away longer.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    auto allConnected = [&] {
        for (auto &k : kept)
            if (k->device.getConnectStatus() != KCS_CONNECTED)
                return false;
        return true;
    };
    while (!allConnected() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(allConnected());
    for (size_t i = 0; i < kept.size(); ++i) {
        // Joins the keeper first, so the figures read below are final. The cameras later in the
        // list are still kept meanwhile.
        kept[i]->stop();
        // The limit holds for the whole run, including the time under loss and delay, and not just
        // for the recovery after it.
        EXPECT_LE(kept[i]->longestAwayMs.load(), 10000) << cams[i].serial;
        if (kept[i]->reconnects)
            printf("%s came back %d times, away at most %lld ms\n", cams[i].serial.c_str(),
                   kept[i]->reconnects.load(), kept[i]->longestAwayMs.load());
    }
    // Destroys the devices while their cameras still run, so that stopAll ends cameras that have
    // no client left in this test.
    kept.clear();
    EXPECT_EQ(farm->stopAll(), size_t(kCount));
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no namespace; running them does, before any thread.
    if (!::testing::GTEST_FLAG(list_tests))
        g_namespaceProblem = farm::enterNamespace();
    QCoreApplication app(argc, argv);
    // Runs also when the namespaces could not be made; each farm case then fails in SetUp and
    // shows the reason.
    return RUN_ALL_TESTS();
}
