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
