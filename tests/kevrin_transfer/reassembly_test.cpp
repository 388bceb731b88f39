// What a vukp camera stores of an import or upgrade is byte for byte what
// was checked: the header as the check left it and the clear payload, for
// each kind of package, in one chunk, in many, and in an exact multiple of
// the chunk size, with the chunk size of new and old cameras.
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

TEST_F(Reassembly, CameraStoresWhatWasChecked)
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

} // namespace
