#include "zd_log_latch.h"
#include "zd_tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Read by the latch's own thread too.
std::atomic<uint64_t> fakeNow{0};
uint64_t fakeTick() { return fakeNow.load(); }

// The count lines written, by whichever thread wrote them.
struct CountLine
{
    std::string kind;
    const void *session;
    unsigned long long leftOut;
    uint64_t at;
};

struct Counts
{
    std::mutex lock;
    std::condition_variable added;
    std::vector<CountLine> lines;

    std::vector<CountLine> take()
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<CountLine> out;
        out.swap(lines);
        return out;
    }
};

Counts counts;

void countLine(const char *kind, const void *session, unsigned long long leftOut)
{
    {
        std::lock_guard<std::mutex> g(counts.lock);
        counts.lines.push_back({kind, session, leftOut, fakeNow.load()});
    }
    counts.added.notify_all();
}

const int a = 0, b = 0;

class LogLatch : public ::testing::Test
{
public:
    void SetUp() override
    {
        fakeNow = 1000000;
        zd_set_tick_source(fakeTick);
        // The test runs the timer itself, at the times it chooses.
        zd_log_latch_set_timer(0);
        zd_log_latch_reset();
        counts.take();
    }
    void TearDown() override
    {
        zd_log_latch_reset();
        zd_log_latch_set_timer(1);
        zd_set_tick_source(nullptr);
    }

    // "W" written, "-" left out; a count line written meanwhile comes first
    // as "C<n> ".
    static std::string step(const void *session, const char *kind, bool byKind)
    {
        const zd_log_latch_e v = byKind ? zd_log_latch_kind(kind, countLine) : zd_log_latch(session, kind, countLine);
        return written() + (v == ZD_LOG_LATCH_WRITE ? "W" : "-");
    }
    // The latch's timer at the clock's time: "C<n> " per count line.
    static std::string tick()
    {
        zd_log_latch_flush();
        return written();
    }
    static std::string written()
    {
        std::string out;
        for (const CountLine &c : counts.take())
            out += "C" + std::to_string(c.leftOut) + " ";
        return out;
    }
};

struct Row
{
    uint64_t at;
    const void *session;
    const char *kind; // nullptr: only the timer runs; kEnd: the program's end
    const char *want;
};

const char *const kEnd = "(end)";

void runRows(const std::vector<Row> &rows, bool byKind)
{
    const uint64_t start = fakeNow;
    for (size_t i = 0; i < rows.size(); ++i) {
        fakeNow = start + rows[i].at;
        std::string got;
        if (rows[i].kind == kEnd) {
            zd_log_latch_count_now();
            got = LogLatch::written();
        } else {
            got = rows[i].kind ? LogLatch::step(rows[i].session, rows[i].kind, byKind) : LogLatch::tick();
        }
        EXPECT_EQ(got, rows[i].want) << "row " << i << " at " << rows[i].at << " "
                                     << (rows[i].kind ? rows[i].kind : "(timer)");
    }
}

} // namespace

TEST_F(LogLatch, FirstFewThenOneCountLineAtTheEndOfEachPeriod)
{
    const char *const flag = "invalid msg flag", *const length = "invalid msg length";
    runRows({
                {0, &a, flag, "W"},
                {1, &a, flag, "W"},
                {2, &a, flag, "W"},
                {3, &a, flag, "W"},
                {4, &a, flag, "W"},
                {5, &a, flag, "-"},
                {6, &a, flag, "-"},
                // Another kind of the same session, and the same kind of another one.
                {7, &a, length, "W"},
                {8, &b, flag, "W"},
                {9, nullptr, flag, "W"},
                {9999, &a, flag, "-"},
                {10003, nullptr, nullptr, ""},
                // The period's end: its count, with no later line needed.
                {10004, nullptr, nullptr, "C3 "},
                {10005, &a, flag, "-"},
                {20003, &a, flag, "-"},
                {20004, nullptr, nullptr, "C2 "},
                // A period with nothing left out: open again.
                {30004, nullptr, nullptr, ""},
                {30005, &a, flag, "W"},
                // A line after a period whose end no timer saw yet: the count
                // first, then the line itself (the period after is empty).
                {30006, &a, length, "W"},
                {30007, &a, length, "W"},
                {30008, &a, length, "W"},
                {30009, &a, length, "W"},
                {30010, &a, length, "W"},
                {30011, &a, length, "-"},
                {90000, &a, length, "C1 W"},
            },
            false);
}

