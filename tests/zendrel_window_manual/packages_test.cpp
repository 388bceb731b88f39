// The package files: choosing them, their checks by the set-up worker, and
// the automatic import boxes.
#include "manual_fixture.h"

#include "FileChooser.h"
#include "IPCEvent.h"
#include "ipc_test_env.h"
#include "../support/stderr_capture.h"

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QtEndian>

#include <fstream>
#include <zlib.h>

namespace {

const QByteArray kScrambleTable = QByteArray::fromHex("5a17c3e80f2b9d4461a03e7cb2d8f106");

// Overwrites four bytes in place, low byte first; the array must already reach offset + 4.
void put32(QByteArray &b, int offset, quint32 v)
{
    qToLittleEndian(v, reinterpret_cast<uchar *>(b.data() + offset));
}

// A configuration or custom package for `model`, as the camera maker builds it.
QByteArray package(const QByteArray &model)
{
    // The 300 bytes follow a fixed pattern: i = 0 gives 3, i = 36 gives 255, and i = 37 wraps to
    // 6. As 300 is 18 * 16 + 12, the scrambling below also ends inside a turn of the table.
    QByteArray payload(300, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char((i * 7 + 3) & 0xFF);
    QByteArray file(64, '\0');
    file.replace(0, 4, "KCTH");
    put32(file, 8, 0xA0000001u);
    // Replaces as many bytes as the model has, so the header stays 64 bytes long. The name must
    // end before offset 28, where the version is written next; "ZX-1" takes 12 to 15.
    file.replace(12, model.size(), model);
    put32(file, 28, 3);  // version
    put32(file, 32, 1);  // scrambled
    put32(file, 36, quint32(payload.size()));
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(payload[i] ^ kScrambleTable[i % 16]);
    file += payload;
    // Must come last: the checksum runs from offset 8 to the end, over the scrambled payload, here
    // 64 + 300 - 8 = 356 bytes. Its own field at offset 4 lies outside that range.
    put32(file, 4, quint32(crc32(0L, reinterpret_cast<const Bytef *>(file.constData()) + 8, uInt(file.size() - 8))));
    return file;
}

// Stands in for the operator at the file dialog: the handler notes what was asked in `asked` and
// returns `answer`, where an empty string means a cancelled choice. The packages are real files in
// the work folder, and their checks are read back from the command log.
class PackageFiles : public ManualTest
{
protected:
    void SetUp() override
    {
        ManualTest::SetUp();
        // The deployment's package table, once for the process.
        static bool added = false;
        // The file is opened for appending, so without the flag each further test in the process
        // would add the line again.
        if (!added) {
            std::ofstream(ipctest::deployPath(), std::ios::app)
                << "packageScrambleTable=" << kScrambleTable.toHex().constData() << "\n";
            added = true;
        }
        FileChooser::setOpenHandler([this](QWidget *, const QString &caption, const QString &dir,
                                           const QString &filter) {
            asked << QStringList{caption, dir, filter};
            return answer;
        });
    }
    void TearDown() override
    {
        // The handler holds `this`, so it is removed before the fixture goes away.
        FileChooser::setOpenHandler(nullptr);
        ManualTest::TearDown();
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = wintest::workFolder() + "/" + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The bytes reach the disk when `f` closes on return, before a caller uses the path.
        f.write(bytes);
        return path;
    }
    // Reads the check commands out of the log without removing them; a test that wants a fresh
    // count clears `commands` itself.
    QList<ImportFilePara> checks()
    {
        QList<ImportFilePara> out;
        for (const SetupLog::Sent &s : commands->sent(CMD_CHECK_IMPORT_FILE)) {
            EXPECT_FALSE(s.var2.isValid());
            out << s.var1.value<ImportFilePara>();
        }
        return out;
    }
    // Chooses `path` with the scan button and waits until the window has
    // taken `results` check results and `mismatches` model reports; returns
    // what its message boxes said. Queued after the window's own connections,
    // the counters move only once the window's slots have run.
    QString choose(const char *button, const QString &path, int results, int mismatches = 0)
    {
        // Ends both connections when choose() returns, so a late result cannot touch counters that
        // no longer exist.
        QObject context;
        int resultsSeen = 0, mismatchesSeen = 0;
        QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_checkFileResult, &context,
                         [&] { ++resultsSeen; }, Qt::QueuedConnection);
        QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_fileModelNotMatched, &context,
                         [&] { ++mismatchesSeen; }, Qt::QueuedConnection);
        // Set before the click, since the handler is asked for it during the click.
        answer = path;
        return stderrDuring([&] {
            click(button);
            EXPECT_TRUE(waitUntil([&] { return resultsSeen >= results && mismatchesSeen >= mismatches; }, 10000))
                << button << " " << resultsSeen << " " << mismatchesSeen;
        });
    }

    QString answer;
    QList<QStringList> asked;
};

