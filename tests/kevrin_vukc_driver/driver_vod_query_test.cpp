// Record queries of the driver against the test camera, which makes up one
// recording an hour (hh:00 to hh:50) on six days of seven and answers a
// time-span query in pages of the asked size.
#include <thread>

#include "driver_fixture.h"
#include "record_query.h"

namespace {

using namespace drivertest;

const auto *g_env = ::testing::AddGlobalTestEnvironment(new camtest::KeysEnv);

constexpr uint32_t kVodQuery = 0x11021000;

// Midnight of the first day from 2024-05-01 on that has recordings (or not).
QDate dayWithRecordings(bool wanted)
{
    for (QDate d(2024, 5, 1);; d = d.addDays(1)) {
        int64_t secs = 0;
        testcam::parseRecordTime(d.toString("yyyyMMdd").toStdString() + "T000000", secs);
        if (testcam::recordingsBetween(secs, secs + 86399).empty() != wanted)
            return d;
    }
}

VodQueryDay dayQuery(uint32_t id, QDate day, int pageSize)
{
    VodQueryDay q;
    q.RequestId = id;
    q.BeginTime = QDateTime(day, QTime(0, 0, 0));
    q.EndTime = QDateTime(day, QTime(23, 59, 59));
    q.PageSize = pageSize;
    return q;
}

// The camera's recordings of that day as the station reads them: its local
// time texts turned into seconds since 1970.
QList<VodFragment> recordingsOf(QDate day)
{
    int64_t secs = 0;
    testcam::parseRecordTime(day.toString("yyyyMMdd").toStdString() + "T000000", secs);
    QList<VodFragment> out;
    const auto seconds = [](int64_t calendar) {
        const QString text = QString::fromStdString(testcam::formatRecordTime(calendar));
        return QDateTime::fromString(text, "yyyyMMdd'T'HHmmss").toSecsSinceEpoch();
    };
    for (const testcam::Recording &r : testcam::recordingsBetween(secs, secs + 86399))
        out.append({seconds(r.begin), seconds(r.end)});
    return out;
}

bool sameFragments(const QList<VodFragment> &a, const QList<VodFragment> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].BeginTime != b[i].BeginTime || a[i].EndTime != b[i].EndTime)
            return false;
    return true;
}

size_t queriesSeen(const Cam &cam)
{
    size_t n = 0;
    for (const Rec &r : cam.records())
        n += r.cmd == kVodQuery;
    return n;
}

class DriverVodQuery : public DriverTest {};

TEST_F(DriverVodQuery, DayAnsweredInSeveralPages)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const QDate day = dayWithRecordings(true);
    const QList<VodFragment> expected = recordingsOf(day);
    ASSERT_EQ(expected.size(), 24);
    for (int pageSize : {5, 24, 0}) {
        SCOPED_TRACE(pageSize);
        QList<VodFragment> got;
        ASSERT_EQ(d->vodQueryDay(0, dayQuery(41, day, pageSize), got, 5000), KRET_OK);
        EXPECT_TRUE(sameFragments(got, expected)) << got.size() << " fragments";
    }
    const std::vector<Rec> recs = cam.records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].cmd, kVodQuery);
    EXPECT_EQ(recs[0].param, 41u);
    const std::string body = "{\"QueryType\":0,\"BeginTime\":\"" + day.toString("yyyyMMdd").toStdString() +
                             "T000000\",\"EndTime\":\"" + day.toString("yyyyMMdd").toStdString() +
                             "T235959\",\"PageSize\":5}";
    EXPECT_EQ(recs[0].payload, camtest::hexOf(body + '\0'));
}

TEST_F(DriverVodQuery, DayWithoutRecordingsIsEmpty)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    QList<VodFragment> got = {{1, 2}};
    EXPECT_EQ(d->vodQueryDay(0, dayQuery(7, dayWithRecordings(false), 20), got, 5000), KRET_OK);
    EXPECT_TRUE(got.isEmpty());
    EXPECT_TRUE(log.contains("Info: (vkdvipl) vod query none"));
    // The id is free again at once.
    EXPECT_EQ(d->vodQueryDay(0, dayQuery(7, dayWithRecordings(true), 20), got, 5000), KRET_OK);
    EXPECT_EQ(got.size(), 24);
}

TEST_F(DriverVodQuery, MonthDays)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    for (auto ym : {std::make_pair(2024, 5), std::make_pair(2023, 2), std::make_pair(2024, 12)}) {
        SCOPED_TRACE(ym.first * 100 + ym.second);
        VodQueryMonth q;
        q.RequestId = 9;
        q.Year = ym.first;
        q.Month = ym.second;
        int days = -1;
        ASSERT_EQ(d->vodQueryMonth(0, q, days, 5000), KRET_OK);
        EXPECT_EQ(uint32_t(days), testcam::recordedDays(ym.first, ym.second));
    }
}

