// The SDK as the station uses it, through the shared library and its
// installed headers only, inside a network namespace of the test's own: two
// test camera processes answer the raw-Ethernet search on loopback, the
// search delivers their records, and each camera is connected, streams live
// frames, runs a factory test and a settings query and is disconnected;
// release then init again works the same.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSharedPointer>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "KNetDevice.h"
#include "KNetSdk.h"
#include "camera_process.h"

namespace {

// Given to the test cameras through the environment and to each device before it connects, so both
// sides agree.
const char *kPassword = "E2e-pass 4";
// The command word of the speaker test on the wire: factory-test group, operation 1.
constexpr uint32_t kSpeakerTest = 0x10221001;

struct CameraSpec {
    const char *serial;
    const char *mac;
    uint16_t port;
};
// Both cameras answer from the same loopback address, so the ports must differ. The serial number
// is the key that joins a found record, a request file and this entry.
const CameraSpec kCameras[] = {{"E2E-CAM-01", "02:00:00:00:e2:01", 41501}, {"E2E-CAM-02", "02:00:00:00:e2:02", 41502}};

// What sig_deviceSrched delivered, by serial number.
struct Found {
    // Guards the members below. Records arrive on the thread that emits the signal, while the test
    // waits on its own.
    std::mutex m;
    std::condition_variable cv;
    std::map<std::string, KDevSrchUserData> records;
    int reports = 0;
};

std::string tempPath(const char *stem)
{
    // mkstemp replaces the six X in place and creates the file, so the name is taken from then on.
    // Closing the descriptor leaves the file there; the fixture removes it in TearDown.
    std::string tmpl = std::string("/tmp/") + stem + "-XXXXXX";
    const int fd = mkstemp(&tmpl[0]);
    if (fd >= 0)
        close(fd);
    return tmpl;
}

class SdkEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        deployFile = tempPath("e2e-deploy");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the SDK is pointed at it.
        std::ofstream(deployFile) << "[deploy]\npasswordKey=8899aabbccddeeff0011223344556677\n"
                                     "packetKey=0f0e0d0c0b0a09080706050403020100\n";
        setenv("ZENDREL_DEPLOY_CONF", deployFile.c_str(), 1);
        // Set before the camera processes start, since a child process takes over the environment
        // as it is at that moment.
        setenv("TESTCAM_PASSWORD", kPassword, 1);
        setenv("ZENDREL_ADAPTERS", "lo", 1);
        setenv("ZENDREL_SADP_PORT", "41530", 1);
        for (const CameraSpec &c : kCameras) {
            const std::string json = tempPath("e2e-search");
            const std::string record = tempPath("e2e-record");
            std::ofstream(json) << "{\"SerialNo\":\"" << c.serial << "\",\"MAC\":\"" << c.mac
                                << "\",\"DeviceName\":\"line 5\"}";
            files.push_back(json);
            files.push_back(record);
            records[c.serial] = record;
            cameras.emplace_back(new searchtest::CameraProcess(
                {TESTCAM_PATH, "--port", std::to_string(c.port), "--search-if", "lo", "--search-json", json,
                 "--record", record},
                false, [](pid_t) { return true; }));
            ASSERT_TRUE(cameras.back()->ready()) << c.serial;
        }
        sdk = KNetSdk::Instance();
        QObject::connect(
            sdk, &KNetSdk::sig_deviceSrched, &context,
            [this](const KDevSrchUserData &r) {
                // The direct connection runs this on the emitting thread without an event loop,
                // hence the lock. A repeated report of a camera overwrites its record, so the size
                // of the map counts different cameras.
                std::lock_guard<std::mutex> g(found.m);
                found.records[r.SerialNo] = r;
                ++found.reports;
                found.cv.notify_all();
            },
            Qt::DirectConnection);
    }

    void TearDown() override
    {
        // The SDK object is shared by the process and outlives the fixture. Release and disconnect
        // come first, so that no record is delivered to members that are about to be destroyed.
        sdk->release();
        QObject::disconnect(sdk, nullptr, &context, nullptr);
        cameras.clear();
        for (const std::string &f : files)
            unlink(f.c_str());
        unlink(deployFile.c_str());
    }

    // Searches every 500 ms until both cameras were reported since the call.
    bool findBoth(std::map<std::string, KDevSrchUserData> &out)
    {
        std::unique_lock<std::mutex> lock(found.m);
        // Forgets what an earlier round found; otherwise the second round would succeed without a
        // new search.
        found.records.clear();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (found.records.size() < 2 && std::chrono::steady_clock::now() < end) {
            // The delivery slot takes the same mutex. Holding it during the search could block the
            // delivery, or deadlock if a record came on this thread.
            lock.unlock();
            EXPECT_EQ(sdk->lanSearchOnce(), KRET_OK);
            lock.lock();
            // The predicate looks at the map itself, so a record that came in while the lock was
            // released is not missed.
            found.cv.wait_for(lock, std::chrono::milliseconds(500), [&] { return found.records.size() >= 2; });
        }
        out = found.records;
        return out.size() == 2;
    }

    // How often the camera took a request with this command word.
    int requestsTaken(const std::string &serial, uint32_t cmd)
    {
        std::ifstream in(records[serial]);
        std::string line;
        int n = 0;
        // The record file holds the command as a decimal number, so 0x10221001 is searched as
        // 270667777. The trailing comma keeps a longer number with the same beginning from
        // matching.
        const std::string want = "\"cmd\":" + std::to_string(cmd) + ",";
        while (std::getline(in, line))
            n += line.find(want) != std::string::npos;
        return n;
    }

    // Connects, reads live frames, runs a factory test and a settings query,
    // disconnects.
    void exercise(const KDevSrchUserData &r, uint16_t port)
    {
        SCOPED_TRACE(r.SerialNo);
        KNetDevice device(KLanP2PCmdProto(r.CmdProto), r.ChannelNum, r.StreamCount);
        EXPECT_EQ(device.getCmdProtocol(), KPROTO_VUKC);
        device.setUserData(r);
        EXPECT_EQ(device.serialNumber(), QString(r.SerialNo));
        // The address comes from the search record, but the port is the one the camera process was
        // started with.
        device.setParam(QString::fromLatin1(r.Address), port);
        device.setUserName("admin");
        device.setPassword(kPassword);
        ASSERT_TRUE(device.isConnectParaUsable());
        ASSERT_TRUE(device.isConnectable());
        ASSERT_EQ(device.connect(5, 0), KRET_OK);
        EXPECT_EQ(device.getConnectStatus(), KCS_CONNECTED);
        EXPECT_EQ(device.getStreamProtocol(), KTRANS_VUKP);

        ASSERT_EQ(device.enableMediaTransmit(0, 0, true), KRET_OK);
        // readFrame is given no buffer size, so the room for the header and a picture of up to 2
        // MiB has to be there beforehand.
        std::vector<uint8_t> buf(KFRAME_DATA_OFFSET + 2 * 1024 * 1024 + 8);
        KFrameHeader *frame = reinterpret_cast<KFrameHeader *>(buf.data());
        int pictures = 0, sounds = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Runs until there are enough of both kinds or 10 seconds are over. A read without a frame
        // is simply tried again, and the counts are judged after the loop.
        while ((pictures < 5 || sounds < 2) && std::chrono::steady_clock::now() < end) {
            if (device.readFrame(0, 0, frame, 200) != KRET_OK)
                continue;
            EXPECT_EQ(frame->magic, KFRAME_MAGIC);
            EXPECT_GT(frame->length, 0u);
            (frame->type == KFRAME_TYPE_AUDIO ? sounds : pictures) += 1;
        }
        EXPECT_GE(pictures, 5);
        EXPECT_GE(sounds, 2);
        EXPECT_EQ(device.enableMediaTransmit(0, 0, false), KRET_OK);

        EXPECT_EQ(device.factoryTestSpeaker(), KRET_OK);
        KStorageDisk disk;
        EXPECT_EQ(device.getStorageDiskInfo(disk), KRET_OK);
        EXPECT_EQ(disk.TotalSpace, 30436);
        EXPECT_EQ(disk.FreeSpace, 28112);

        device.disconnect();
        EXPECT_EQ(device.getConnectStatus(), KCS_CLOSED_BY_USER);
        // Must be refused on this side: requestsTaken later expects one speaker request a round,
        // although the call is made twice.
        EXPECT_EQ(device.factoryTestSpeaker(), KRET_NOT_CONNECTED);
    }

    KNetSdk *sdk = nullptr;
    QObject context;
    Found found;
    std::string deployFile;
    std::vector<std::string> files;
    // Serial number to the path of the file in which that camera process records its requests.
    std::map<std::string, std::string> records;
    std::vector<std::unique_ptr<searchtest::CameraProcess>> cameras;
};

