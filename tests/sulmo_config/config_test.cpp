// The remote configuration service against vsftpd: retries, refreshes, the
// value it announces, and intervals that would poll too fast.
#include "ConfigOTA.h"
#include "UpdateServerFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace sulmotest;

namespace {

// Qt's coarse timers may fire up to 5 % early.
constexpr double kEarly = 0.9;
// failures() counts the log lines holding this text, so it must match the service's wording;
// otherwise the tests that wait for failures run into their deadlines.
const char *kFailed = "(cfgota) download private com config.ini failed";

// Pins the order, signatures, kinds and access of the class's own meta-methods, so adding,
// renaming or reordering a signal or slot fails here.
TEST(ConfigOTAMetaObject, MethodsInOrderWithTheirNames)
{
    const QMetaObject &mo = ConfigOTA::staticMetaObject;
    const QList<QPair<QByteArray, QMetaMethod::MethodType>> expected = {
        {"sig_IPCMinFwForVukcV2(QString)", QMetaMethod::Signal},
        {"onStarted()", QMetaMethod::Slot},
        {"onFinished()", QMetaMethod::Slot},
        {"onTimeout()", QMetaMethod::Slot},
    };
    // methodOffset() skips what is inherited from QObject, so only the methods ConfigOTA declares
    // itself are counted and indexed.
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        EXPECT_EQ(m.methodSignature(), expected[i].first);
        EXPECT_EQ(m.methodType(), expected[i].second);
        EXPECT_EQ(m.access(), i == 0 ? QMetaMethod::Public : QMetaMethod::Private);
    }
    EXPECT_EQ(mo.method(mo.methodOffset()).parameterNames(), QList<QByteArray>{"version"});
}

// Gives each case a running server, matching logins and a ConfigOTA that is not yet opened; a test
// puts its file on the server and then calls open(), or the other way round to see retries first.
class Config : public UpdateServerFixture
{
protected:
    struct Announcement
    {
        qint64 atMs;
        QString version;
    };

    void SetUp() override
    {
        UpdateServerFixture::SetUp();
        // Every case of this binary shares the download folder beside it.
        QDir(QCoreApplication::applicationDirPath() + "/download").removeRecursively();
        // A fatal failure inside startServer() returns only from that function; the wrapper also
        // stops SetUp before m_server is used.
        ASSERT_NO_FATAL_FAILURE(startServer());
        writeLogins(m_server->port());
        m_clock.start();
        m_config = std::make_unique<ConfigOTA>(nullptr);
        // m_receiver belongs to the test's thread, so a signal emitted on the service's thread is
        // queued and the lambda runs here. m_announced therefore needs no lock, but it grows only
        // while the test processes events, as QTest::qWait does.
        QObject::connect(m_config.get(), &ConfigOTA::sig_IPCMinFwForVukcV2, &m_receiver,
                         [this](QString version) { m_announced.append({m_clock.elapsed(), version}); });
    }

    void TearDown() override
    {
        // The service goes first, so it is not still polling while the base class tears down.
        m_config.reset();
        UpdateServerFixture::TearDown();
    }

    int failures() const { return logLines().filter(kFailed).size(); }

    // The times at which the failure count first reached 1, 2, ... `count`.
    QList<qint64> failureTimes(int count, int ms)
    {
        // The log is polled every 10 ms, so failures found in the same step share one time. At the
        // deadline the list is returned short, which is why callers check its size.
        QList<qint64> times;
        QDeadlineTimer deadline(ms);
        while (times.size() < count && !deadline.hasExpired()) {
            QTest::qWait(10);
            while (times.size() < failures())
                times.append(m_clock.elapsed());
        }
        return times;
    }

    bool waitAnnounced(int count, int ms)
    {
        return QTest::qWaitFor([&] { return m_announced.size() >= count; }, ms);
    }

    QElapsedTimer m_clock;
    QObject m_receiver;
    std::unique_ptr<ConfigOTA> m_config;
    QList<Announcement> m_announced;
};