// Lines any host can cause once per camera it makes up, each naming another
// address: one latch per kind, whoever caused them.
TEST_F(LogLatch, ByKindFirstFewThenOneCountLineAtTheEndOfEachPeriod)
{
    const char *const lost = "searched timeout", *const gone = "not find";
    runRows({
                {0, nullptr, lost, "W"},
                {1, nullptr, lost, "W"},
                {2, nullptr, lost, "W"},
                {3, nullptr, lost, "W"},
                {4, nullptr, lost, "W"},
                {5, nullptr, lost, "-"},
                // Another kind has a latch of its own.
                {6, nullptr, gone, "W"},
                {7, nullptr, lost, "-"},
                {9999, nullptr, lost, "-"},
                {10004, nullptr, nullptr, "C3 "},
                {10005, nullptr, lost, "-"},
                {20004, nullptr, nullptr, "C1 "},
                {30004, nullptr, nullptr, ""},
                // A single line later is written itself.
                {65000, nullptr, lost, "W"},
                {65001, nullptr, gone, "W"},
            },
            true);
}

// The program ends, or the SDK that writes a library's count lines is
// released, a few seconds into a period: what it left out so far is counted
// at once, each kind and session on its own line; the period goes on.
TEST_F(LogLatch, TheEndCountsWhatTheLastPeriodLeftOutSoFar)
{
    const char *const lost = "searched timeout", *const gone = "not find";
    for (const bool byKind : {true, false}) {
        SCOPED_TRACE(byKind ? "by kind" : "by session");
        zd_log_latch_reset();
        runRows({
                    {0, &a, lost, "W"},
                    {1, &a, lost, "W"},
                    {2, &a, lost, "W"},
                    {3, &a, lost, "W"},
                    {4, &a, lost, "W"},
                    {5, &a, lost, "-"},
                    {6, &a, lost, "-"},
                    {7, &a, gone, "W"},
                    {3000, nullptr, kEnd, "C2 "},
                    // Nothing left out since: no line.
                    {3001, nullptr, kEnd, ""},
                    // Still closed until its period ends, which counts only
                    // what came after the end's count.
                    {3002, &a, lost, "-"},
                    {10005, nullptr, nullptr, "C1 "},
                    {20005, nullptr, nullptr, ""},
                    {20006, &a, lost, "W"},
                },
                byKind);
    }
}

// A burst, a pause, a single line later, a flood that stops, a single line
// long after: every line is written or counted, and each count line comes
// within one period of the last line it counts, as the timer runs.
TEST_F(LogLatch, EveryLineIsWrittenOrCountedAndNoCountIsLate)
{
    struct Line
    {
        uint64_t at;
        bool mustWrite;
    };
    std::vector<Line> lines;
    for (uint64_t t = 0; t < 20; ++t)
        lines.push_back({t, t < ZD_LOG_LATCH_FIRST});
    lines.push_back({30000, true});
    // 1234 lines in 60 s.
    for (uint64_t i = 0; i < 1234; ++i)
        lines.push_back({40000 + i * 60000 / 1234, false});
    // 35 s after the flood.
    lines.push_back({135000, true});
    lines.push_back({170000, true});

    for (const bool byKind : {true, false}) {
        SCOPED_TRACE(byKind ? "by kind" : "by session");
        zd_log_latch_reset();
        counts.take();
        const uint64_t start = fakeNow;
        unsigned long long written = 0, counted = 0, leftOutSince = 0;
        uint64_t lastLeftOut = 0;
        // A count line, written before the line whose call wrote it, is for
        // every line left out before.
        auto takeCounts = [&](uint64_t t) {
            for (const CountLine &c : counts.take()) {
                counted += c.leftOut;
                EXPECT_EQ(c.leftOut, leftOutSince) << "count at " << t;
                EXPECT_LE(c.at - start - lastLeftOut, ZD_LOG_LATCH_PERIOD_MS) << "count at " << t;
                leftOutSince = 0;
            }
        };
        size_t next = 0;
        // The clock in steps of 1 ms, the timer at each.
        for (uint64_t t = 0; t <= 200000; ++t) {
            fakeNow = start + t;
            for (; next < lines.size() && lines[next].at == t; ++next) {
                const zd_log_latch_e v =
                    byKind ? zd_log_latch_kind("lost", countLine) : zd_log_latch(&a, "lost", countLine);
                takeCounts(t);
                if (v == ZD_LOG_LATCH_WRITE) {
                    ++written;
                } else {
                    EXPECT_FALSE(lines[next].mustWrite) << "line at " << t;
                    ++leftOutSince;
                    lastLeftOut = t;
                }
            }
            zd_log_latch_flush();
            takeCounts(t);
        }
        EXPECT_EQ(leftOutSince, 0u);
        EXPECT_EQ(written + counted, lines.size()) << written << " written, " << counted << " counted";
        EXPECT_LE(written, 4u * ZD_LOG_LATCH_FIRST);
    }
}

