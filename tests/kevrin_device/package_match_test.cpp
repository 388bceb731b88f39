// Whether checked packages suit a camera: its second model name and, for
// custom packages, its firmware version.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "log_capture.h"
#include "test_device.h"

namespace {

// The bytes go in lowest first whatever the host's own order: 0xA0000001 is stored as 01 00 00 A0.
// The array must already reach offset + 4.
void putLe32(QByteArray &b, int offset, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// A package file as the packaging tool makes it; the CRC comes from zlib.
QByteArray packageFile(const char *model, uint32_t version, bool scrambled)
{
    // The 64 zero bytes are the header, and the payload starts right after them. Fields that are
    // not set below stay 0.
    QByteArray f(64, '\0');
    f.replace(0, 4, "KCTH");
    putLe32(f, 8, 0xA0000001u);
    // The model has the 16 bytes from 12 to 27. Shorter names end at the zeros already there; a
    // name of 16 characters fills the field and leaves no terminator.
    f.replace(12, int(strlen(model)), model);
    putLe32(f, 28, version);
    putLe32(f, 32, scrambled ? 1 : 0);
    const QByteArray payload("key=value\nother=1\n");
    putLe32(f, 36, uint32_t(payload.size()));
    f += payload;
    // The sum covers everything from byte 8 to the end, 74 of the 82 bytes, and leaves out its own
    // field at 4. It must be computed last, as any later change to those bytes would make the
    // check fail.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef *>(f.constData()) + 8, uInt(f.size() - 8));
    putLe32(f, 4, uint32_t(crc));
    return f;
}

QByteArray firmwareImage(const char *model)
{
    // A header of 544 bytes and 16 bytes of content, with the model at offset 36. An image of 543
    // bytes is refused below.
    QByteArray f(544 + 16, '\0');
    f.replace(36, int(strlen(model)), model);
    return f;
}

// Checked packages are held by DeviceAbstract itself and not by a device, so they outlast a single
// test. Each test must hold its own packages before it asks for a match.
class PackageMatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QFile ini(dir.filePath("deploy.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[deploy]\npackageScrambleTable=0f1e2d3c4b5a69788796a5b4c3d2e1f0\n");
        ini.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // the library reads only an owner-only file
        ini.close();
        qputenv("ZENDREL_DEPLOY_CONF", dir.filePath("deploy.ini").toLocal8Bit());
    }
    void TearDown() override { qunsetenv("ZENDREL_DEPLOY_CONF"); }

    // Opening for writing truncates, so a name can be used again within a test. The file is closed
    // when f goes out of scope, before the caller hands the path to the check.
    QString write(const QString &name, const QByteArray &bytes)
    {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    void holdConfig(const char *model)
    {
        ASSERT_EQ(DeviceAbstract::checkConfigFile(write("c.pkg", packageFile(model, 3, false))), KRET_OK);
    }
    void holdCustom(const char *model, uint32_t version)
    {
        ASSERT_EQ(DeviceAbstract::checkCustomFile(write("u.pkg", packageFile(model, version, true))), KRET_OK);
    }

    QTemporaryDir dir;
};

TEST_F(PackageMatch, ConfigPackage)
{
    const struct {
        const char *model2, *packageModel;
        // A camera without a second model name takes any package. Otherwise the names must be
        // equal in full: a common prefix is not enough, and a 16-character name must be read
        // without a terminator.
        bool want;
    } cases[] = {{"", "IPC-A1", true}, {"IPC-A1", "IPC-A1", true}, {"IPC-A1", "IPC-B2", false},
                 {"IPC-A", "IPC-A1", false}, {"0123456789abcdef", "0123456789abcdef", true}};
    for (const auto &c : cases) {
        holdConfig(c.packageModel);
        TestDevice dev(1, 2);
        KDevSrchUserData d;
        kSetText(d.DeviceModel2, c.model2);
        dev.setUserData(d);
        EXPECT_EQ(dev.isConfigFileModelMatched(), c.want) << c.model2 << " / " << c.packageModel;
    }
}

TEST_F(PackageMatch, CustomPackage)
{
    const struct {
        const char *version, *model2, *packageModel;
        uint32_t packageVersion;
        bool want;
        // Custom version 1 suits any firmware, while 2 and higher need at least V01.12.72, so
        // V01.12.71 is refused. An empty version counts as V00.00.00. Only a version refusal is
        // logged; a wrong model is refused silently.
        const char *message;
    } cases[] = {
        {"V01.10.00", "IPC-A1", "IPC-A1", 2, false, "V01.10.00 not support custom version 2"},
        {"V01.10.00", "IPC-A1", "IPC-A1", 1, true, nullptr},
        {"V01.12.72", "IPC-A1", "IPC-A1", 2, true, nullptr},
        {"V01.12.72", "IPC-A1", "IPC-A1", 7, true, nullptr},
        {"V01.12.71", "", "IPC-A1", 2, false, "V01.12.71 not support custom version 2"},
        {"V02.00.00", "IPC-A1", "IPC-B2", 1, false, nullptr},
        {"", "", "IPC-A1", 1, true, nullptr},
        {"", "", "IPC-A1", 3, false, "V00.00.00 not support custom version 3"},
    };
    for (const auto &c : cases) {
        holdCustom(c.packageModel, c.packageVersion);
        TestDevice dev(1, 2);
        KDevSrchUserData d;
        kSetText(d.SoftwareVersion, c.version);
        kSetText(d.DeviceModel2, c.model2);
        dev.setUserData(d);
        LogCapture log;
        EXPECT_EQ(dev.isCustomFileModelMatched(), c.want) << c.version << " " << c.packageVersion;
        if (c.message)
            EXPECT_TRUE(log.contains(QString("Error: (dvastt) ") + c.message)) << log.lines().join("|").toStdString();
        else
            EXPECT_TRUE(log.lines().isEmpty());
    }
}

TEST_F(PackageMatch, ConfigAgainstCustomModel)
{
    holdConfig("IPC-A1");
    holdCustom("IPC-A1", 1);
    EXPECT_TRUE(DeviceAbstract::isConfigCustomFileModelMatched());
    // This replaces the held custom package while the config package stays, so the same question
    // now compares different models.
    holdCustom("IPC-B2", 1);
    EXPECT_FALSE(DeviceAbstract::isConfigCustomFileModelMatched());
}

TEST_F(PackageMatch, FirmwareImage)
{
    const struct {
        const char *model2;
        QByteArray image;
        bool want;
    } cases[] = {
        {"IPC-A1", firmwareImage("IPC-A1"), true},
        {"IPC-A1", firmwareImage("IPC-B2"), false},
        {"", firmwareImage("IPC-B2"), true},
        {"", QByteArray(543, 'x'), false},
        {"IPC-A1", QByteArray(), false},
    };
    for (const auto &c : cases) {
        TestDevice dev(1, 2);
        KDevSrchUserData d;
        kSetText(d.DeviceModel2, c.model2);
        dev.setUserData(d);
        LogCapture log;
        EXPECT_EQ(dev.isFirmwareFileModelMatched(c.image), c.want) << c.model2 << " " << c.image.size();
        // An image too short for its header is refused and logged even when the camera has no
        // model name, which would otherwise accept any image.
        EXPECT_EQ(log.contains("read firmware header failed"), c.image.size() < 544);
    }
}

} // namespace