TEST_F(PackageFiles, ConfigChosenWithCustomOffIsCheckedAloneAndStored)
{
    const QString stored = write("old.custom", package("ZX-1"));
    AppConfig::CustomFile = stored;
    // This file is not created; its folder is what the open dialog is expected to start in.
    AppConfig::ConfigFile = wintest::workFolder() + "/configs/previous.config";
    makeWindow();
    const QString config = write("line-a.config", package("ZX-1"));
    const QString boxes = choose("btnScanConfigFile", config, 1);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.toStdString();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], QStringList({"open file", wintest::workFolder() + "/configs", "Config File (*.config)"}));
    const QList<ImportFilePara> sent = checks();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_FALSE(sent[0].importConfig);
    EXPECT_FALSE(sent[0].importCustom);
    EXPECT_EQ(sent[0].configFile, config);
    EXPECT_EQ(sent[0].customFile, "") << "no comparison with a custom package that is not imported";
    EXPECT_EQ(child<QLineEdit>("lEditConfigFile")->text(), config);
    EXPECT_EQ(AppConfig::CustomFile, stored);

    // A cancelled choice sends nothing.
    commands->clear();
    // Empty answer, as from a cancelled dialog. The start folder is now that of the stored custom
    // package, the work folder itself.
    answer.clear();
    click("btnScanCustomFile");
    EXPECT_EQ(asked.last(), QStringList({"open file", wintest::workFolder(), "Custom File (*.custom)"}));
    EXPECT_TRUE(checks().isEmpty());
}

TEST_F(PackageFiles, TickingCustomWithConfigOnChecksBothStoredPackagesOnce)
{
    AppConfig::ConfigFile = write("a.config", package("ZX-1"));
    AppConfig::CustomFile = write("a.custom", package("ZX-1"));
    // Set before makeWindow, so the config box comes up ticked and only the custom box is left to
    // tick.
    AppConfig::EnableImportConfig = true;
    makeWindow();
    EXPECT_TRUE(checks().isEmpty()) << "restoring the boxes checks nothing";
    child<QCheckBox>("cbAutoImportCustom")->setChecked(true);
    EXPECT_TRUE(AppConfig::EnableImportCustom);
    const QList<ImportFilePara> sent = checks();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].importConfig && sent[0].importCustom);
    EXPECT_EQ(sent[0].configFile, AppConfig::ConfigFile);
    EXPECT_EQ(sent[0].customFile, AppConfig::CustomFile);

    // Unticking checks nothing; ticking config while custom is off neither.
    commands->clear();
    // Custom goes off first, so the two config clicks after it happen with custom off.
    child<QCheckBox>("cbAutoImportCustom")->setChecked(false);
    child<QCheckBox>("cbAutoImportConfig")->setChecked(false);
    child<QCheckBox>("cbAutoImportConfig")->setChecked(true);
    EXPECT_FALSE(AppConfig::EnableImportCustom);
    EXPECT_TRUE(AppConfig::EnableImportConfig);
    EXPECT_TRUE(checks().isEmpty());
    // With a path missing neither.
    AppConfig::ConfigFile.clear();
    child<QCheckBox>("cbAutoImportCustom")->setChecked(true);
    EXPECT_TRUE(checks().isEmpty());
}

TEST_F(PackageFiles, BadFileIsRefusedAndThePathKept)
{
    const QString good = write("good.config", package("ZX-1"));
    AppConfig::ConfigFile = good;
    makeWindow();
    // Twenty bytes of text, shorter than the 64-byte header and without its leading mark. A
    // refused file still reports one result, which choose() waits for.
    const QString bad = write("bad.config", "not a package at all");
    const QString boxes = choose("btnScanConfigFile", bad, 1);
    EXPECT_TRUE(boxes.contains("msgbox warning: Alert: FileInvalid")) << boxes.toStdString();
    EXPECT_EQ(AppConfig::ConfigFile, good);
    EXPECT_EQ(child<QLineEdit>("lEditConfigFile")->text(), good);
}

TEST_F(PackageFiles, PackagesOfDifferentModelsAreStoredButReported)
{
    AppConfig::EnableImportConfig = true;
    AppConfig::EnableImportCustom = true;
    AppConfig::ConfigFile = write("m1.config", package("ZX-1"));
    makeWindow();
    const QString custom = write("m2.custom", package("ZX-2"));
    // Each file passes its own check; together they do not fit.
    const QString boxes = choose("btnScanCustomFile", custom, 2, 1);
    EXPECT_TRUE(boxes.contains("msgbox warning: Alert: ConfigAndCustomNotMatch")) << boxes.toStdString();
    EXPECT_FALSE(boxes.contains("FileInvalid")) << boxes.toStdString();
    // The mismatch only warns: the new path is stored and shown, unlike that of an invalid file.
    EXPECT_EQ(AppConfig::CustomFile, custom);
    const QList<ImportFilePara> sent = checks();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].configFile, AppConfig::ConfigFile);
    EXPECT_EQ(sent[0].customFile, custom);
    EXPECT_EQ(child<QLineEdit>("lEditCustomFile")->text(), custom);
}

} // namespace