// Threads log one kind at once, the clock a millisecond later at every
// read, so that periods end while threads wait for the latch: the first few
// lines are written, each period's count comes once, and every other line
// is counted, however the reads and the lock interleave.
TEST_F(LogLatch, ThreadsLoggingOneKindAtOnceWriteTheFirstFewAndCountTheRest)
{
    constexpr int kThreads = 8, kLinesEach = 20000;
    zd_set_tick_source([] { return fakeNow.fetch_add(1) + 1; });
    for (const bool byKind : {true, false}) {
        SCOPED_TRACE(byKind ? "by kind" : "by session");
        zd_log_latch_reset();
        counts.take();
        std::atomic<int> written{0};
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < kLinesEach; ++i) {
                    const zd_log_latch_e v =
                        byKind ? zd_log_latch_kind("threads", countLine) : zd_log_latch(&a, "threads", countLine);
                    written += v == ZD_LOG_LATCH_WRITE;
                }
            });
        go = true;
        for (std::thread &t : threads)
            t.join();
        zd_log_latch_count_now();
        unsigned long long counted = 0;
        for (const CountLine &c : counts.take())
            counted += c.leftOut;
        // Every period has lines left out: the latch never opens again.
        EXPECT_EQ(written.load(), ZD_LOG_LATCH_FIRST);
        EXPECT_EQ(written.load() + counted, 1ull * kThreads * kLinesEach)
            << written.load() << " written, " << counted << " counted";
    }
}

// No line and no call of the test's: the latch's own thread writes the
// count once the period has ended.
TEST_F(LogLatch, TheLatchsThreadWritesTheCountAtThePeriodsEnd)
{
    zd_log_latch_set_timer(1);
    for (int i = 0; i < ZD_LOG_LATCH_FIRST + 3; ++i)
        zd_log_latch_kind("timer", countLine);
    fakeNow += ZD_LOG_LATCH_PERIOD_MS;
    std::unique_lock<std::mutex> g(counts.lock);
    ASSERT_TRUE(counts.added.wait_for(g, std::chrono::seconds(30), [] { return !counts.lines.empty(); }));
    ASSERT_EQ(counts.lines.size(), 1u);
    EXPECT_EQ(counts.lines[0].kind, "timer");
    EXPECT_EQ(counts.lines[0].leftOut, 3u);
}

TEST_F(LogLatch, ManySessionsStayBounded)
{
    // Every new peer's first line is written, however many peers came
    // before; the table of peers is bounded, so this stays quick.
    int written = 0;
    for (uintptr_t s = 1; s <= 200000; ++s) {
        written += zd_log_latch(reinterpret_cast<const void *>(s), "found no userdata", countLine) == ZD_LOG_LATCH_WRITE;
        fakeNow += s % 16 == 0;
    }
    EXPECT_EQ(written, 200000);
    // One session, still latched after the flood of others.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(step(&a, "k", false), "W");
    EXPECT_EQ(step(&a, "k", false), "-");
}

TEST_F(LogLatch, ByKindAFloodWritesAFewLinesPerPeriodAndCountsTheRest)
{
    // 60,000 made-up cameras, one a millisecond, each causing one line of
    // each of three kinds, while as many new sessions churn the session table.
    const char *const kinds[] = {"searched timeout", "not find", "channelCount"};
    int written = 0;
    for (uintptr_t i = 1; i <= 60000; ++i) {
        ++fakeNow;
        zd_log_latch(reinterpret_cast<const void *>(i), "found no userdata", countLine);
        for (const char *kind : kinds)
            written += zd_log_latch_kind(kind, countLine) == ZD_LOG_LATCH_WRITE;
    }
    fakeNow += ZD_LOG_LATCH_PERIOD_MS;
    zd_log_latch_flush();
    EXPECT_EQ(written, 3 * ZD_LOG_LATCH_FIRST);
    // One count line per kind and period after the first lines, together
    // for every line left out.
    int lines = 0;
    unsigned long long counted = 0;
    for (const CountLine &c : counts.take()) {
        if (c.session)
            continue;
        ++lines;
        counted += c.leftOut;
    }
    EXPECT_EQ(lines, 3 * 6);
    EXPECT_EQ(counted, 3ull * (60000 - ZD_LOG_LATCH_FIRST));
}
