// The package checks the window asks for when the operator picks files,
// the refusals of an import before anything reaches the camera, and the
// step texts of imports and firmware upgrades.
#include "IPCUpgradeWorker.h"
#include "import_packages.h"
#include "setup_station.h"

namespace {

using namespace setuptest;

// Package files that are sound, broken, missing or made for another model go through the check and
// import commands, and the lines that come back are compared with exact lists. A check line holds
// the kind (0 configuration, 1 custom), the path, and 1 for accepted or 0 for rejected. A refused
// import gives "exit" first, followed by at most one line naming the bad package. The step-text
// tests call static functions of IPCUpgradeWorker directly, so they need neither station nor
// camera.
class ImportChecks : public SetupStation
{
protected:
    QString package(const char *name, const PackageSpec &s) { return testFile(name, packageFile(s)); }
    // These 20 bytes are shorter than the 64-byte header a package starts with, so the file cannot
    // pass as one.
    QString garbage(const char *name) { return testFile(name, "not a package at all"); }
    static QVariant para(bool config, bool custom, const QString &configFile, const QString &customFile)
    {
        return importPara(config, custom, configFile, customFile);
    }
};

TEST_F(ImportChecks, ChosenFilesAreCheckedAndTheirModelsCompared)
{
    startStation();
    const QString config = package("config.bin", {"ZX-1", 3, testPayload(300, 1)});
    const QString custom = package("custom.bin", {"ZX-1", 1, testPayload(500, 2)});
    // Sound in itself and different from the first custom package in its model, so it passes its
    // own check and can only fail the comparison.
    const QString otherCustom = package("other.bin", {"ZX-2", 1, testPayload(200, 3)});
    const QString bad = garbage("bad.bin");
    // Never written, so the path leads to no file.
    const QString missing = m_dir.filePath("missing.bin");
    struct
    {
        QVariant para;
        QStringList want;
        // Part of the log text a row must produce; nullptr means the row must log no (istupwk)
        // line at all.
        const char *errorLog;
    } cases[] = {
        {para(true, true, config, custom), {"check 0 " + config + " 1", "check 1 " + custom + " 1"}, nullptr},
        {para(true, true, QString(), custom), {"check 1 " + custom + " 1"}, nullptr},
        // Checked whatever the import flags say.
        {para(false, false, config, QString()), {"check 0 " + config + " 1"}, nullptr},
        // The first rejected file ends the check.
        {para(true, true, bad, custom), {"check 0 " + bad + " 0"}, "check failed"},
        {para(true, true, missing, custom), {"check 0 " + missing + " 0"}, "check failed"},
        {para(true, true, config, bad), {"check 0 " + config + " 1", "check 1 " + bad + " 0"}, "check failed"},
        // Models are compared only when both imports are on.
        {para(true, true, config, otherCustom),
         {"check 0 " + config + " 1", "check 1 " + otherCustom + " 1", "mismatch"},
         "Error (istupwk) config custom file not matched"},
        {para(true, false, config, otherCustom), {"check 0 " + config + " 1", "check 1 " + otherCustom + " 1"},
         nullptr},
        {para(true, true, QString(), QString()), {}, nullptr},
        {QVariant(QStringLiteral("no record")), {}, nullptr},
    };
    for (const auto &c : cases) {
        // The whole list is compared, so the rows with an empty list prove that nothing is
        // emitted, neither for two empty paths nor for a parameter of the wrong type.
        EXPECT_EQ(run(CMD_CHECK_IMPORT_FILE, c.para), c.want) << c.want.join(" | ").toStdString();
        if (c.errorLog) {
            EXPECT_TRUE(log.has(c.errorLog)) << log.all().toStdString();
        } else {
            EXPECT_FALSE(log.has("(istupwk)")) << log.all().toStdString();
        }
    }
    // The table only looks for "check failed"; this repeat pins the full line with the rejected
    // path in it.
    run(CMD_CHECK_IMPORT_FILE, para(true, true, bad, custom));
    EXPECT_TRUE(log.has(QStringLiteral("Error (istupwk) %1 check failed").arg(bad))) << log.all().toStdString();
}

TEST_F(ImportChecks, AnImportThatCannotGoAheadEndsTheTestBeforeTheCameraIsAsked)
{
    startWith({{"127.0.0.2", "IMP-REF"}});
    // The camera's search answer names its second model TC-IPC1.
    const QString config = package("config.bin", {"TC-IPC1", 3, testPayload(300, 1)});
    const QString custom = package("custom.bin", {"TC-IPC1", 1, testPayload(500, 2)});
    // Same model and payload as the package above; only the version differs, so the refusal can
    // come from nothing else.
    const QString oldCustom = package("custom2.bin", {"TC-IPC1", 2, testPayload(500, 2)});
    // The two ZX-9 files are sound packages whose model is not the camera's.
    const QString otherConfig = package("config9.bin", {"ZX-9", 3, testPayload(300, 1)});
    const QString otherCustom = package("custom9.bin", {"ZX-9", 1, testPayload(500, 2)});
    const QString bad = garbage("bad.bin");
    // A file that fails its own check leads to a popup line, while a sound file that does not suit
    // the camera leads to a result line with level 2 for its serial.
    struct
    {
        QVariant para;
        QStringList want;
        // Empty where the row makes no demand on the log.
        QString errorLog;
    } cases[] = {
        {para(true, true, bad, custom), {"exit", "popup ConfigFileInvalid"}, bad + " check failed"},
        {para(true, true, config, bad), {"exit", "popup CustomFileInvalid"}, bad + " check failed"},
        {para(false, false, config, custom), {"exit"}, "invalid param: import=0, custom=0"},
        // A custom package of format 2 needs a newer firmware than the
        // camera's V01.10.00.
        {para(false, true, config, oldCustom), {"exit", "result IMP-REF 2 CustomFileInvalid"},
         "V01.10.00 not support custom version 2"},
        {para(true, true, config, otherCustom), {"exit", "result IMP-REF 2 CustomFileInvalid"}, QString()},
        {para(true, true, otherConfig, custom), {"exit", "result IMP-REF 2 ConfigFileInvalid"}, QString()},
    };
    // Taken after the camera is connected, so commands from connecting are already in the list.
    const QList<quint32> before = taken("IMP-REF");
    for (const auto &c : cases) {
        EXPECT_EQ(run(CMD_IMPORT_FILE, "IMP-REF", c.para), c.want) << c.want.join(" | ").toStdString();
        if (!c.errorLog.isEmpty()) {
            EXPECT_TRUE(log.has(c.errorLog)) << c.errorLog.toStdString() << "\n" << log.all().toStdString();
        }
    }
    // The lists are compared whole, so a single command sent by one of the refused imports would
    // show.
    EXPECT_EQ(taken("IMP-REF"), before);
    // "imported" marks the end of an import that ran; a refused one must not report it.
    EXPECT_FALSE(results.has("imported"));
}

TEST(ImportStepText, EachStepOfBothKinds)
{
    struct
    {
        // A plain int, cast at the call, so the table can also hold 9 and -1, which have no text.
        int step;
        unsigned value;
        const char *config, *custom;
        // Steps 1, 3 and 8 give 2; the others give 0, UploadFail at step 7 among them.
        int level;
    } cases[] = {
        {0, 0, "ImportConfigRequest", "ImportCustomRequest", 0},
        {1, 0, "ImportConfigRequestFail", "ImportCustomRequestFail", 2},
        {2, 0, "RequestUploadData", "RequestUploadData", 0},
        {3, 0, "StartUploadDataFail", "StartUploadDataFail", 2},
        {4, 0, "StartUploadData", "StartUploadData", 0},
        {5, 37, "Uploading 37%", "Uploading 37%", 0},
        {5, 100, "Uploading 100%", "Uploading 100%", 0},
        {6, 0, "UploadSuccess", "UploadSuccess", 0},
        {7, 0, "UploadFail", "UploadFail", 0},
        {8, 0, "VerifyDataFail", "VerifyDataFail", 2},
        {9, 0, "", "", 0},
        {-1, 0, "", "", 0},
    };
    for (const auto &c : cases) {
        // Kind 0 selects the configuration wording; 7 stands beside 1 to show that another nonzero
        // kind gets the custom wording too.
        for (int kind : {0, 1, 7}) {
            // Filled beforehand so that steps 9 and -1 prove the text is cleared, not merely left
            // alone.
            QString text = QStringLiteral("before");
            const int level = IPCUpgradeWorker::importStepText(kind, KImportFileStep(c.step), c.value, text);
            EXPECT_EQ(text, QString::fromLatin1(kind == 0 ? c.config : c.custom)) << c.step << " " << kind;
            EXPECT_EQ(level, c.level) << c.step;
        }
    }
}

TEST(ImportStepText, EachFirmwareStep)
{
    // The index is the step number, so the order matters. The value 42 passed below appears only
    // in steps 5 and 12, the two that show a percentage.
    const char *texts[] = {"FirmUpRequest", "FirmUpRequestFail", "RequestUploadData", "StartUploadDataFail",
                           "StartUploadData", "Uploading 42%", "UploadSuccess", "UploadFail", "VerifyDataFail",
                           "RequestBurnData", "BurnRequestFail", "StartBurnData", "BurnStep 42%", "BurnFinish"};
    // The bound is the last index of texts; both have to change together.
    for (int step = 0; step <= 13; ++step) {
        QString text;
        const int level = IPCUpgradeWorker::firmwareStepText(KUpgradeFirmwareStep(step), 42, text);
        EXPECT_EQ(text, QString::fromLatin1(texts[step])) << step;
        // Level 2 belongs to the refused requests and failed checks at 1, 3, 8 and 10; UploadFail
        // at step 7 gives 0, as it does for imports.
        EXPECT_EQ(level, step == 1 || step == 3 || step == 8 || step == 10 ? 2 : 0) << step;
    }
    // Any other step leaves the text as it was.
    QString text = QStringLiteral("kept");
    // 14 is the first number past the table. Unlike importStepText, which empties the text for an
    // unknown step, this function must not touch it.
    EXPECT_EQ(IPCUpgradeWorker::firmwareStepText(KUpgradeFirmwareStep(14), 1, text), 0);
    EXPECT_EQ(text, QStringLiteral("kept"));
}

} // namespace