TEST_F(SdkEndToEnd, SearchConnectStreamTestAndAgainAfterRelease)
{
    // Before init a search must be refused, while the two calls below already work.
    EXPECT_EQ(sdk->lanSearchOnce(), KRET_NOT_INIT);
    EXPECT_TRUE(sdk->checkNpcap());
    EXPECT_EQ(sdk->getVUKPVersion(), 0x20002);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // The station's own arguments.
        ASSERT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 5), KRET_OK);
        // A second init is refused and must leave the running SDK intact, as the search right
        // after it shows.
        EXPECT_EQ(sdk->init(nullptr, 128, 1, 30, 10000, 0, 1, 3, 5), KRET_ALREADY_INIT);
        std::map<std::string, KDevSrchUserData> got;
        ASSERT_TRUE(findBoth(got));
        for (const CameraSpec &c : kCameras) {
            const KDevSrchUserData &r = got[c.serial];
            EXPECT_EQ(r.SearchSource, 8) << "found by the raw-Ethernet search";
            EXPECT_EQ(r.SearchContextLen, 64);
            EXPECT_STREQ(r.Address, "127.0.0.1");
            EXPECT_STREQ(r.DeviceName, "line 5");
            EXPECT_EQ(r.CmdProto, KPROTO_VUKC);
            EXPECT_GT(r.SearchTick, 0u);
            exercise(r, c.port);
        }
        sdk->release();
        EXPECT_EQ(sdk->lanSearchOnce(), KRET_NOT_INIT);
    }
    // The record files span both rounds, so the count is 2 for each camera. They still exist here
    // because TearDown deletes them.
    for (const CameraSpec &c : kCameras)
        EXPECT_EQ(requestsTaken(c.serial, kSpeakerTest), 2) << "one speaker test a round";
}

// Receivers on other threads get the records queued: the signal and the
// record type are known to the meta-object system by these names.
TEST(SdkSignal, QueuedDeliveryIsPossible)
{
    KNetSdk *sdk = KNetSdk::Instance();
    EXPECT_STREQ(sdk->metaObject()->className(), "KNetSdk");
    // indexOfSignal gives -1 for an unknown signature, so 0 or more means the signal is found
    // under this exact spelling. A queued connection needs the argument type registered by name as
    // well, or Qt could not copy the record for the other thread.
    EXPECT_GE(KNetSdk::staticMetaObject.indexOfSignal("sig_deviceSrched(KDevSrchUserData)"), 0);
    EXPECT_NE(QMetaType::type("KDevSrchUserData"), int(QMetaType::UnknownType));
}

} // namespace