TEST_F(DriverVodQuery, RefusalsAndChecks)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    QList<VodFragment> got;
    int days = 5;

    // The camera refuses what it cannot read.
    VodQueryMonth month;
    month.RequestId = 3;
    month.Year = 2024;
    month.Month = 13;
    EXPECT_EQ(d->vodQueryMonth(0, month, days, 1000), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) vod query month err 111"));
    VodQueryDay tooLong = dayQuery(4, QDate(2024, 5, 1), 20);
    tooLong.EndTime = tooLong.BeginTime.addDays(40);
    EXPECT_EQ(d->vodQueryDay(0, tooLong, got, 1000), KRET_LIB_ERROR);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) vod query day err 111"));

    // A body that cannot be built goes nowhere.
    month.Year = 30000000;
    EXPECT_EQ(d->vodQueryMonth(0, month, days, 1000), KRET_BUILD_MSG_FAILED);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) build vod query month err 0"));
    EXPECT_EQ(queriesSeen(cam), 2u);

    // A channel without a record still asks the camera; the wait then fails.
    EXPECT_EQ(d->vodQueryDay(1, dayQuery(5, dayWithRecordings(true), 20), got, 200), KRET_FAILED);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) create vod qry day invalid channel 1"));
    EXPECT_TRUE(log.contains("Error: (vkdvipl) wait vod qry day invalid channel 1"));
    EXPECT_EQ(queriesSeen(cam), 3u);

    // Without a session nothing is sent.
    QSharedPointer<VUKCDeviceImpl> idle = device(cam.port());
    EXPECT_EQ(idle->vodQueryDay(0, dayQuery(6, QDate(2024, 5, 1), 20), got, 100), KRET_NOT_CONNECTED);
    EXPECT_EQ(idle->vodQueryMonth(0, month, days, 100), KRET_NOT_CONNECTED);
    EXPECT_EQ(queriesSeen(cam), 3u);
}

// The camera answers the first page at once and the rest later: a query
// that gives up takes what it has, its late page finds no record, and an id
// stays refused while its query waits.
TEST_F(DriverVodQuery, LatePagesAndDuplicateIds)
{
    Cam cam({"--fault", "vod_query={\"later_delay_ms\":1500}"});
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const QDate day = dayWithRecordings(true);
    const QList<VodFragment> all = recordingsOf(day);

    QList<VodFragment> first;
    ASSERT_EQ(d->vodQueryDay(0, dayQuery(1, day, 20), first, 100), KRET_OK);
    EXPECT_TRUE(sameFragments(first, all.mid(0, 20))) << first.size() << " fragments";

    QList<VodFragment> waited;
    KRetError waitedResult = KRET_FAILED;
    std::thread pending([&] { waitedResult = d->vodQueryDay(0, dayQuery(2, day, 20), waited, 20000); });
    ASSERT_TRUE(waitFor([&] { return queriesSeen(cam) == 2; }));
    QList<VodFragment> twin;
    EXPECT_EQ(d->vodQueryDay(0, dayQuery(2, day, 20), twin, 100), KRET_INVALID_ARG);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) vod qry id 2 of channel 0 already pending"));
    VodQueryMonth month;
    month.RequestId = 2;
    month.Year = 2024;
    month.Month = 5;
    int days = 0;
    EXPECT_EQ(d->vodQueryMonth(0, month, days, 100), KRET_INVALID_ARG);
    pending.join();
    EXPECT_EQ(waitedResult, KRET_OK);
    EXPECT_TRUE(sameFragments(waited, all)) << waited.size() << " fragments";
    EXPECT_EQ(queriesSeen(cam), 2u) << "refused ids are not sent";

    // The same id on another channel is another query.
    DeviceSetup two;
    two.channels = 2;
    two.streams = 2;
    Cam cam2({"--fault", "vod_query={\"later_delay_ms\":1500}"});
    QSharedPointer<VUKCDeviceImpl> d2 = connected(cam2, two);
    QList<VodFragment> a, b;
    std::thread other([&] { EXPECT_EQ(d2->vodQueryDay(1, dayQuery(8, day, 20), b, 20000), KRET_OK); });
    EXPECT_EQ(d2->vodQueryDay(0, dayQuery(8, day, 20), a, 20000), KRET_OK);
    other.join();
    EXPECT_EQ(a.size(), 24);
    EXPECT_EQ(b.size(), 24);
}

// Replies that arrive after their query ended, many times over: nothing is
// written into a record once its query is released.
TEST_F(DriverVodQuery, PagesRacingTheRelease)
{
    Cam cam;
    QSharedPointer<VUKCDeviceImpl> d = connected(cam);
    const QDate day = dayWithRecordings(true);
    for (uint32_t i = 0; i < 30; ++i) {
        QList<VodFragment> got;
        const KRetError r = d->vodQueryDay(0, dayQuery(100 + i, day, 1), got, int(i % 3));
        ASSERT_EQ(r, KRET_OK);
        EXPECT_LE(got.size(), 24);
    }
    // Pages of ended queries go on arriving; a reply must also handle a
    // body that does not parse and a page for no query.
    const char junk[] = "{\"SumNum\":";
    d->handleVodQuery(0, 100, reinterpret_cast<const uint8_t *>(junk), sizeof junk - 1);
    d->handleVodQuery(0, 555, reinterpret_cast<const uint8_t *>(junk), sizeof junk - 1);
    d->handleVodQuery(0, 100, nullptr, 10);
    d->handleVodQuery(3, 100, nullptr, 0);
    EXPECT_TRUE(log.contains("Error: (vkdvipl) vod query invalid channel 3"));
    QList<VodFragment> got;
    ASSERT_EQ(d->vodQueryDay(0, dayQuery(200, day, 0), got, 5000), KRET_OK);
    EXPECT_EQ(got.size(), 24);
}

} // namespace
