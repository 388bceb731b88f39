// The log bridge: lines of the protocol and search libraries enter the
// station's log by level, one record per line, without category or tag.
#include <gtest/gtest.h>

#include "KNetSdkImpl.h"
#include "log_capture.h"
#include "plain_log_capture.h"

namespace {

// A release earlier in the same process closes the bridge until the next init.
class NetSdkLogBridge : public ::testing::Test
{
protected:
    void SetUp() override { KNetSdkImpl::openLibraryLogs(); }
};

struct Row {
    int level;
    const char *text;
    QStringList written;
};

TEST_F(NetSdkLogBridge, LevelsAndLines)
{
    const Row rows[] = {
        {0, "[VUKC] assert\n", {"Fatal: [VUKC] assert"}},
        {1, "abc\n\n", {"Error: abc"}},
        {2, "warn\r\n", {"Warning: warn"}},
        {3, "info\n", {}},
        {4, "debug\n", {}},
        {5, "verbose\n", {}},
        {200, "out of range\n", {}},
        {1, nullptr, {"Error: "}},
        {1, "", {"Error: "}},
        {1, "\n\n", {"Error: "}},
        {2, "first\nsecond\n", {"Warning: first", "Warning: second"}},
        {1, "a\n\nb\r\nc", {"Error: a", "Error: b", "Error: c"}},
        {2, "Kamera \xc3\xbc \xe6\x91\x84", {QString::fromUtf8("Warning: Kamera \xc3\xbc \xe6\x91\x84")}},
    };
    PlainLogCapture plain;
    LogCapture kevrin;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text ? row.text : "(null)");
        KNetSdkImpl::vuk_log_callback(uint8_t(row.level), row.text);
        EXPECT_EQ(plain.take(), row.written);
    }
    // No category: nothing reached the library's own category.
    EXPECT_TRUE(kevrin.lines().isEmpty());
}

// A Fatal line from a library is a line like any other: the process goes on.
TEST_F(NetSdkLogBridge, FatalNeverAborts)
{
    PlainLogCapture plain;
    for (int i = 0; i < 3; ++i)
        KNetSdkImpl::vuk_log_callback(0, "assertion in the library\n");
    EXPECT_EQ(plain.take().size(), 3);
}

} // namespace
