#include "zd_log_latch.h"
#include "zd_tick.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

uint64_t fakeNow = 0;
uint64_t fakeTick() { return fakeNow; }

class LogLatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fakeNow = 1000000;
        zd_set_tick_source(fakeTick);
        zd_log_latch_reset();
    }
    void TearDown() override
    {
        zd_log_latch_reset();
        zd_set_tick_source(nullptr);
    }
    // "W" written, "-" left out, "C<n>" a count line for n lines.
    static std::string step(const void *session, const char *kind)
    {
        unsigned long long n = 0;
        switch (zd_log_latch(session, kind, &n)) {
        case ZD_LOG_LATCH_WRITE: return "W";
        case ZD_LOG_LATCH_DROP: return "-";
        case ZD_LOG_LATCH_COUNT: return "C" + std::to_string(n);
        }
        return "?";
    }
};

const int a = 0, b = 0;

} // namespace

TEST_F(LogLatch, FirstFewThenOneCountLinePerPeriod)
{
    struct Case
    {
        uint64_t at;
        const void *session;
        const char *kind;
        const char *want;
    };
    const std::vector<Case> cases = {
        {0, &a, "invalid msg flag", "W"},
        {1, &a, "invalid msg flag", "W"},
        {2, &a, "invalid msg flag", "W"},
        {3, &a, "invalid msg flag", "W"},
        {4, &a, "invalid msg flag", "W"},
        {5, &a, "invalid msg flag", "-"},
        {6, &a, "invalid msg flag", "-"},
        // Another kind of the same session, and the same kind of another one.
        {7, &a, "invalid msg length", "W"},
        {8, &b, "invalid msg flag", "W"},
        {9, nullptr, "invalid msg flag", "W"},
        {9999, &a, "invalid msg flag", "-"},
        {10004, &a, "invalid msg flag", "C4"},
        {10005, &a, "invalid msg flag", "-"},
        {20003, &a, "invalid msg flag", "-"},
        {20004, &a, "invalid msg flag", "C3"},
        // Quiet for a whole period after its count line: open again.
        {30004, &a, "invalid msg flag", "W"},
        // Quiet while lines were left out: the count comes first.
        {30005, &a, "invalid msg length", "W"},
        {30006, &a, "invalid msg length", "W"},
        {30007, &a, "invalid msg length", "W"},
        {30008, &a, "invalid msg length", "W"},
        {30009, &a, "invalid msg length", "W"},
        {30010, &a, "invalid msg length", "-"},
        {90000, &a, "invalid msg length", "C2"},
    };
    const uint64_t start = fakeNow;
    for (size_t i = 0; i < cases.size(); ++i) {
        fakeNow = start + cases[i].at;
        EXPECT_EQ(step(cases[i].session, cases[i].kind), cases[i].want)
            << "line " << i << " at " << cases[i].at << " " << cases[i].kind;
    }
}

TEST_F(LogLatch, ManySessionsStayBounded)
{
    // Every new peer's first line is written, however many peers came
    // before; the table of peers is bounded, so this stays quick.
    int written = 0;
    for (uintptr_t s = 1; s <= 200000; ++s) {
        unsigned long long n = 0;
        written += zd_log_latch(reinterpret_cast<const void *>(s), "found no userdata", &n) == ZD_LOG_LATCH_WRITE;
        fakeNow += s % 16 == 0;
    }
    EXPECT_EQ(written, 200000);
    // One session, still latched after the flood of others.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(step(&a, "k"), "W");
    EXPECT_EQ(step(&a, "k"), "-");
}

// Lines any host can cause once per camera it makes up, each naming another
// address: one latch per kind, whoever caused them.
TEST_F(LogLatch, ByKindFirstFewThenOneCountLinePerPeriod)
{
    struct Case
    {
        uint64_t at;
        const char *kind;
        const char *want;
    };
    const std::vector<Case> cases = {
        {0, "searched timeout", "W"},
        {1, "searched timeout", "W"},
        {2, "searched timeout", "W"},
        {3, "searched timeout", "W"},
        {4, "searched timeout", "W"},
        {5, "searched timeout", "-"},
        // Another kind has a latch of its own.
        {6, "not find", "W"},
        {7, "searched timeout", "-"},
        {9999, "searched timeout", "-"},
        {10004, "searched timeout", "C4"},
        {10005, "searched timeout", "-"},
        {20004, "searched timeout", "C2"},
        // Quiet for a whole period after its count line: open again.
        {30004, "searched timeout", "W"},
        // Quiet for a period after one line: open again, five more.
        {30005, "not find", "W"},
        {30006, "not find", "W"},
        {30007, "not find", "W"},
        {30008, "not find", "W"},
        {30009, "not find", "W"},
        {30010, "not find", "-"},
        // Quiet while lines were left out: the count comes first.
        {90000, "not find", "C2"},
    };
    const uint64_t start = fakeNow;
    for (size_t i = 0; i < cases.size(); ++i) {
        fakeNow = start + cases[i].at;
        unsigned long long n = 0;
        std::string got;
        switch (zd_log_latch_kind(cases[i].kind, &n)) {
        case ZD_LOG_LATCH_WRITE: got = "W"; break;
        case ZD_LOG_LATCH_DROP: got = "-"; break;
        case ZD_LOG_LATCH_COUNT: got = "C" + std::to_string(n); break;
        }
        EXPECT_EQ(got, cases[i].want) << "line " << i << " at " << cases[i].at << " " << cases[i].kind;
    }
}

TEST_F(LogLatch, ByKindAFloodWritesAFewLinesPerPeriod)
{
    // 60,000 made-up cameras, one a millisecond, each causing one line of
    // each of three kinds, while as many new sessions churn the session table.
    const char *const kinds[] = {"searched timeout", "not find", "channelCount"};
    int written = 0, counts = 0;
    unsigned long long counted = 0;
    for (uintptr_t i = 1; i <= 60000; ++i) {
        ++fakeNow;
        unsigned long long n = 0;
        zd_log_latch(reinterpret_cast<const void *>(i), "found no userdata", &n);
        for (const char *kind : kinds) {
            switch (zd_log_latch_kind(kind, &n)) {
            case ZD_LOG_LATCH_WRITE: ++written; break;
            case ZD_LOG_LATCH_COUNT:
                ++counts;
                counted += n;
                break;
            case ZD_LOG_LATCH_DROP: break;
            }
        }
    }
    EXPECT_EQ(written, 3 * ZD_LOG_LATCH_FIRST);
    // One count line per kind and full period after the first lines, each
    // for all the lines of its period.
    EXPECT_EQ(counts, 3 * 5);
    EXPECT_EQ(counted, 3ull * 5 * 10000);
}
