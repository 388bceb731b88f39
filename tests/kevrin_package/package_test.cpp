/*
 * Exercises the checks that a configuration, custom or firmware file must pass before its contents
 * are used. Builders turn a spec into the bytes of a file, with the scrambling done here and the
 * CRC taken from zlib, so the library is measured against a second implementation. The fixture
 * writes a deploy file holding the scramble table, points the environment at it, empties both
 * package slots and captures the log. A case then alters a file, runs a check and compares the
 * result code, the held package or image and the exact log lines. The last two cases cover the
 * lifetime of held packages and access from several threads.
 */
#include "KText.h"
#include "Logger.h"
#include "MemoryAppender.h"
#include "PackageCrc.h"
#include "PackageFiles.h"
#include "PackageScramble.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <random>
#include <string.h>
#include <thread>
#include <vector>

// GoogleTest finds this overload by argument-dependent lookup in the namespace of QString, so it
// has to stay outside the unnamed namespace. Without it a failed comparison would not show the
// text legibly.
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
void PrintTo(const QStringList &l, std::ostream *os)
{
    // One string a line, so that a mismatch between expected and captured log lines can be read
    // side by side. An empty list prints nothing.
    for (const QString &s : l)
        *os << "\n    \"" << s.toStdString() << '"';
}

namespace {

// The same seed gives the same bytes on every run, because the output of mt19937 is fixed by the
// C++ standard. A failure can therefore be repeated exactly.
QByteArray randomBytes(int n, unsigned seed)
{
    std::mt19937 gen(seed);
    // The buffer starts uninitialized, so the loop has to write all n bytes.
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(gen() & 0xFF);
    return b;
}

unsigned zlibCrc(const QByteArray &b, int from = 0)
{
    // zlib inverts the value on entry and on exit itself, so its start value is 0 where
    // packageCrc32 is given 0xFFFFFFFF. The range runs from byte "from" to the end; "from" must
    // not exceed the size, or the unsigned length would wrap.
    return unsigned(crc32(0L, reinterpret_cast<const Bytef *>(b.constData()) + from, uInt(b.size() - from)));
}

QString hex(unsigned v)
{
    // Lower case without leading zeros, as the log lines are expected to print a CRC: 0x0012ab34
    // becomes "12ab34".
    return QString::number(v, 16);
}

// The test's own scrambling, independent of the library's.
QByteArray xorTable(QByteArray data, const QByteArray &table)
{
    // The 16 table bytes repeat along the data, so byte 16 is combined with table[0] again. XOR
    // keeps the length, and a second pass restores the input.
    for (int i = 0; i < data.size(); ++i)
        data[i] = char(data[i] ^ table[i % 16]);
    return data;
}

void put32(QByteArray &b, int offset, uint32_t v)
{
    // Four bytes replace four, so the size and the offsets behind them stay put. The value is
    // written in the byte order of the host.
    b.replace(offset, 4, QByteArray(reinterpret_cast<const char *>(&v), 4));
}

// Recomputes the stored file CRC after the fields were changed.
void setFileCrc(QByteArray &file)
{
    // The sum starts at byte 8, which leaves out the magic and the CRC field itself. It covers the
    // rest of the header and the payload as stored, so this must be the last change to a file that
    // is meant to have a matching CRC.
    put32(file, 4, zlibCrc(file, 8));
}

// The defaults describe a package that both the config and the custom check accept, 64 header
// bytes and 300 payload bytes, 364 in all. A case changes just the field it is about, so a
// rejection can be traced to that field.
struct PackageSpec
{
    QByteArray magic = "KCTH";
    uint32_t deviceType = kPackageDeviceType;
    QByteArray model = "ZX-3100";
    uint32_t version = 3;
    uint32_t scrambled = 1;
    uint32_t storedPayloadCrc = 0x1234abcd; // only logged, never compared
    QByteArray payload = randomBytes(300, 7);
};

QByteArray buildPackage(const PackageSpec &s, const QByteArray &table)
{
    PackageFileHeader h;
    // Clears the fields that are not set below, "accepted" among them: a file arrives with 0
    // there, and the 1 expected later must come from the check.
    memset(&h, 0, sizeof h);
    memcpy(h.magic, s.magic.constData(), 4);
    h.deviceType = s.deviceType;
    kSetText(h.model, s.model);
    h.version = s.version;
    h.scrambled = s.scrambled;
    h.payloadLength = uint32_t(s.payload.size());
    h.payloadCrc = s.storedPayloadCrc;
    // A non-zero filler shows that reserved bytes are accepted as they are and kept in the held
    // image.
    memset(h.reserved, 0x5A, sizeof h.reserved);
    // The payload length set above fits both forms, since scrambling does not change the size.
    // With the flag at 0 the payload goes in clear.
    QByteArray file = h.toBytes() + (s.scrambled ? xorTable(s.payload, table) : s.payload);
    setFileCrc(file);
    return file;
}

// The defaults pass the firmware check and give a file of 544 + 1000 = 1544 bytes.
struct FirmwareSpec
{
    QByteArray magic = "KUFH";
    uint32_t deviceType = kPackageDeviceType;
    QByteArray name = "fw-image";
    uint32_t version = 10203;
    uint32_t scrambled = 1;
    QByteArray model = "ZX-3100";
    QByteArray kind = "kernel";
    QByteArray payload = randomBytes(1000, 11);
};

QByteArray buildFirmware(const FirmwareSpec &s, const QByteArray &table)
{
    FirmwareFileHeader h;
    // The payload CRC stays 0 in the built file. The check has to fill it in, which FirmwareChecks
    // verifies.
    memset(&h, 0, sizeof h);
    memcpy(h.magic, s.magic.constData(), 4);
    h.deviceType = s.deviceType;
    kSetText(h.name, s.name);
    h.version = s.version;
    h.scrambled = s.scrambled;
    kSetText(h.model, s.model);
    kSetText(h.kind, s.kind);
    h.payloadLength = uint32_t(s.payload.size());
    // The payload is scrambled whatever the flag says. The case with the flag at 0 is expected to
    // fail on the header, so its payload form plays no part.
    QByteArray file = h.toBytes() + xorTable(s.payload, table);
    setFileCrc(file);
    return file;
}

class PackageTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    // Kept as raw bytes for xorTable and written to the deploy file as 32 hex digits. Both sides
    // must use this one value, or the payload would not come back clear.
    const QByteArray table = QByteArray::fromHex("3c a5 19 f0 07 e2 6b 88 d4 21 9e 50 ab 3f c6 72");
    MemoryAppender log;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        writeDeploy("packageScrambleTable=" + table.toHex() + "\n");
        setenv("ZENDREL_DEPLOY_CONF", qPrintable(dir.filePath("deploy.ini")), 1);
        // The slots are process-wide: a case starts with both empty, whatever
        // the cases before it held. A failed check empties its slot.
        const QString none = dir.filePath(QStringLiteral("none.bin"));
        // These two checks fail on a file that does not exist, which is the way to empty the slots
        // from outside. They run before the log appender is registered, so their error lines do
        // not end up in the log of the case.
        ASSERT_EQ(PackageFiles::checkConfigFile(none), KRET_FAILED);
        ASSERT_EQ(PackageFiles::checkCustomFile(none), KRET_FAILED);
        ASSERT_EQ(PackageFiles::configPackage(), nullptr);
        ASSERT_EQ(PackageFiles::customPackage(), nullptr);
        cuteLogger->registerCategoryAppender(QStringLiteral("kevrin"), &log);
    }
    void TearDown() override
    {
        // The logger outlives the fixture and holds a pointer to its member, so the appender must
        // be taken out before the fixture is destroyed.
        cuteLogger->removeAppender(&log);
        unsetenv("ZENDREL_DEPLOY_CONF");
    }
    void writeDeploy(const QByteArray &values)
    {
        // Truncating replaces the former settings completely, so a case can drop or spoil the
        // table by calling this again with other values.
        QFile f(dir.filePath("deploy.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[deploy]\npacketKey=000102030405060708090a0b0c0d0e0f\n" + values);
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner); // the library reads only an owner-only file
    }
    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT rather than ASSERT, because the fatal form can only be used in functions that
        // return void. The QFile is closed on return, so the data is on its path before a check
        // opens it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
        return path;
    }
    // No line may ever carry the table, in any spelling.
    void expectTableNotLogged()
    {
        for (const QString &l : log.lines()) {
            // Looks for the table as plain hex and, below, as hex with a space between bytes.
            // Ignoring case covers upper-case digits too.
            EXPECT_FALSE(l.contains(QString::fromLatin1(table.toHex()), Qt::CaseInsensitive)) << l.toStdString();
            EXPECT_FALSE(l.contains(QString::fromLatin1(table.toHex(' ')), Qt::CaseInsensitive)) << l.toStdString();
        }
    }
};

} // namespace

