// Package imports into a test camera: the custom package first when both
// go, every step in the camera's test log, the bytes the camera stored, the
// import thread's end, and what a check or a log line does meanwhile.
#include "IPCUpgradeWorker.h"
#include "import_packages.h"
#include "sdk_started.h"
#include "setup_station.h"
#include "../support/worker_threads_end.h"

namespace {

using namespace setuptest;

// The second model the test cameras report in their search answers.
const QByteArray kModel = "TC-IPC1";

// This process's threads that run an import.
int importThreads()
{
    return testsupport::threadsNamed({QStringLiteral("import")});
}

class ImportChain : public SetupStation
{
protected:
    QString package(const char *name, const PackageSpec &s) { return testFile(name, packageFile(s)); }
    static QVariant para(bool config, bool custom, const QString &configFile, const QString &customFile)
    {
        return importPara(config, custom, configFile, customFile);
    }
    // Sends the import and waits for the import thread's end.
    QStringList import(const char *serial, const QVariant &p)
    {
        results.clear();
        log.clear();
        send(CMD_IMPORT_FILE, QString::fromLatin1(serial), p);
        EXPECT_TRUE(waitUntil([&] { return results.has("imported"); }, 30000)) << results.all().join('\n').toStdString();
        return results.take();
    }
    // What the camera stored of the last import: header, then data.
    QByteArray stored(const char *serial, const char *file)
    {
        QFile f(QString::fromStdString(storeDir(serial)) + QLatin1Char('/') + QLatin1String(file));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The header a camera is sent: the file's, marked clear and checked,
    // with the clear payload's CRC-32.
    static QByteArray checkedHeader(const PackageSpec &s)
    {
        QByteArray h = packageFile(s).left(64);
        put32(h, 32, 0);
        put32(h, 40, quint32(crc32(0L, reinterpret_cast<const Bytef *>(s.payload.constData()), uInt(s.payload.size()))));
        put32(h, 44, 1);
        return h;
    }
};

// The step lines of one upload that went through, "Uploading N%" folded.
QStringList folded(const QStringList &lines)
{
    QStringList out;
    for (const QString &l : lines) {
        const bool uploading = l.contains(QLatin1String(" 0 Uploading "));
        if (uploading && !out.isEmpty() && out.last().contains(QLatin1String(" 0 Uploading ")))
            out.last() = l;
        else
            out << l;
    }
    return out;
}

QStringList stepsOf(const char *serial, const char *kind)
{
    const QString p = QStringLiteral("result %1 0 ").arg(QLatin1String(serial));
    return {p + "Import" + kind + "Request", p + "RequestUploadData", p + "StartUploadData", p + "Uploading 100%",
            p + "UploadSuccess"};
}

TEST_F(ImportChain, BothPackagesGoCustomFirstAndTheCameraStoresWhatWasChecked)
{
    startWith({{"127.0.0.2", "IMP-A"}});
    const PackageSpec config{kModel, 3, testPayload(100000, 1)};
    const PackageSpec custom{kModel, 1, testPayload(70000, 2)};
    const QVariant both = para(true, true, package("config.bin", config), package("custom.bin", custom));

    const QStringList lines = import("IMP-A", both);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last(), QStringLiteral("imported"));
    EXPECT_EQ(folded(lines.mid(0, lines.size() - 1)), stepsOf("IMP-A", "Custom") + stepsOf("IMP-A", "Config"));
    // Every percentage is a number, rising.
    int last = -1;
    for (const QString &l : lines.filter(QStringLiteral(" Uploading "))) {
        bool ok = false;
        const int percent = l.section(QLatin1Char(' '), 4, 4).chopped(1).toInt(&ok);
        EXPECT_TRUE(ok && percent >= 0 && percent <= 100) << l.toStdString();
        last = percent < last ? -1000 : percent;
    }
    EXPECT_GE(last, 0);
    // The configuration package went last.
    EXPECT_EQ(stored("IMP-A", "import_header.bin"), checkedHeader(config));
    EXPECT_EQ(stored("IMP-A", "import_data.bin"), config.payload);
    // The worker and its thread are gone.
    EXPECT_TRUE(IPCUpgradeWorker::waitForImports(5000));
    EXPECT_TRUE(waitUntil([] { return importThreads() == 0; }, 5000));
    EXPECT_FALSE(log.has("(iupgwk)")) << log.all().toStdString();

