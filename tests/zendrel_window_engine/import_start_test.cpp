// With a package import on, the plan starts when the import thread ends, not
// with the camera: the import reaches the camera first, then the plan.
#include "engine_fixture.h"

#include "AppEvent.h"
#include "import_packages.h"

#include <atomic>
#include <fstream>

namespace {

using namespace enginetest;

const quint32 kFileUploadStart = 0x10201000;
const quint32 kFileUploadStop = 0x10201004;
const quint32 kOpenMic = 0x10241000;

class PlanAfterImport : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // Packages are scrambled with the deployment's table.
        static bool added = false;
        if (!added)
            std::ofstream(ipctest::deployPath(), std::ios::app)
                << "packageScrambleTable=" << setuptest::scrambleTable().toHex().toStdString() << "\n";
        added = true;
    }
};

TEST_F(PlanAfterImport, ThePlanWaitsForTheImportThreadToEnd)
{
    FrmZendrel *w = makeWindow();
    const IPCHelper::Device camera = startCamera("127.0.0.2", "IMPORT-1");
    ASSERT_TRUE(camera);
    const QString config = dir.filePath("station.config");
    setuptest::PackageSpec spec;
    spec.model = "TC-IPC1"; // the test camera's model
    spec.version = 3;
    spec.payload = setuptest::testPayload(40000, 7);
    ASSERT_TRUE(setuptest::writeFile(config, setuptest::packageFile(spec)));
    AppConfig::EnableImportConfig = true;
    AppConfig::ConfigFile = config;
    usePlan({AutoTestItem{MicTest, 0}});

    // Taken when the import thread says it finished, not when a queued slot
    // hears of it: the engine's own slot may run first.
    std::atomic<qint64> importedAt{-1};
    QElapsedTimer clock;
    clock.start();
    QObject::connect(
        AppEvent::Instance(), &AppEvent::sig_importFileFinished, w, [&] { importedAt = clock.elapsed(); },
        Qt::DirectConnection);
    qint64 beginsAt = -1;
    QObject::connect(IPCEvent::Instance(), &IPCEvent::sig_sendCommand2, w, [&](SetupCommand cmd, QVariant, QVariant v2) {
        if (cmd == CMD_PRINT_TEST_LOG && v2.toString() == QLatin1String("Automated testing begins!"))
            beginsAt = clock.elapsed();
    });
    // As the session starts a camera with an import on: the import, no plan yet.
    setCurrentDevice(camera);
    emit IPCEvent::Instance()->sig_sendCommand2(CMD_IMPORT_FILE, QStringLiteral("IMPORT-1"),
                                                QVariant::fromValue(ImportFilePara{true, false, config, QString()}),
                                                QVariant());
    ASSERT_TRUE(waitForLog("0 Automated testing ends!", 20000))
        << testLog().join("\n").toStdString() << "\n" << log.all().toStdString();
    ASSERT_GE(importedAt.load(), 0);
    EXPECT_GE(beginsAt, importedAt.load());
    EXPECT_EQ(sent.names().mid(1), QStringList({"LOG Automated testing begins!", "MIC", "LOG Automated testing ends!"}));

    // The camera took the whole package before the plan's first test.
    const QList<quint32> took = taken("IMPORT-1");
    const int start = took.indexOf(kFileUploadStart);
    const int stop = took.lastIndexOf(kFileUploadStop);
    const int mic = took.indexOf(kOpenMic);
    ASSERT_GE(start, 0);
    EXPECT_LT(start, stop);
    EXPECT_LT(stop, mic);
}

} // namespace