TEST(PackageCrc, MatchesZlib)
{
    // The published check input of CRC-32, which ties the function to the standard independently
    // of zlib.
    const QByteArray check("123456789");
    EXPECT_EQ(packageCrc32(0xFFFFFFFFu, reinterpret_cast<const unsigned char *>(check.constData()), 9),
              0xCBF43926u);
    // The lengths include the empty input and both sides of a 64-byte boundary, where an
    // implementation that works in blocks or tables could go wrong.
    for (int len : {0, 1, 3, 8, 63, 64, 1000, 65537}) {
        const QByteArray data = randomBytes(len, unsigned(len) + 1);
        const auto *p = reinterpret_cast<const unsigned char *>(data.constData());
        EXPECT_EQ(packageCrc32(0xFFFFFFFFu, p, len), zlibCrc(data)) << len;
        // The running value continues a CRC over pieces.
        const int half = len / 2;
        // The function returns the inverted value, so it must be inverted back before it can seed
        // the next piece. For length 1 the first piece is empty: it returns ~0xFFFFFFFF = 0, and
        // inverting that gives the start value again.
        EXPECT_EQ(packageCrc32(~packageCrc32(0xFFFFFFFFu, p, half), p + half, len - half), zlibCrc(data)) << len;
    }
    // With nothing to process the result is just the inverted seed. A null pointer is fine at
    // length 0, and a negative length counts as empty instead of being turned into a huge unsigned
    // one.
    EXPECT_EQ(packageCrc32(0x12345678u, nullptr, 0), ~0x12345678u);
    EXPECT_EQ(packageCrc32(0x12345678u, reinterpret_cast<const unsigned char *>("x"), -5), ~0x12345678u);
}