TEST_F(Config, TheFileAppearsThenTheRefreshIntervalHolds)
{
    // The file does not exist yet, so the 700 ms retry interval applies. After the first success
    // the 3000 ms refresh interval takes over.
    ASSERT_TRUE(m_config->open(700, 3000));
    ASSERT_EQ(failureTimes(2, 15000).size(), 2);
    ASSERT_TRUE(m_server->put("tools/config.ini", "[Common]\nipc_min_fw_for_vukc_v2=V1.12.72\n"));
    ASSERT_TRUE(waitAnnounced(1, 10000));
    EXPECT_EQ(m_announced[0].version, QStringLiteral("V1.12.72"));

    ASSERT_TRUE(m_server->put("tools/config.ini", "[Common]\nipc_min_fw_for_vukc_v2=V1.13.0\n"));
    ASSERT_TRUE(waitAnnounced(2, 10000));
    // With the early allowance the gap must be at least 3000 * 0.9 = 2700 ms. The new version is
    // on the server right after the first announcement, so only the refresh interval holds it
    // back.
    EXPECT_GE(m_announced[1].atMs - m_announced[0].atMs, qint64(3000 * kEarly));
    EXPECT_EQ(m_announced[1].version, QStringLiteral("V1.13.0"));
}

TEST_F(Config, MissingKeyAnnouncesAnEmptyText)
{
    ASSERT_TRUE(m_server->put("tools/config.ini", "[Common]\nother=1\n"));
    ASSERT_TRUE(m_config->open(1000, 60000));
    ASSERT_TRUE(waitAnnounced(1, 10000));
    // QString compares null and empty as equal, so this accepts either.
    EXPECT_EQ(m_announced[0].version, QString(""));
}

TEST_F(Config, ZeroIntervalsPollNoFasterThanOnceASecond)
{
    ASSERT_TRUE(m_server->put("tools/config.ini", "[Common]\nipc_min_fw_for_vukc_v2=V2\n"));
    ASSERT_TRUE(m_config->open(0, 0));
    // Three announcements give two gaps, each of which must reach 1000 * 0.9 = 900 ms.
    ASSERT_TRUE(waitAnnounced(3, 15000));
    // The timer restarts after each success, so announcements are a full interval apart.
    for (int i = 1; i < 3; ++i)
        EXPECT_GE(m_announced[i].atMs - m_announced[i - 1].atMs, qint64(1000 * kEarly));
}

struct RetryRow
{
    const char *name;
    // Passed to open() as given; expectedMs is the spacing the test then demands, and the two
    // differ only in the row with 0.
    int retryMs;
    int expectedMs; // an interval of 0 polls once a second
};

void PrintTo(const RetryRow &row, std::ostream *os)
{
    *os << row.name;
}

class ConfigRetry : public Config, public ::testing::WithParamInterface<RetryRow>
{
};

// The first attempt comes at once, then one per interval; a download's own
// duration only ever adds to that, so the third failure cannot come sooner
// than two intervals after open.
TEST_P(ConfigRetry, WithoutConfigIniRetriesAtTheRetryIntervalAndAnnouncesNothing)
{
    // Taken before open(), because the first attempt may begin before open() returns.
    const qint64 opened = m_clock.elapsed();
    ASSERT_TRUE(m_config->open(GetParam().retryMs, 60000));
    const QList<qint64> times = failureTimes(3, 15000);
    ASSERT_EQ(times.size(), 3);
    // For 700 ms the bound is 2 * 700 * 0.9 = 1260 ms, for the zero row 2 * 1000 * 0.9 = 1800 ms.
    EXPECT_GE(times[2] - opened, qint64(2 * GetParam().expectedMs * kEarly));
    EXPECT_TRUE(m_announced.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Rows, ConfigRetry,
                         ::testing::Values(RetryRow{"Interval700", 700, 700}, RetryRow{"IntervalZero", 0, 1000}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Config, NegativeIntervalIsRefused)
{
    EXPECT_FALSE(m_config->open(-1, 1000));
    EXPECT_TRUE(logged("(cfgota) open param (-1:1000) err"));
    EXPECT_FALSE(m_config->open(1000, -5));
    EXPECT_TRUE(logged("(cfgota) open param (1000:-5) err"));
    // A refused open() must leave the object on the caller's thread.
    EXPECT_EQ(m_config->thread(), QThread::currentThread());
}

TEST_F(Config, CloseEndsTheThread)
{
    ASSERT_TRUE(m_config->open(700, 60000));
    // One failure proves that the service was polling before it is closed.
    ASSERT_EQ(failureTimes(1, 15000).size(), 1);
    m_config->close();
    EXPECT_FALSE(m_config->thread()->isRunning());
    const int seen = failures();
    // Longer than the 700 ms retry interval, so a timer that outlived close() would add another
    // failure.
    QTest::qWait(1000);
    EXPECT_EQ(failures(), seen);
}

} // namespace
