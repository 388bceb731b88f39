// The first automatic check, the periodic ones, and switching them.
#include "ToolFixture.h"

#include <gtest/gtest.h>

using namespace sulmotest;

namespace {

// Qt's coarse timers may fire up to 5 % early.
constexpr double kEarly = 0.9;

// The server offers V1.2.3 before a test opens the service, so a check that runs has a version to
// announce.
class ToolTimers : public ToolFixture
{
protected:
    void SetUp() override
    {
        ToolFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(startUpdateServer());
        ASSERT_NO_FATAL_FAILURE(announce("V1.2.3"));
    }

    // Runs events until `count` notices are there in total, not `count` new ones. Where a test
    // expects false, it waits the whole `ms`.
    bool waitNotices(int count, int ms)
    {
        return QTest::qWaitFor([&] { return m_record->notices.size() >= count; }, ms);
    }
};

TEST_F(ToolTimers, FirstCheckAfterItsDelayThenPeriodic)
{
    const int first = 400, period = 1200;
    // Read before open(), so the measured delay can come out longer than the timer's but not
    // shorter.
    const qint64 opened = m_record->clock.elapsed();
    ASSERT_TRUE(m_tool->open(kApp, kArch, true, first, period));
    ASSERT_TRUE(waitNotices(3, 15000));

    // The periodic timer starts when the first check has announced; the time
    // a check takes only adds to these.
    const auto &n = m_record->notices;
    // Lower bounds alone, as a busy machine may delay a timer at will: 360 ms for the first check,
    // then 1080 and 2160 ms. The third notice is measured from the first, because a slow second
    // check would shorten the gap between the second and the third.
    EXPECT_GE(n[0].atMs - opened, qint64(first * kEarly));
    EXPECT_GE(n[1].atMs - n[0].atMs, qint64(period * kEarly));
    EXPECT_GE(n[2].atMs - n[0].atMs, qint64(2 * period * kEarly));
    for (const auto &notice : n) {
        EXPECT_EQ(notice.version, QStringLiteral("V1.2.3"));
        EXPECT_FALSE(notice.active);
    }
}

TEST_F(ToolTimers, NoneWhenOffUntilStartAutoCheck)
{
    ASSERT_TRUE(m_tool->open(kApp, kArch, false, 200, 500));
    EXPECT_FALSE(waitNotices(1, 1500));

    const qint64 asked = m_record->clock.elapsed();
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startAutoCheck", Qt::QueuedConnection));
    ASSERT_TRUE(waitNotices(2, 10000));
    // The first delay counts from startAutoCheck, not from open().
    EXPECT_GE(m_record->notices[0].atMs - asked, qint64(200 * kEarly));
    EXPECT_FALSE(m_record->notices[0].active);
}

TEST_F(ToolTimers, StopAutoCheckStopsBothTimers)
{
    ASSERT_TRUE(m_tool->open(kApp, kArch, true, 200, 400));
    ASSERT_TRUE(waitNotices(2, 10000));

    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "stopAutoCheck", Qt::QueuedConnection));
    // Lets a check already under way finish, so that its notice is counted in `seen` and not taken
    // for a late one.
    ASSERT_NO_FATAL_FAILURE(settle());
    const int seen = m_record->notices.size();
    EXPECT_FALSE(waitNotices(seen + 1, 1500));

    // Before the first check fires, a stop keeps it from ever firing.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "startAutoCheck", Qt::QueuedConnection));
    // Both calls are queued to the same thread and run in this order; the wait is five times the
    // first delay of 200 ms.
    ASSERT_TRUE(QMetaObject::invokeMethod(m_tool.get(), "stopAutoCheck", Qt::QueuedConnection));
    EXPECT_FALSE(waitNotices(seen + 1, 1000));
}

TEST_F(ToolTimers, CloseStopsTheThreadAndItsTimers)
{
    ASSERT_TRUE(m_tool->open(kApp, kArch, true, 100, 200));
    ASSERT_TRUE(waitNotices(1, 10000));
    m_tool->close();
    // Delivers notices the service's thread had queued before it ended; without this they would
    // arrive in the wait below and look like new ones.
    QCoreApplication::processEvents();
    const int seen = m_record->notices.size();
    EXPECT_FALSE(m_tool->thread()->isRunning());
    EXPECT_FALSE(waitNotices(seen + 1, 800));
}

} // namespace
