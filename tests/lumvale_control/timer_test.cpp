// Heartbeat and time-out decisions of the timer pass, driven by a fake clock
// stepping in 100 ms passes.
#include <gtest/gtest.h>

#include <vector>

#include "ss_control_status.h"
#include "ss_control_timer.h"

namespace {

struct Timeline {
    std::vector<uint64_t> heartbeats; // ticks at which a heartbeat went out
    uint64_t endedAt = 0;
    int errflag = 0;
};

// Passes every 100 ms from start until the connection ends or limit; the
// peer's messages arrive at the ticks in `recv`.
Timeline simulate(ss_ctrl_clock c, uint64_t start, uint64_t limit, const std::vector<uint64_t> &recv = {})
{
    Timeline r;
    size_t next = 0;
    for (uint64_t now = start; now <= limit; now += 100) {
        while (next < recv.size() && recv[next] <= now)
            c.lastrecvhandshaketime = recv[next++];
        ss_ctrl_pass_result p = ss_ctrl_pass(&c, now);
        if (p.sendhandshake) {
            r.heartbeats.push_back(now);
            c.lastsendhandshaketime = now;
        }
        if (p.errflag) {
            r.errflag = p.errflag;
            r.endedAt = now;
            break;
        }
    }
    return r;
}

ss_ctrl_clock loggedIn(uint64_t at, int interval, int counts)
{
    ss_ctrl_clock c{1, at, at, at, 10, interval, counts};
    return c;
}

TEST(ControlTimer, SilentLoggedInConnectionEndsAfterIntervalTimesCount)
{
    const uint64_t t0 = 1000000;
    Timeline r = simulate(loggedIn(t0, 5, 3), t0, t0 + 60000);
    EXPECT_EQ(r.errflag, SS_ERRFLAG_LOST);
    EXPECT_EQ(r.endedAt, t0 + 15000);
    EXPECT_EQ(ss_ctrl_errflag_to_status(r.errflag), 5);
    // Heartbeats went out every 5 s until then.
    EXPECT_EQ(r.heartbeats, (std::vector<uint64_t>{t0 + 5000, t0 + 10000, t0 + 15000}));
}

TEST(ControlTimer, AnyReceivedMessageKeepsTheConnection)
{
    const uint64_t t0 = 50000;
    std::vector<uint64_t> recv;
    for (uint64_t t = t0 + 4000; t < t0 + 40000; t += 4000)
        recv.push_back(t);
    Timeline r = simulate(loggedIn(t0, 2, 3), t0, t0 + 60000, recv);
    // Silence starts after the last message at t0 + 36000.
    EXPECT_EQ(r.endedAt, t0 + 36000 + 6000);
    EXPECT_EQ(r.heartbeats.front(), t0 + 2000);
    EXPECT_EQ(r.heartbeats.size(), 21u);
}

TEST(ControlTimer, ZeroHeartbeatValuesRunWithTheDefaults)
{
    const uint64_t t0 = 7000;
    Timeline r = simulate(loggedIn(t0, 0, 0), t0, t0 + 60000);
    EXPECT_EQ(r.endedAt, t0 + 15000);
    EXPECT_EQ(r.heartbeats.front(), t0 + 5000);
    Timeline n = simulate(loggedIn(t0, -3, -1), t0, t0 + 60000);
    EXPECT_EQ(n.endedAt, t0 + 15000);
}

TEST(ControlTimer, LoginThatNeverAnswersEndsAfterTheConnectTimeout)
{
    const uint64_t t0 = 1000;
    ss_ctrl_clock c{0, t0, t0, 0, 3, 5, 3};
    Timeline r = simulate(c, t0, t0 + 60000);
    EXPECT_EQ(r.errflag, SS_ERRFLAG_LOGIN_TIMEOUT);
    EXPECT_EQ(r.endedAt, t0 + 3000);
    EXPECT_TRUE(r.heartbeats.empty());
    EXPECT_EQ(ss_ctrl_errflag_to_status(r.errflag), 2);

    // Without a login limit the silence still ends it.
    c.connect_timeoutsec = 0;
    Timeline s = simulate(c, t0, t0 + 60000);
    EXPECT_EQ(s.errflag, SS_ERRFLAG_LOST);
    EXPECT_EQ(s.endedAt, t0 + 15000);
}

TEST(ControlTimer, LoggedInConnectionHasNoLoginLimit)
{
    const uint64_t t0 = 1000;
    ss_ctrl_clock c = loggedIn(t0, 5, 3);
    c.connect_timeoutsec = 1;
    Timeline r = simulate(c, t0, t0 + 60000);
    EXPECT_EQ(r.errflag, SS_ERRFLAG_LOST);
}

TEST(ControlTimer, TimesNotedAfterNowAreNotAges)
{
    // Another thread noted a message just after this pass read the clock.
    ss_ctrl_clock c = loggedIn(100000, 5, 3);
    c.lastrecvhandshaketime = 100050;
    c.lastsendhandshaketime = 100050;
    ss_ctrl_pass_result p = ss_ctrl_pass(&c, 100000);
    EXPECT_EQ(p.errflag, 0);
    EXPECT_EQ(p.sendhandshake, 0);
}

TEST(ControlTimer, LargeLimitsDoNotOverflow)
{
    ss_ctrl_clock c = loggedIn(0, 2147483647, 2147483647);
    c.connect_timeoutsec = 2147483647;
    // 4e12 ms are past one interval but far from interval x count.
    ss_ctrl_pass_result p = ss_ctrl_pass(&c, 4000000000000ull);
    EXPECT_EQ(p.errflag, 0);
    EXPECT_EQ(p.sendhandshake, 1);
    c.loggedin = 0;
    EXPECT_EQ(ss_ctrl_pass(&c, 2147483647000ull - 1).errflag, 0);
    EXPECT_EQ(ss_ctrl_pass(&c, 2147483647000ull).errflag, SS_ERRFLAG_LOGIN_TIMEOUT);
    EXPECT_EQ(ss_ctrl_pass(nullptr, 1).errflag, 0);
}

} // namespace
