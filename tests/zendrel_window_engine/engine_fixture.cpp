/*
 * Runs test cameras against the station behind the window and reads back what each side recorded.
 * startCamera puts a camera's knobs, record and store under the temporary directory, named by its
 * serial, and taken later finds the record by that same serial. The window has to exist before a
 * camera is started or a device, log row or wait for a row is asked for.
 */
#include "engine_fixture.h"

#include <QDir>
#include <fstream>

namespace enginetest {

void EngineTest::SetUp()
{
    WindowTest::SetUp();
    ASSERT_TRUE(dir.isValid());
}

void EngineTest::TearDown()
{
    // The base tears down while the cameras still exist; they are destroyed only afterwards.
    WindowTest::TearDown();
    cameras.clear();
}

IPCHelper::Device EngineTest::startCamera(const char *address, const char *serial, const std::string &knobs)
{
    ipctest::CameraSetup s;
    s.address = address;
    s.serial = serial;
    s.user = wintest::kDevUser;
    s.password = wintest::kDevPassword;
    const QString base = dir.filePath(QString::fromLatin1(serial));
    // The temporary stream closes at the end of this statement, so the knobs are on disk before
    // the camera is constructed.
    std::ofstream((base + ".json").toStdString()) << knobs;
    QDir().mkpath(base + "-store");
    s.extra = {"--knobs", (base + ".json").toStdString(), "--record", (base + ".jsonl").toStdString(),
               "--store-dir", (base + "-store").toStdString()};
    auto cam = std::make_unique<ipctest::Camera>(s);
    EXPECT_TRUE(cam->ready()) << serial;
    cameras.push_back(std::move(cam));
    // The window started the station's periodic search.
    IPCHelper::Device device;
    const bool connected = waitUntil(
        [&] {
            device = IPCHelper::getDevice(QString::fromLatin1(serial));
            return device && IPCHelper::getDeviceConnectStatus(device) == KCS_CONNECTED;
        },
        30000);
    EXPECT_TRUE(connected) << serial << "\n" << log.all().toStdString();
    // After a timeout device may still hold a camera that was found but never connected, so an
    // empty handle is returned instead.
    return connected ? device : IPCHelper::Device();
}

QList<quint32> EngineTest::taken(const char *serial) const
{
    return ipctest::recordedCommandWords(dir.filePath(QString::fromLatin1(serial) + ".jsonl").toStdString());
}

void EngineTest::setCurrentDevice(const QSharedPointer<KNetDevice> &device)
{
    FrmZendrelProbe::currentDevice(*window) = device;
}

void EngineTest::usePlan(const QVector<AutoTestItem> &steps, const QString &name)
{
    AppConfig::AutoTestPlans.insert(name, steps);
    AppConfig::AutoTestPlanEnable = true;
    AppConfig::CurrentPlan = name;
}

QStringList EngineTest::testLog() const
{
    QStringList out;
    for (const QPair<int, QString> &row : FrmZendrelProbe::logRows(*window))
        out << QStringLiteral("%1 %2").arg(row.first).arg(row.second);
    return out;
}

bool EngineTest::waitForLog(const QString &row, int ms)
{
    // Matches a whole row, level included, and returns at once if an earlier step already logged
    // it.
    return waitUntil([&] { return testLog().contains(row); }, ms);
}

} // namespace enginetest