TEST_F(PackageTest, ScrambleIsItsOwnInverse)
{
    // 37 bytes are two full turns of the 16-byte table and 5 bytes of a third, so both the wrap
    // and a partial end are covered.
    const QByteArray clear = randomBytes(37, 3);
    QByteArray data = clear;
    QString error;
    ASSERT_TRUE(packageScramble(data.data(), data.size(), &error)) << error.toStdString();
    EXPECT_EQ(data, xorTable(clear, table));
    ASSERT_TRUE(packageScramble(data.data(), data.size(), &error));
    EXPECT_EQ(data, clear);
}

namespace {

// The two hooks act at different times. What "spec" changes is covered by the file CRC, so such a
// case fails on the value itself; what "file" changes comes after the CRC was written and leaves
// it stale unless the hook recomputes it.
struct PackageCase
{
    const char *name;
    bool custom;
    std::function<void(PackageSpec &)> spec;       // changes before the file is built
    std::function<void(QByteArray &)> file;        // changes to the built file (CRC left as it was)
    const char *error;                             // expected Error line; null: the check passes
};

void noSpec(PackageSpec &) {}
void noFile(QByteArray &) {}
std::function<void(QByteArray &)> headerField(int offset, uint32_t v)
{
    // Captures by copy, since the returned function runs after this one has ended. The CRC is made
    // right again, so the check must object to the field and cannot fail for the checksum instead.
    return [=](QByteArray &f) {
        put32(f, offset, v);
        setFileCrc(f);
    };
}
std::function<void(QByteArray &)> flipByte(int offset)
{
    // XOR with 1 is sure to change the byte, and the stored CRC is left stale on purpose.
    return [=](QByteArray &f) { f[offset] = char(f[offset] ^ 0x01); };
}

} // namespace

