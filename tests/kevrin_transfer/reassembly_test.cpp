// What a camera keeps of an import or upgrade is byte for byte what was
// checked: the header as the check left it and the clear payload, for each
// kind of package, in one chunk, in many, and in an exact multiple of the
// chunk size, with the chunk size of new and old cameras. A vukp test camera
// reassembles the file in its store folder; the second protocol's library
// keeps the uploaded bytes up to its bound and counts all of them.
#include "transfer_fixture.h"

using namespace transfertest;

namespace {

const auto *g_env = ::testing::AddGlobalTestEnvironment(new TransferEnv);

enum class Kind { Config, Custom, Firmware };

struct Row {
    const char *name;
    Kind kind;
    int size;
    const char *version; // 32768-byte chunks from 01.06.57 on, else 4096
    int chunks;
};

const Row kRows[] = {
    {"config, one chunk", Kind::Config, 1000, "V01.12.55", 1},
    {"config, many chunks", Kind::Config, 200000, "V01.12.55", 7},
    {"config, exact multiple", Kind::Config, 3 * 32768, "V01.12.55", 3},
    {"custom, one chunk", Kind::Custom, 1, "V01.12.55", 1},
    {"custom, many chunks of an old camera", Kind::Custom, 10000, "V01.06.56", 3},
    {"custom, exact multiple", Kind::Custom, 2 * 32768, "V01.06.57", 2},
    {"firmware, one chunk", Kind::Firmware, 32768, "V01.12.55", 1},
    {"firmware, one byte over a chunk", Kind::Firmware, 32769, "V01.12.55", 2},
    {"firmware, many chunks", Kind::Firmware, 300001, "V01.12.55", 10},
    {"firmware, exact multiple of old chunks", Kind::Firmware, 5 * 4096, "V01.06.56", 5},
};

class Reassembly : public TransferTest {};

TEST_F(Reassembly, VukpCameraStoresWhatWasChecked)
{
    unsigned seed = 1;
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.name);
        camtest::Cam cam;
        KNetDevice device(KPROTO_VUKC, 1, 2);
        connectVukc(device, cam, row.version);
        const QByteArray clear = randomBytes(row.size, seed++);
        Steps steps;
        int kind = -1;
        std::string header, data;
        QByteArray sent;
        if (row.kind == Kind::Firmware) {
            QByteArray image = firmwareFile(clear);
            ASSERT_EQ(KNetDevice::checkFirmwareFile(image), KRET_OK);
            ASSERT_EQ(device.upgradeFirmware(image, upgradeProgress(steps), 0), KRET_OK);
            sent = firmwareSent(clear);
            EXPECT_EQ(image, sent) << "the check leaves what is sent";
            header = cam.file("ota_header.bin");
            data = cam.file("ota_data.bin");
        } else {
            const bool custom = row.kind == Kind::Custom;
            ASSERT_EQ(checkPackage(custom, packageFile(clear)), KRET_OK);
            const KRetError r = custom ? device.importCustomFile(importProgress(steps, kind))
                                       : device.importConfigFile(importProgress(steps, kind));
            ASSERT_EQ(r, KRET_OK);
            EXPECT_EQ(kind, custom ? 1 : 0);
            sent = packageSent(clear);
            header = cam.file("import_header.bin");
            data = cam.file("import_data.bin");
        }
        EXPECT_TRUE(QByteArray::fromStdString(header + data) == sent)
            << "stored " << header.size() << " + " << data.size() << " bytes, sent " << sent.size();
        // One data request per chunk.
        const uint32_t dataCmd = row.kind == Kind::Firmware ? 0x101E1002 : 0x10201002;
        int chunks = 0;
        for (const camtest::Rec &r : cam.records())
            chunks += r.cmd == dataCmd;
        EXPECT_EQ(chunks, row.chunks);
        EXPECT_EQ(device.getDevStatus(), KDEV_IDLE);
    }
}

