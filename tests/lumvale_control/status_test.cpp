// Answer codes, close statuses and session ids.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "ss_control_status.h"

namespace {

// Rows hold hascode, code and the expected flag. Codes without a flag of their own, positive ones
// included, give 4. Without a code the result is 5, whatever the code argument says.
TEST(ControlStatus, AnswerCodeGivesItsFlag)
{
    struct {
        int hascode, code, flag;
    } cases[] = {
        {1, 0, 0}, {1, -1, 5}, {1, -2, 6}, {1, -3, 8}, {1, -4, 7}, {1, -5, 10},
        {1, 12, 4}, {1, -6, 4}, {1, 1, 4}, {1, 2147483647, 4}, {0, 0, 5}, {0, -4, 5},
    };
    for (auto &c : cases)
        EXPECT_EQ(ss_ctrl_code_to_errflag(c.hascode, c.code), c.flag) << c.hascode << " " << c.code;
}

// Flags 2 to 7 map to the same number, 10 maps to 8, and the remaining flags tried here fall back
// to 5.
TEST(ControlStatus, FlagGivesTheOwnersCloseStatus)
{
    struct {
        int flag, status;
    } cases[] = {{2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 5}, {9, 5}, {10, 8}, {1, 5}, {200, 5}};
    for (auto &c : cases)
        EXPECT_EQ(ss_ctrl_errflag_to_status(c.flag), c.status) << c.flag;
}

TEST(ControlStatus, AnsweredCodesEndWithTheirStatus)
{
    // -4 gives 7, -5 gives 8, -3 gives 5, 12 gives 4, a missing code 5.
    EXPECT_EQ(ss_ctrl_errflag_to_status(ss_ctrl_code_to_errflag(1, -4)), 7);
    // -5 first becomes flag 10 and then status 8; in the next line -3 becomes flag 8, which ends
    // as status 5.
    EXPECT_EQ(ss_ctrl_errflag_to_status(ss_ctrl_code_to_errflag(1, -5)), 8);
    EXPECT_EQ(ss_ctrl_errflag_to_status(ss_ctrl_code_to_errflag(1, -3)), 5);
    EXPECT_EQ(ss_ctrl_errflag_to_status(ss_ctrl_code_to_errflag(1, 12)), 4);
    EXPECT_EQ(ss_ctrl_errflag_to_status(ss_ctrl_code_to_errflag(0, 0)), 5);
}

TEST(ControlSessionId, CounterWrapsFrom65535To4096)
{
    // The counter runs through its whole range, so within 61441 ids it passes
    // 65535 once, whatever ids earlier tests took.
    uint32_t prev = ss_ctrl_make_sessionid(2);
    bool wrapped = false;
    // 4096 to 65535 are 61440 values, so this many steps cover the wrap from any starting point.
    for (int i = 0; i < 61441; ++i) {
        uint32_t id = ss_ctrl_make_sessionid(2);
        ASSERT_GE(id, 0x21000u);
        ASSERT_LE(id, 0x2FFFFu);
        // For example 0x2FFFF must be followed by 0x21000: the low half restarts at 4096 and the
        // version bits stay as they were.
        if ((prev & 0xFFFF) == 65535) {
            ASSERT_EQ(id & 0xFFFF, 4096u);
            wrapped = true;
        } else {
            ASSERT_EQ(id & 0xFFFF, (prev & 0xFFFF) + 1);
        }
        prev = id;
    }
    EXPECT_TRUE(wrapped);
}

TEST(ControlSessionId, VersionSitsInBits16To23)
{
    EXPECT_EQ(ss_ctrl_make_sessionid(1) & 0xFF0000u, 0x10000u);
    EXPECT_EQ(ss_ctrl_make_sessionid(2) & 0xFF0000u, 0x20000u);
    // Only the low eight bits of the version land in bits 16 to 23, so 0x101 looks like version 1
    // there.
    EXPECT_EQ(ss_ctrl_make_sessionid(0x101) & 0xFF0000u, 0x010000u);
    EXPECT_EQ(ss_ctrl_make_sessionid(0) & 0xFF0000u, 0u);
}

TEST(ControlSessionId, ConcurrentCallersGetDistinctIds)
{
    // Sized before the threads start, so the references they hold stay valid, and each thread
    // fills a vector of its own without a lock.
    std::vector<std::vector<uint32_t>> got(4);
    std::vector<std::thread> ts;
    for (auto &g : got)
        ts.emplace_back([&g] {
            for (int i = 0; i < 2000; ++i)
                g.push_back(ss_ctrl_make_sessionid(1));
        });
    for (auto &t : ts)
        t.join();
    std::set<uint32_t> all;
    for (auto &g : got)
        all.insert(g.begin(), g.end());
    // 4 * 2000 ids are fewer than the counter's 61440 values, so even a wrap in between cannot
    // cause a repeat.
    EXPECT_EQ(all.size(), 8000u);
}

} // namespace