TEST_F(PackageTest, ConfigAndCustomChecks)
{
    // The expected texts also fix the order of the checks: header fields first, CRC second. A
    // flipped device type is reported as an invalid header although the CRC is wrong too. Byte 29
    // turns version 3 into 259, still a permitted value, so there the CRC is what fails. In the
    // huge-length case 0xFFFFFFC0 plus 64 header bytes wraps to 0 in 32 bits, and the length check
    // must not be fooled by that.
    const PackageCase cases[] = {
        {"valid config", false, noSpec, noFile, nullptr},
        {"valid custom", true, noSpec, noFile, nullptr},
        {"config clear payload", false, [](PackageSpec &s) { s.scrambled = 0; }, noFile, nullptr},
        {"custom clear payload", true, [](PackageSpec &s) { s.scrambled = 0; }, noFile, "file header is invalid"},
        {"one byte payload", false, [](PackageSpec &s) { s.payload = "Q"; }, noFile, nullptr},
        {"one byte too long", false, noSpec, [](QByteArray &f) { f.append('\0'); }, "file header is invalid"},
        {"one byte short", true, noSpec, [](QByteArray &f) { f.chop(1); }, "file header is invalid"},
        {"bad magic", false, noSpec, [](QByteArray &f) { f[3] = 'X'; }, "file header is invalid"},
        {"file crc 0", false, noSpec, [](QByteArray &f) { put32(f, 4, 0); }, "file header is invalid"},
        {"wrong device type", true, noSpec, headerField(8, 0xA0000002u), "file header is invalid"},
        {"empty model", false, [](PackageSpec &s) { s.model.clear(); }, noFile, "file header is invalid"},
        {"version 0", true, [](PackageSpec &s) { s.version = 0; }, noFile, "file header is invalid"},
        {"payload length 0", false, noSpec, headerField(36, 0), "file header is invalid"},
        {"payload length huge", false, noSpec, headerField(36, 0xFFFFFFC0u), "file header is invalid"},
        {"corrupted device type", false, noSpec, flipByte(8), "file header is invalid"},
        {"corrupted model", false, noSpec, flipByte(13), "config crc check failed"},
        {"corrupted version", true, noSpec, flipByte(29), "custom crc check failed"},
        {"corrupted scrambled flag", true, noSpec, flipByte(33), "custom crc check failed"},
        {"corrupted stored payload crc", false, noSpec, flipByte(40), "config crc check failed"},
        {"corrupted accepted", false, noSpec, flipByte(44), "config crc check failed"},
        {"corrupted reserved", true, noSpec, flipByte(50), "custom crc check failed"},
        {"corrupted first payload byte", false, noSpec, flipByte(64), "config crc check failed"},
        {"corrupted last payload byte", true, noSpec, [](QByteArray &f) { f[f.size() - 1] = char(~f[f.size() - 1]); },
         "custom crc check failed"},
        {"header too short", false, noSpec, [](QByteArray &f) { f.truncate(63); }, "read config header failed"},
        {"empty file", true, noSpec, [](QByteArray &f) { f.clear(); }, "read custom header failed"},
    };
    // The cases share the two slots and run in order. "custom clear payload" finds the slot still
    // filled by "valid custom", so its null expectation proves that a failure empties it.
    for (const PackageCase &c : cases) {
        SCOPED_TRACE(c.name);
        PackageSpec spec;
        c.spec(spec);
        QByteArray file = buildPackage(spec, table);
        c.file(file);
        const QString path = writeFile(QStringLiteral("pkg.bin"), file);
        log.clear();
        const KRetError rc = c.custom ? PackageFiles::checkCustomFile(path) : PackageFiles::checkConfigFile(path);
        const HeldPackagePtr held = c.custom ? PackageFiles::customPackage() : PackageFiles::configPackage();
        const QString word = c.custom ? "custom" : "config";
        if (c.error) {
            EXPECT_EQ(rc, KRET_FAILED);
            EXPECT_EQ(held, nullptr);
            // The whole log is compared: a failed check writes this one line and nothing before
            // it.
            EXPECT_EQ(log.lines(), QStringList({QStringLiteral("Error (dvastt) ") + c.error}));
            continue;
        }
        ASSERT_EQ(rc, KRET_OK);
        ASSERT_NE(held, nullptr);
        const unsigned clearCrc = zlibCrc(spec.payload);
        EXPECT_EQ(log.lines(), QStringList({QStringLiteral("Info (dvastt) %1 crc-1 0x1234abcd").arg(word),
                                          QStringLiteral("Info (dvastt) %1 crc-2 0x%2").arg(word, hex(clearCrc)),
                                          QStringLiteral("Info (dvastt) %1 for ZX-3100").arg(word)}));
        // The held header describes the clear payload: flag off, accepted set, and the CRC
        // computed over the clear bytes in place of the stored 0x1234abcd.
        EXPECT_EQ(held->header.scrambled, 0u);
        EXPECT_EQ(held->header.accepted, 1u);
        EXPECT_EQ(held->header.payloadCrc, clearCrc);
        EXPECT_EQ(held->header.payloadLength, uint32_t(spec.payload.size()));
        EXPECT_EQ(kTextBytes(held->header.model), spec.model);
        EXPECT_EQ(held->payload(), spec.payload);
        // The image keeps the header as it was stored.
        EXPECT_EQ(held->image.left(64), file.left(64));
        EXPECT_EQ(held->headerBytes().size(), 64);
    }
    expectTableNotLogged();
}

