/*
 * Checks what the logger delivers: the shape of a line, the level threshold, the cut of long lines
 * and the fallback to standard error. The callback appends to one global list, which the fixture
 * empties before each test; the fixture also resets callback and level afterwards, as these
 * settings outlive a test. Lines carry the current time and a source line number, so they are
 * compared by shape instead of as fixed text.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "utl_log.h"
#include "vuk_crypto.h"

namespace {

struct Line {
    uint8_t level;
    std::string text;
};
// Global because the log callback is a plain function pointer with no argument for user data.
std::vector<Line> g_lines;

// Checks "<head>[yyyy-mm-dd hh:mm:ss] (TestBody:<line>) <tail>\n".
bool lineMatches(const std::string &line, const std::string &head, const std::string &tail)
{
    // A 0 stands for any digit and the other characters for themselves. TestBody is the function
    // in which googletest places the body of a test, so it is what __func__ gives there.
    const std::string shape = "[0000-00-00 00:00:00] (TestBody:";
    // The length test keeps line[pos++] in the loop below within the text.
    if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + shape.size())
        return false;
    size_t pos = head.size();
    for (char want : shape) {
        const char c = line[pos++];
        if (want == '0' ? !std::isdigit(static_cast<unsigned char>(c)) : c != want)
            return false;
    }
    // pos now stands just after the colon; close == pos would mean an empty line number.
    const size_t close = line.find(") ", pos);
    if (close == std::string::npos || close == pos)
        return false;
    for (size_t i = pos; i < close; ++i)
        if (!std::isdigit(static_cast<unsigned char>(line[i])))
            return false;
    // Comparing to the end of the line also rejects text after the line feed.
    return line.compare(close + 2, std::string::npos, tail + "\n") == 0;
}

void capture(uint8_t level, const char *text)
{
    g_lines.push_back({level, text});
}

class Log : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        utl_log_set_callback(capture);
        utl_log_set_level(VUK_LOG_LEVEL_VERBOSE);
    }
    void TearDown() override
    {
        utl_log_set_callback(nullptr);
        utl_log_set_level(VUK_LOG_LEVEL_VERBOSE);
    }
};

} // namespace

TEST_F(Log, LineFormatThroughCallback)
{
    UTL_LOGI("Client", "session %s connected %d", "s1", 7);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].level, VUK_LOG_LEVEL_INFO);
    EXPECT_TRUE(lineMatches(g_lines[0].text, "[Client] ", "session s1 connected 7")) << g_lines[0].text;
}

TEST_F(Log, ThresholdAndLevelCeiling)
{
    EXPECT_EQ(utl_log_set_level(3), 3);
    UTL_LOGD("VUKC", "dropped");
    UTL_LOGI("VUKC", "kept");
    EXPECT_EQ(utl_log_set_level(200), VUK_LOG_LEVEL_VERBOSE);
    // Level 9 lies above the ceiling and is reported as verbose, so after the next threshold
    // change it is dropped like a verbose line.
    utl_log_output(9, "VUKC", __FILE__, __func__, __LINE__, "too high");
    ASSERT_EQ(g_lines.size(), 2u);
    EXPECT_NE(g_lines[0].text.find("kept"), std::string::npos);
    EXPECT_EQ(g_lines[1].level, VUK_LOG_LEVEL_VERBOSE);
    utl_log_set_level(VUK_LOG_LEVEL_ERROR);
    utl_log_output(9, "VUKC", __FILE__, __func__, __LINE__, "verbose dropped");
    EXPECT_EQ(g_lines.size(), 2u);
}

TEST_F(Log, LongLineIsCutAndEndsWithLineFeed)
{
    const std::string big(3000, 'x');
    UTL_LOGE("VUKC", "%s", big.c_str());
    ASSERT_EQ(g_lines.size(), 1u);
    // One place of the limit goes to the NUL, and the line feed takes the last character, so the
    // message is shortened and not the line end.
    EXPECT_EQ(g_lines[0].text.size(), size_t(UTL_LOG_LINE_MAX - 1));
    EXPECT_EQ(g_lines[0].text.back(), '\n');
}

TEST_F(Log, WithoutCallbackLevelNameLeadsOnStandardError)
{
    // With a callback the level travels as its own argument; without one its name has to lead the
    // text.
    utl_log_set_callback(nullptr);
    testing::internal::CaptureStderr();
    UTL_LOGW("Thread", "no sink %d", 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(lineMatches(err, "[WARN] [Thread] ", "no sink 3")) << err;
    EXPECT_TRUE(g_lines.empty());
}

TEST(LogConsole, CprintfAndHexDump)
{
    testing::internal::CaptureStdout();
    utl_log_cprintf(VUK_LOG_LEVEL_ERROR, "ctx is null");
    utl_log_cprintf(42, "loud");
    const uint8_t bytes[] = {0x00, 0xab, 0x10};
    // The last argument picks the form: 1 gives 0x00,0xab,0x10, with commas and 0 gives bare
    // digits.
    vuk_dump_hex(bytes, 3, 1);
    vuk_dump_hex(bytes, 3, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[ERROR] ctx is null\n[VERBOSE] loud\n0x00,0xab,0x10,\n00ab10\n");
}
