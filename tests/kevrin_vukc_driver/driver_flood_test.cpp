// A logged-in camera that sends message after message the station must
// refuse: the station's log file takes a few lines of each kind and a count
// now and then, not a line per message.
#include <QFileInfo>
#include <QTemporaryDir>

#include "StationLog.h"
#include "zd_log_latch.h"
#include "driver_fixture.h"

namespace {

using namespace drivertest;
using camtest::KnobsFile;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}

class DriverFlood : public DriverTest {};

TEST_F(DriverFlood, HundredThousandBadRepliesAddAFewKilobytesToTheLog)
{
    constexpr int kBad = 100000;
    QTemporaryDir tmp;
    ASSERT_TRUE(cuteLoggerSetupStationLog(tmp.path()));
    const QString path = tmp.path() + "/testlog";

    KnobsFile knobs("{\"bad_replies\":" + std::to_string(kBad) + "}");
    Cam cam({"--knobs", knobs.path()});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    ASSERT_EQ(d->getConnectStatus(), KCS_CONNECTED);
    const qint64 before = QFileInfo(path).size();

    // Sent by the camera, and taken by the station: a reply after them on the
    // same link comes after every one of them.
    ASSERT_TRUE(cam.output("bad replies sent " + std::to_string(kBad), 120000));
    QDateTime t;
    ASSERT_EQ(d->getDeviceTime(t), KRET_OK);

    const qint64 grown = QFileInfo(path).size() - before;
    const QStringList lines = fileLines(path);
    for (const char *kind : {"found no userdata", "invalid msg flag", "invalid msg length"}) {
        const int n = lines.filter(QLatin1String(kind)).size();
        // The first few of each kind, and maybe a count line.
        EXPECT_GE(n, ZD_LOG_LATCH_FIRST) << kind;
        EXPECT_LE(n, ZD_LOG_LATCH_FIRST + 20) << kind;
    }
    EXPECT_LT(grown, 16 * 1024) << lines.join('\n').toStdString();
    EXPECT_EQ(d->getConnectStatus(), KCS_CONNECTED);
}

} // namespace