TEST_F(PackageTest, UnreadablePaths)
{
    // A folder and an endless device must be refused at the open step, like a missing file.
    // Reading /dev/zero to its end would never finish.
    const struct
    {
        QString path;
        bool custom;
    } cases[] = {
        {dir.filePath("missing.bin"), false},
        {dir.path(), true}, // a folder
        {QStringLiteral("/dev/zero"), false},
    };
    for (const auto &c : cases) {
        log.clear();
        const KRetError rc = c.custom ? PackageFiles::checkCustomFile(c.path) : PackageFiles::checkConfigFile(c.path);
        EXPECT_EQ(rc, KRET_FAILED);
        EXPECT_EQ(log.lines(), QStringList({QStringLiteral("Error (dvastt) open %1 %2 failed")
                                              .arg(c.custom ? "custom" : "config", c.path)}));
    }
}

TEST_F(PackageTest, ScrambleTableMissingOrMalformed)
{
    const QString scrambled = writeFile(QStringLiteral("s.bin"), buildPackage(PackageSpec(), table));
    PackageSpec clearSpec;
    clearSpec.scrambled = 0;
    const QString clear = writeFile(QStringLiteral("c.bin"), buildPackage(clearSpec, table));
    QByteArray firmware = buildFirmware(FirmwareSpec(), table);
    const QByteArray firmwareBefore = firmware;

    // The three settings are no table at all, one of 4 bytes instead of 16, and one of the right
    // length whose first two digits are not hex.
    for (const QByteArray &deploy : {QByteArray(), QByteArray("packageScrambleTable=00112233\n"),
                                     QByteArray("packageScrambleTable=zz" + table.toHex().mid(2) + "\n")}) {
        // The settings change between checks within one process, so a check has to use the file as
        // it is now. A table remembered from earlier would let the scrambled package pass here.
        writeDeploy(deploy);
        log.clear();
        EXPECT_EQ(PackageFiles::checkConfigFile(scrambled), KRET_FAILED);
        EXPECT_EQ(PackageFiles::configPackage(), nullptr);
        EXPECT_EQ(PackageFiles::checkFirmwareFile(firmware), KRET_FAILED);
        EXPECT_EQ(firmware, firmwareBefore);
        // One line for the config check and one for the firmware check. This is looked at before
        // the clear package is checked, which adds lines of its own.
        ASSERT_EQ(log.lines().size(), 2);
        EXPECT_TRUE(log.lines()[0].startsWith("Error (dvastt) config cannot be unscrambled: ")) << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[0].contains("packageScrambleTable")) << log.lines()[0].toStdString();
        EXPECT_TRUE(log.lines()[1].startsWith("Error (dvastt) firmware cannot be unscrambled: "));
        // A clear configuration package needs no table.
        EXPECT_EQ(PackageFiles::checkConfigFile(clear), KRET_OK);
    }
    writeDeploy("packageScrambleTable=" + table.toHex() + "\n");
    EXPECT_EQ(PackageFiles::checkConfigFile(scrambled), KRET_OK);
    expectTableNotLogged();
}