    // The custom package alone.
    const QStringList alone = import("IMP-A", para(false, true, QString(), package("custom.bin", custom)));
    EXPECT_EQ(folded(alone), stepsOf("IMP-A", "Custom") + QStringList{"imported"});
    EXPECT_EQ(stored("IMP-A", "import_header.bin"), checkedHeader(custom));
    EXPECT_EQ(stored("IMP-A", "import_data.bin"), custom.payload);
}

// The camera refuses the first data chunk it is sent: the custom upload
// fails, the configuration upload follows all the same.
TEST_F(ImportChain, AFailedCustomUploadIsFollowedByTheConfigurationUpload)
{
    startWith({{"127.0.0.2", "IMP-F", "{\"file_upload_transfer_data\":{\"result\":137,\"result_times\":1}}"}});
    const PackageSpec config{kModel, 3, testPayload(50000, 3)};
    const QVariant both =
        para(true, true, package("config.bin", config), package("custom.bin", {kModel, 1, testPayload(50000, 4)}));
    const QStringList lines = import("IMP-F", both);
    const QString p = QStringLiteral("result IMP-F 0 ");
    EXPECT_EQ(folded(lines), QStringList({p + "ImportCustomRequest", p + "RequestUploadData", p + "StartUploadData",
                                          p + "UploadFail"}) +
                                 stepsOf("IMP-F", "Config") + QStringList{"imported"});
    EXPECT_EQ(stored("IMP-F", "import_data.bin"), config.payload);
    EXPECT_TRUE(log.has("Error (iupgwk) import custom file err 1")) << log.all().toStdString();
    EXPECT_FALSE(log.has("import config file err")) << log.all().toStdString();
}

// A camera that was never connected: the uploads fail before their first
// step; only the program's log shows it, and the import still ends.
TEST_F(ImportChain, ACameraNeverConnectedEndsTheImportWithoutSteps)
{
    startStation();
    recordOnly("IMP-OFF", [](KDevSrchUserData &) {});
    // The SDK starts on its own thread with the station.
    ASSERT_TRUE(waitSdkStarted());
    const QVariant both = para(true, true, package("config.bin", {kModel, 3, testPayload(1000, 5)}),
                               package("custom.bin", {kModel, 1, testPayload(1000, 6)}));
    EXPECT_EQ(import("IMP-OFF", both), QStringList{"imported"});
    EXPECT_TRUE(log.has("Error (iupgwk) import custom file err 3")) << log.all().toStdString();
    EXPECT_TRUE(log.has("Error (iupgwk) import config file err 3")) << log.all().toStdString();
}

// While a slowed upload runs, the set-up thread is free: a check of another
// package changes nothing that is sent, and a log line sent meanwhile lands
// before the upload's end.
TEST_F(ImportChain, ASlowUploadLeavesTheSetupThreadFreeAndSendsWhatWasChecked)
{
    startWith({{"127.0.0.2", "IMP-S", "{\"file_upload_transfer_data\":{\"delay_ms\":150}}"}});
    const PackageSpec first{kModel, 3, testPayload(200000, 7)};
    const PackageSpec second{kModel, 3, testPayload(120000, 8)};
    const QString firstPath = package("first.bin", first);
    const QString secondPath = package("second.bin", second);
    results.clear();
    send(CMD_IMPORT_FILE, "IMP-S", para(true, false, firstPath, QString()));
    ASSERT_TRUE(waitUntil([&] { return results.has("result IMP-S 0 StartUploadData"); }, 20000));
    send(CMD_CHECK_IMPORT_FILE, para(true, false, secondPath, QString()));
    send(CMD_PRINT_TEST_LOG, "IMP-S", QStringLiteral("meanwhile"));
    ASSERT_TRUE(waitUntil([&] { return results.has("imported"); }, 30000)) << results.all().join('\n').toStdString();
    const QStringList lines = results.take();
    const int meanwhile = lines.indexOf("result IMP-S 0 meanwhile");
    const int checked = lines.indexOf("check 0 " + secondPath + " 1");
    const int done = lines.indexOf("result IMP-S 0 UploadSuccess");
    EXPECT_GE(checked, 0) << lines.join('\n').toStdString();
    EXPECT_GT(meanwhile, checked);
    EXPECT_GT(done, meanwhile) << lines.join('\n').toStdString();
    EXPECT_EQ(stored("IMP-S", "import_header.bin"), checkedHeader(first));
    EXPECT_EQ(stored("IMP-S", "import_data.bin"), first.payload);

    // The next import sends the package checked last.
    import("IMP-S", para(true, false, secondPath, QString()));
    EXPECT_EQ(stored("IMP-S", "import_data.bin"), second.payload);
}

// Both packages go while the operator picks other files: a check of another
// model's packages during the custom upload changes neither upload.
TEST_F(ImportChain, ACheckDuringATwoPackageImportChangesNeitherPackageSent)
{
    startWith({{"127.0.0.2", "IMP-T", "{\"file_upload_transfer_data\":{\"delay_ms\":150}}"}});
    const PackageSpec config{kModel, 3, testPayload(50000, 10)};
    const PackageSpec custom{kModel, 1, testPayload(600000, 11)};
    const QString otherConfig = package("other-config.bin", {"OTHER-MODEL", 3, testPayload(40000, 12)});
    const QString otherCustom = package("other-custom.bin", {"OTHER-MODEL", 1, testPayload(40000, 13)});
    results.clear();
    send(CMD_IMPORT_FILE, "IMP-T", para(true, true, package("config.bin", config), package("custom.bin", custom)));
    ASSERT_TRUE(waitUntil([&] { return results.has("result IMP-T 0 StartUploadData"); }, 20000));
    send(CMD_CHECK_IMPORT_FILE, para(true, true, otherConfig, otherCustom));
    ASSERT_TRUE(waitUntil([&] { return results.has("imported"); }, 60000)) << results.all().join('\n').toStdString();
    QStringList lines = results.take();

    // Both other packages passed their checks while the custom upload ran.
    const int customDone = lines.indexOf("result IMP-T 0 UploadSuccess");
    const int configChecked = lines.indexOf("check 0 " + otherConfig + " 1");
    const int customChecked = lines.indexOf("check 1 " + otherCustom + " 1");
    EXPECT_GE(configChecked, 0) << lines.join('\n').toStdString();
    EXPECT_GT(customChecked, configChecked);
    EXPECT_LT(customChecked, customDone) << lines.join('\n').toStdString();
    lines.removeAll("check 0 " + otherConfig + " 1");
    lines.removeAll("check 1 " + otherCustom + " 1");
    EXPECT_EQ(folded(lines), stepsOf("IMP-T", "Custom") + stepsOf("IMP-T", "Config") + QStringList{"imported"});

    // The camera stored the packages checked for the import, custom first.
    EXPECT_EQ(stored("IMP-T", "import_prev_header.bin"), checkedHeader(custom));
    EXPECT_EQ(stored("IMP-T", "import_prev_data.bin"), custom.payload);
    EXPECT_EQ(stored("IMP-T", "import_header.bin"), checkedHeader(config));
    EXPECT_EQ(stored("IMP-T", "import_data.bin"), config.payload);
}

// The program's end waits for a running import before it releases the SDK.
TEST_F(ImportChain, TheProgramsEndWaitsForARunningImport)
{
    startWith({{"127.0.0.2", "IMP-E", "{\"file_upload_transfer_data\":{\"delay_ms\":150}}"}});
    results.clear();
    send(CMD_IMPORT_FILE, "IMP-E", para(true, false, package("c.bin", {kModel, 3, testPayload(200000, 9)}), QString()));
    ASSERT_TRUE(waitUntil([&] { return results.has("result IMP-E 0 StartUploadData"); }, 20000));
    ASSERT_TRUE(stopStation());
    EXPECT_EQ(IPCUpgradeWorker::waitForImports(0), true);
    // A thread waited for has ended its work; its task may linger a moment.
    EXPECT_TRUE(waitUntil([] { return importThreads() == 0; }, 5000));
    EXPECT_FALSE(log.has("not released")) << log.all().toStdString();
}

} // namespace
