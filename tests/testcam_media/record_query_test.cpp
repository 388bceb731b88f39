// Record-query answers as the station's reply parsers read them.
#include <gtest/gtest.h>

#include <QDateTime>

#include "KMessageParse.h"
#include "client_sink.h"
#include "media_encode.h"
#include "record_query.h"
#include "stream_engine.h"

using namespace testcam;

namespace {

// The length leaves out the string's closing zero, so the query has to be read by its size.
RecordQueryAnswer ask(const std::string &body)
{
    return answerRecordQuery(reinterpret_cast<const uint8_t *>(body.data()), body.size());
}

// Builds the time in the machine's own time zone, so the expected values hold only if the parser
// reads the record times as local time too.
int64_t local(int y, int mo, int d, int h, int mi, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s)).toSecsSinceEpoch();
}

// All pages through the station's parser, appended as the driver does.
VodQueryDayResult parseDay(const std::vector<std::string> &pages)
{
    VodQueryDayResult r;
    for (const std::string &p : pages)
        EXPECT_EQ(KMessageParse::parseVodQueryDayResult(p.c_str(), int(p.size()), r), 0) << p;
    return r;
}

} // namespace

// A text must survive parsing and formatting unchanged. One second after the last of 29 February
// 2024 has to give 1 March.
TEST(RecordQuery, TimeTexts)
{
    int64_t s = 0;
    ASSERT_TRUE(parseRecordTime("20240105T083000", s));
    EXPECT_EQ(formatRecordTime(s), "20240105T083000");
    ASSERT_TRUE(parseRecordTime("20240229T235959", s));
    EXPECT_EQ(formatRecordTime(s + 1), "20240301T000000");
    // Well-shaped texts are refused too when the date or time does not exist: 30 February, 29
    // February in 2023, month 13, minute 60, second 60. The last second of 1969 lies before the
    // epoch.
    for (const char *bad : {"20240230T000000", "20230229T000000", "20240105 083000", "2024-01-05T08:30", "20241305T000000",
                            "20240105T246000", "20240105T083060", "19691231T235959", "2024010xT083000", ""})
        EXPECT_FALSE(parseRecordTime(bad, s)) << bad;
}

TEST(RecordQuery, DayInPagesParsesToAllFragments)
{
    // The day holds a recording from each full hour to ten minutes before the next. 24 of them at
    // 10 to a page make pages of 10, 10 and 4.
    const RecordQueryAnswer a =
        ask(R"({"QueryType":0,"BeginTime":"20240105T000000","EndTime":"20240105T235959","PageSize":10})");
    ASSERT_EQ(a.result, kResultOk);
    ASSERT_EQ(a.pages.size(), 3u);
    const VodQueryDayResult r = parseDay(a.pages);
    EXPECT_EQ(r.SumNum, 24);
    ASSERT_EQ(r.Fragments.size(), 24);
    for (int h = 0; h < 24; ++h) {
        EXPECT_EQ(r.Fragments[h].BeginTime, local(2024, 1, 5, h, 0));
        EXPECT_EQ(r.Fragments[h].EndTime, local(2024, 1, 5, h, 50));
    }
}

TEST(RecordQuery, SpanCutsFragmentsAndDefaultPage)
{
    // Both ends of the span fall inside a recording, so the outer fragments are cut: 08:30 to
    // 08:50, 09:00 to 09:50 uncut, and 10:00 to 10:20.
    const RecordQueryAnswer a = ask(R"({"QueryType":0,"BeginTime":"20240105T083000","EndTime":"20240105T102000"})");
    ASSERT_EQ(a.result, kResultOk);
    ASSERT_EQ(a.pages.size(), 1u);
    const VodQueryDayResult r = parseDay(a.pages);
    ASSERT_EQ(r.Fragments.size(), 3);
    EXPECT_EQ(r.Fragments[0].BeginTime, local(2024, 1, 5, 8, 30));
    EXPECT_EQ(r.Fragments[0].EndTime, local(2024, 1, 5, 8, 50));
    EXPECT_EQ(r.Fragments[2].BeginTime, local(2024, 1, 5, 10, 0));
    EXPECT_EQ(r.Fragments[2].EndTime, local(2024, 1, 5, 10, 20));

    // Two days, one of them without recordings: 24 fragments in pages of 20.
    const RecordQueryAnswer two =
        ask(R"({"QueryType":0,"BeginTime":"20240106T000000","EndTime":"20240107T235959"})");
    ASSERT_EQ(two.pages.size(), 2u);
    EXPECT_EQ(parseDay(two.pages).Fragments.size(), 24);
}

// A valid query that finds nothing has a result of its own, apart from the one for bad queries,
// and no page, not even an empty one.
TEST(RecordQuery, DayWithoutRecordingsIsNone)
{
    const RecordQueryAnswer a = ask(R"({"QueryType":0,"BeginTime":"20240107T000000","EndTime":"20240107T235959"})");
    EXPECT_EQ(a.result, kResultQueryNone);
    EXPECT_TRUE(a.pages.empty());
}