TEST_F(PackageTest, FirmwareChecks)
{
    // The kind must match one of the five names exactly: "Kernel" and "kernel2" are refused. The
    // 544-byte case has a length field of 0 and a matching CRC, so the empty payload alone is the
    // reason for its failure.
    const struct
    {
        const char *name;
        std::function<void(FirmwareSpec &)> spec;
        std::function<void(QByteArray &)> file;
        const char *error;
    } cases[] = {
        {"valid kernel", [](FirmwareSpec &) {}, noFile, nullptr},
        {"uboot", [](FirmwareSpec &s) { s.kind = "uboot"; }, noFile, nullptr},
        {"rootfs", [](FirmwareSpec &s) { s.kind = "rootfs"; }, noFile, nullptr},
        {"appfs", [](FirmwareSpec &s) { s.kind = "appfs"; }, noFile, nullptr},
        {"flash", [](FirmwareSpec &s) { s.kind = "flash"; }, noFile, nullptr},
        {"Kernel", [](FirmwareSpec &s) { s.kind = "Kernel"; }, noFile, "file header is invalid"},
        {"kernel2", [](FirmwareSpec &s) { s.kind = "kernel2"; }, noFile, "file header is invalid"},
        {"no kind", [](FirmwareSpec &s) { s.kind.clear(); }, noFile, "file header is invalid"},
        {"clear payload", [](FirmwareSpec &s) { s.scrambled = 0; }, noFile, "file header is invalid"},
        {"empty name", [](FirmwareSpec &s) { s.name.clear(); }, noFile, "file header is invalid"},
        {"empty model", [](FirmwareSpec &s) { s.model.clear(); }, noFile, "file header is invalid"},
        {"version 0", [](FirmwareSpec &s) { s.version = 0; }, noFile, "file header is invalid"},
        {"package magic", [](FirmwareSpec &s) { s.magic = "KCTH"; }, noFile, "file header is invalid"},
        {"wrong device type", [](FirmwareSpec &s) { s.deviceType = 1; }, noFile, "file header is invalid"},
        {"exactly 544 bytes", [](FirmwareSpec &) {},
         [](QByteArray &f) {
             f.truncate(544);
             put32(f, 60, 0);
             setFileCrc(f);
         },
         "file header is invalid"},
        {"one byte too long", [](FirmwareSpec &) {}, [](QByteArray &f) { f.append('x'); }, "file header is invalid"},
        {"one byte short", [](FirmwareSpec &) {}, [](QByteArray &f) { f.chop(1); }, "file header is invalid"},
        {"header short", [](FirmwareSpec &) {}, [](QByteArray &f) { f.truncate(543); },
         "read firmware header failed"},
        {"corrupted name", [](FirmwareSpec &) {}, flipByte(12), "firmware crc check failed"},
        {"corrupted reserved", [](FirmwareSpec &) {}, flipByte(300), "firmware crc check failed"},
        {"corrupted payload", [](FirmwareSpec &) {}, flipByte(900), "firmware crc check failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FirmwareSpec spec;
        c.spec(spec);
        QByteArray image = buildFirmware(spec, table);
        c.file(image);
        // The check works on the image in place, so a copy is needed to show that a failure
        // changes nothing and that a success changes only what it should.
        const QByteArray before = image;
        log.clear();
        const KRetError rc = PackageFiles::checkFirmwareFile(image);
        if (c.error) {
            EXPECT_EQ(rc, KRET_FAILED);
            EXPECT_EQ(image, before);
            EXPECT_EQ(log.lines(), QStringList({QStringLiteral("Error (dvastt) ") + c.error}));
            continue;
        }
        ASSERT_EQ(rc, KRET_OK);
        EXPECT_TRUE(log.lines().isEmpty());
        const FirmwareFileHeader h = FirmwareFileHeader::fromBytes(image.constData());
        EXPECT_EQ(h.scrambled, 0u);
        EXPECT_EQ(h.payloadCrc, zlibCrc(spec.payload));
        EXPECT_EQ(image.mid(544), spec.payload);
        // Everything else of the header is as it was stored.
        QByteArray expectHeader = before.left(544);
        // Offset 32 is the scrambled flag and 64 the payload CRC. The file CRC at offset 4 keeps
        // its stored value, which was computed over the scrambled payload and no longer fits the
        // image.
        put32(expectHeader, 32, 0);
        put32(expectHeader, 64, zlibCrc(spec.payload));
        EXPECT_EQ(image.left(544), expectHeader);
    }
    expectTableNotLogged();
}

TEST_F(PackageTest, SlotsHoldOnlyCheckedPackages)
{
    PackageSpec a;
    PackageSpec b;
    b.model = "ZX-9";
    b.version = 1;
    b.payload = randomBytes(5000, 99);
    const QString pathA = writeFile(QStringLiteral("a.bin"), buildPackage(a, table));
    const QString pathB = writeFile(QStringLiteral("b.bin"), buildPackage(b, table));
    QByteArray bad = buildPackage(a, table);
    // Byte 100 is byte 36 of the payload, behind the 64 header bytes. The header stays valid and
    // the check gets as far as the CRC.
    bad[100] = char(bad[100] ^ 0x80);
    const QString pathBad = writeFile(QStringLiteral("bad.bin"), bad);

    ASSERT_EQ(PackageFiles::checkConfigFile(pathA), KRET_OK);
    ASSERT_EQ(PackageFiles::checkCustomFile(pathB), KRET_OK);
    // This pointer shares ownership of the package, so the contents must survive when the slot is
    // emptied further down.
    const HeldPackagePtr config = PackageFiles::configPackage();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(kTextBytes(PackageFiles::customPackage()->header.model), QByteArray("ZX-9"));

    // Checking the same package again gives the same held package.
    ASSERT_EQ(PackageFiles::checkConfigFile(pathA), KRET_OK);
    EXPECT_EQ(PackageFiles::configPackage()->headerBytes(), config->headerBytes());
    EXPECT_EQ(PackageFiles::configPackage()->image, config->image);

    // A failed check empties its own slot only; a copy taken before stays whole.
    EXPECT_EQ(PackageFiles::checkConfigFile(pathBad), KRET_FAILED);
    EXPECT_EQ(PackageFiles::configPackage(), nullptr);
    ASSERT_NE(PackageFiles::customPackage(), nullptr);
    EXPECT_EQ(config->payload(), a.payload);
    EXPECT_EQ(config->header.accepted, 1u);
}

TEST_F(PackageTest, ConcurrentChecksNeverHandOutAFailedPackage)
{
    PackageSpec good;
    good.payload = randomBytes(20000, 5);
    const QByteArray goodFile = buildPackage(good, table);
    QByteArray badFile = goodFile;
    badFile[70] = char(badFile[70] ^ 0x10);
    const QString goodPath = writeFile(QStringLiteral("good.bin"), goodFile);
    const QString badPath = writeFile(QStringLiteral("bad.bin"), badFile);
    const unsigned goodCrc = zlibCrc(good.payload);

    std::atomic<bool> done{false};
    std::atomic<int> ready{0}, seen{0}, wrong{0}, misjudged{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            ++ready;
            bool last = false;
            do {
                // Read before the slot is looked at. If the flag is already set, the look that
                // follows happens after the final good check and is certain to find a package.
                last = done.load(); // one more look after the checks ended
                const HeldPackagePtr p = PackageFiles::customPackage();
                if (!p)
                    continue;
                ++seen;
                if (p->header.accepted != 1 || p->header.payloadCrc != goodCrc || p->payload() != good.payload)
                    ++wrong;
            } while (!last);
        });
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            // Waits until both readers run, so that the checks overlap with reading.
            while (ready.load() < 2)
                std::this_thread::yield();
            for (int i = 0; i < 40; ++i) {
                // The two threads are out of step: at i = 0 thread 0 checks the good file and
                // thread 1 the bad one. A result mixed up between simultaneous checks would show
                // as misjudged. Each thread checks either file 20 times.
                const bool bad = (i + t) % 2;
                if (PackageFiles::checkCustomFile(bad ? badPath : goodPath) != (bad ? KRET_FAILED : KRET_OK))
                    ++misjudged;
            }
        });
    for (auto &t : threads)
        t.join();
    ASSERT_EQ(PackageFiles::checkCustomFile(goodPath), KRET_OK); // the readers' last look finds it
    done = true;
    for (auto &r : readers)
        r.join();
    EXPECT_EQ(misjudged.load(), 0) << "every check gives its package's own result";
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
    // The last check decides what is held.
    EXPECT_EQ(PackageFiles::checkCustomFile(badPath), KRET_FAILED);
    EXPECT_EQ(PackageFiles::customPackage(), nullptr);
    EXPECT_EQ(PackageFiles::checkCustomFile(goodPath), KRET_OK);
    EXPECT_NE(PackageFiles::customPackage(), nullptr);
}