TEST_F(Reassembly, SecondProtocolLibraryGetsWhatWasChecked)
{
    std::vector<Row> rows(std::begin(kRows), std::end(kRows));
    // Beyond what the library keeps: the kept bytes are the first ones.
    rows.push_back({"firmware beyond the library's bound", Kind::Firmware, int(dorc_control::kUploadKept) + 1000,
                    "V01.12.55", int(dorc_control::kUploadKept / 32768) + 1});
    unsigned seed = 100;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        dorc_control::reset();
        dorc_control::setConnectOutcome(0);
        KNetDevice device(KPROTO_DORC, 1, 2);
        void *handle = nullptr;
        connectDorc(device, handle, row.version);
        const QByteArray clear = randomBytes(row.size, seed++);
        QByteArray sent;
        const char *startCall, *dataCall;
        if (row.kind == Kind::Firmware) {
            QByteArray image = firmwareFile(clear);
            ASSERT_EQ(KNetDevice::checkFirmwareFile(image), KRET_OK);
            ASSERT_EQ(device.upgradeFirmware(image, nullptr, 0), KRET_OK);
            sent = firmwareSent(clear);
            startCall = "DORC_StartUpgrade";
            dataCall = "DORC_UploadUpgradeData";
        } else {
            const bool custom = row.kind == Kind::Custom;
            ASSERT_EQ(checkPackage(custom, packageFile(clear)), KRET_OK);
            ASSERT_EQ(custom ? device.importCustomFile(nullptr) : device.importConfigFile(nullptr), KRET_OK);
            sent = packageSent(clear);
            startCall = "DORC_StartImportFile";
            dataCall = "DORC_UploadFileData";
        }
        const auto starts = dorc_control::calls(startCall);
        ASSERT_EQ(starts.size(), 1u);
        const int headerSize = row.kind == Kind::Firmware ? FirmwareFileHeader::kSize : PackageFileHeader::kSize;
        EXPECT_TRUE(QByteArray::fromStdString(starts[0].data) == sent.left(headerSize));
        const QByteArray uploaded = QByteArray::fromStdString(dorc_control::uploaded(handle));
        EXPECT_EQ(dorc_control::uploadedBytes(handle), sent.size() - headerSize);
        EXPECT_EQ(uploaded.size(), std::min<int>(sent.size() - headerSize, int(dorc_control::kUploadKept)));
        EXPECT_TRUE(uploaded == sent.mid(headerSize, uploaded.size()));
        EXPECT_EQ(int(dorc_control::calls(dataCall).size()), row.chunks);
        EXPECT_EQ(device.getDevStatus(), KDEV_IDLE);
    }
}

// The held package is only read: two cameras, one of each protocol, take the
// same package at once, each on a thread of its own, and both get all of it.
TEST_F(Reassembly, SamePackageIntoTwoCamerasAtOnce)
{
    camtest::Cam cam;
    KNetDevice p1(KPROTO_VUKC, 1, 2), p0(KPROTO_DORC, 1, 2);
    connectVukc(p1, cam);
    void *handle = nullptr;
    connectDorc(p0, handle);
    const QByteArray clear = randomBytes(300000, 77);
    ASSERT_EQ(checkPackage(true, packageFile(clear)), KRET_OK);
    KRetError r1 = KRET_FAILED, r0 = KRET_FAILED;
    std::thread t1([&] { r1 = p1.importCustomFile(nullptr); });
    std::thread t0([&] { r0 = p0.importCustomFile(nullptr); });
    t1.join();
    t0.join();
    EXPECT_EQ(r1, KRET_OK);
    EXPECT_EQ(r0, KRET_OK);
    const QByteArray sent = packageSent(clear);
    EXPECT_TRUE(QByteArray::fromStdString(cam.file("import_header.bin") + cam.file("import_data.bin")) == sent);
    EXPECT_TRUE(QByteArray::fromStdString(dorc_control::uploaded(handle)) == sent.mid(PackageFileHeader::kSize));
}

} // namespace