TEST(RecordQuery, MonthDaysParse)
{
    const RecordQueryAnswer a = ask(R"({"QueryType":1,"Month":202401})");
    ASSERT_EQ(a.result, kResultOk);
    ASSERT_EQ(a.pages.size(), 1u);
    VodQueryMonthResult r;
    ASSERT_EQ(KMessageParse::parseVodQueryMonthResult(a.pages[0].c_str(), int(a.pages[0].size()), r), 0);
    // Every day of January 2024 but the 7th, 14th, 21st and 28th.
    uint32_t want = 0x7FFFFFFF;
    for (int d : {7, 14, 21, 28})
        want &= ~(1u << (d - 1));
    // Day d is bit d - 1. Starting from 31 set bits, the four days clear bits 6, 13, 20 and 27,
    // which leaves 0x77EFDFBF.
    EXPECT_EQ(uint32_t(r.Days), want);
    // The shift drops the bits of days 1 to 29; anything left would be a day that February 2024
    // does not have.
    EXPECT_EQ(recordedDays(2024, 2) >> 29, 0u); // 29 days
}

TEST(RecordQuery, BadQueriesAreRefused)
{
    // Type and month are those answered in the month test, so it is the field of 5000 characters
    // that gets this one refused.
    const std::string big = R"({"QueryType":1,"Month":202401,"X":")" + std::string(5000, 'a') + "\"}";
    // Besides broken JSON, these cover a type given as text, a missing begin, an end before the
    // begin, a span of 60 days, page sizes 0 and 101, and month 13 or none.
    for (const std::string &body :
         {std::string("not json"), std::string("[]"), std::string(R"({"QueryType":2})"),
          std::string(R"({"QueryType":"0","BeginTime":"20240105T000000","EndTime":"20240105T010000"})"),
          std::string(R"({"QueryType":0,"EndTime":"20240105T010000"})"),
          std::string(R"({"QueryType":0,"BeginTime":"20240105T020000","EndTime":"20240105T010000"})"),
          std::string(R"({"QueryType":0,"BeginTime":"20240105T000000","EndTime":"20240305T000000"})"),
          std::string(R"({"QueryType":0,"BeginTime":"20240105T000000","EndTime":"20240105T010000","PageSize":0})"),
          std::string(R"({"QueryType":0,"BeginTime":"20240105T000000","EndTime":"20240105T010000","PageSize":101})"),
          std::string(R"({"QueryType":1,"Month":202413})"), std::string(R"({"QueryType":1})"), big})
        EXPECT_EQ(ask(body).result, kResultInvalidParam) << body.substr(0, 80);
    EXPECT_EQ(answerRecordQuery(nullptr, 0).result, kResultInvalidParam);
}

TEST(RecordQuery, RepliesReachRequestOnceAndCallbackEachPage)
{
    cmt::ClientSink sink;
    // The answer's messages as the camera sends them, on the command stream.
    const auto answer = [&](uint8_t ch, uint32_t id, uint64_t tag, const std::string &query) {
        for (const std::vector<uint8_t> &m :
             recordQueryMessages(id, tag, reinterpret_cast<const uint8_t *>(query.data()), query.size()))
            sink.deliver(ch, kStreamCmd, kWireFrameCmd, m.data(), m.size());
    };
    const std::string body =
        R"({"QueryType":0,"BeginTime":"20240105T000000","EndTime":"20240105T235959","PageSize":10})";
    answer(2, 41, 0xABCDEF, body);
    const std::vector<cmt::Got> got = sink.take();
    ASSERT_EQ(got.size(), 4u); // reply to the request, then three pages to the callback
    EXPECT_EQ(got[0].kind, cmt::Got::Reply);
    // The tag ties the reply to the waiting request. The pages carry the query id, 41, instead,
    // and go to the query callback.
    EXPECT_EQ(got[0].tag, 0xABCDEFu);
    EXPECT_EQ(got[0].result, kResultOk);
    VodQueryDayResult r;
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, cmt::Got::Query);
        EXPECT_EQ(got[i].channel, 2);
        EXPECT_EQ(got[i].id, 41u);
        // The payload as it arrives: text and its closing zero.
        ASSERT_EQ(got[i].data.back(), 0);
        EXPECT_EQ(KMessageParse::parseVodQueryDayResult(reinterpret_cast<const char *>(got[i].data.data()),
                                                        int(got[i].data.size()), r),
                  0);
    }
    // r was filled page by page across the loop, so it now holds the whole day.
    EXPECT_EQ(r.SumNum, 24);
    EXPECT_EQ(r.Fragments.size(), 24);

    const std::string none = R"({"QueryType":0,"BeginTime":"20240107T000000","EndTime":"20240107T235959"})";
    answer(0, 42, 7, none);
    const std::vector<cmt::Got> none2 = sink.take();
    // With nothing found the reply is the whole answer: the request learns the result and the
    // callback is not called.
    ASSERT_EQ(none2.size(), 1u);
    EXPECT_EQ(none2[0].kind, cmt::Got::Reply);
    EXPECT_EQ(none2[0].tag, 7u);
    EXPECT_EQ(none2[0].result, kResultQueryNone);
}
