// Which pool a connection attempt runs on: by what is known of the camera and
// of its address, one row per history.
#include "IPCConnectLanes.h"

#include <gtest/gtest.h>

namespace {

using Lane = IPCConnectLanes::Lane;

struct Step
{
    const char *serial;
    const char *address;
    bool sniffer;
    uint64_t at;            // ms
    Lane lane;              // expected
    KChannelStatus outcome; // reported when admitted
};

struct LaneCase
{
    const char *name;
    std::vector<Step> steps;
};

void PrintTo(const LaneCase &c, std::ostream *os)
{
    *os << c.name;
}

class LanesTest : public ::testing::TestWithParam<LaneCase>
{
};

TEST_P(LanesTest, AttemptsGoWhereTheirHistorySays)
{
    IPCConnectLanes lanes;
    int i = 0;
    for (const Step &s : GetParam().steps) {
        const IPCConnectLanes::Attempt a = lanes.admit(s.serial, s.address, s.sniffer, s.at);
        EXPECT_EQ(a.lane, s.lane) << "step " << i;
        if (a.lane != IPCConnectLanes::Refused)
            lanes.finished(a, s.serial, s.address, s.outcome, s.at + 3000);
        ++i;
    }
}

const IPCConnectLanes::Lane Main = IPCConnectLanes::Main, Probe = IPCConnectLanes::Probe,
                            Refused = IPCConnectLanes::Refused;

INSTANTIATE_TEST_SUITE_P(
    Histories, LanesTest,
    ::testing::Values(
        LaneCase{"NewBroadcastAnswerIsProbed", {{"A", "10.0.0.1", false, 0, Probe, KCS_CONNECTED}}},
        LaneCase{"NewSnifferAnswerUsesTheMainPool", {{"A", "10.0.0.1", true, 0, Main, KCS_CONNECTED}}},
        LaneCase{"LoggedInBeforeUsesTheMainPoolAtAnyAddress",
                 {{"A", "10.0.0.1", false, 0, Probe, KCS_CONNECTED}, {"A", "10.0.0.9", false, 10, Main, KCS_CONNECTED}}},
        // Silent: 5 s, then 10 s, then 20 s before the next attempt.
        LaneCase{"SilentAddressBacksOffDoubling",
                 {{"S", "10.0.0.2", true, 0, Main, KCS_CONNECT_TIMEOUT},
                  {"S", "10.0.0.2", true, 7999, Refused, KCS_UNCONNECTED},
                  {"S", "10.0.0.2", true, 8000, Probe, KCS_CONNECT_TIMEOUT},
                  {"S", "10.0.0.2", true, 20999, Refused, KCS_UNCONNECTED},
                  {"S2", "10.0.0.2", false, 21000, Probe, KCS_CONNECT_TIMEOUT},
                  {"S", "10.0.0.2", true, 43999, Refused, KCS_UNCONNECTED},
                  {"S", "10.0.0.2", true, 44000, Probe, KCS_CONNECT_TIMEOUT}}},
        LaneCase{"ARefusalIsAnAnswer",
                 {{"R", "10.0.0.3", false, 0, Probe, KCS_AUTH_FAILED}, {"R2", "10.0.0.3", false, 10, Main, KCS_CONNECTED}}},
        LaneCase{"ALoginEndsTheSilence",
                 {{"L", "10.0.0.4", false, 0, Probe, KCS_CONNECT_TIMEOUT},
                  {"L", "10.0.0.4", false, 8000, Probe, KCS_CONNECTED},
                  {"M", "10.0.0.4", false, 11001, Main, KCS_CONNECTED}}},
        LaneCase{"AKnownCameraIsNeverHeldBackByItsAddress",
                 {{"K", "10.0.0.5", false, 0, Probe, KCS_CONNECTED},
                  {"X", "10.0.0.6", false, 10, Probe, KCS_CONNECT_TIMEOUT},
                  {"K", "10.0.0.6", false, 3100, Main, KCS_CONNECTED}}}),
    [](const ::testing::TestParamInfo<LaneCase> &i) { return std::string(i.param.name); });

// Sniffer answers at new addresses take at most their share of the main pool;
// the rest go to the probe pool, and a finished attempt gives its place back.
TEST(Lanes, NewSnifferAnswersTakeAtMostTheirShareOfTheMainPool)
{
    IPCConnectLanes lanes;
    std::vector<IPCConnectLanes::Attempt> running;
    for (int i = 0; i < IPCConnectLanes::SnifferShare + 3; ++i) {
        const QString n = QString::number(i);
        running.push_back(lanes.admit("F" + n, "10.1.0." + n, true, 0));
        EXPECT_EQ(running.back().lane, i < IPCConnectLanes::SnifferShare ? Main : Probe) << i;
    }
    lanes.finished(running.front(), "F0", "10.1.0.0", KCS_CONNECT_TIMEOUT, 3000);
    EXPECT_EQ(lanes.admit("G", "10.2.0.1", true, 3000).lane, Main);
    EXPECT_EQ(lanes.admit("H", "10.2.0.2", true, 3000).lane, Probe);
    // A known camera is first in the main pool's queue.
    lanes.finished(lanes.admit("K", "10.3.0.1", false, 0), "K", "10.3.0.1", KCS_CONNECTED, 10);
    const IPCConnectLanes::Attempt k = lanes.admit("K", "10.3.0.1", true, 20);
    EXPECT_EQ(k.lane, Main);
    EXPECT_EQ(k.priority, int(IPCConnectLanes::KnownPriority));
    EXPECT_GT(k.priority, lanes.admit("Z", "10.3.0.1", true, 20).priority);
}

// Attempts queued for many cameras announced at one address where nothing
// answers: as their threads take them up, one runs at a time, also once the
// back-off is over; another address, a camera logged in before and an
// address that answered are not held up by it.
TEST(Lanes, OneAttemptAtATimeRunsAtAnAddressThatNeverAnswered)
{
    IPCConnectLanes lanes;
    auto admitted = [&](const char *serial, const char *address, uint64_t at) {
        return lanes.admit(serial, address, false, at);
    };
    IPCConnectLanes::Attempt a = admitted("A", "10.0.0.1", 0), b = admitted("B", "10.0.0.1", 0),
                             c = admitted("C", "10.0.0.2", 0);
    EXPECT_TRUE(lanes.start(a, "A", "10.0.0.1", 0));
    EXPECT_FALSE(lanes.start(b, "B", "10.0.0.1", 1));
    lanes.finished(b, "B", "10.0.0.1", KCS_UNCONNECTED, 1);
    EXPECT_TRUE(lanes.start(c, "C", "10.0.0.2", 1));
    // A camera logged in before, now announced at the probed address.
    lanes.finished(lanes.admit("K", "10.9.0.1", false, 0), "K", "10.9.0.1", KCS_CONNECTED, 1);
    IPCConnectLanes::Attempt k = admitted("K", "10.0.0.1", 2);
    EXPECT_TRUE(lanes.start(k, "K", "10.0.0.1", 2));
    lanes.finished(k, "K", "10.0.0.1", KCS_UNCONNECTED, 3);

    lanes.finished(a, "A", "10.0.0.1", KCS_CONNECT_TIMEOUT, 3000);
    // Backing off: none runs; then one at a time again.
    IPCConnectLanes::Attempt d = admitted("D", "10.0.0.1", 0), e = admitted("E", "10.0.0.1", 0),
                             f = admitted("F", "10.0.0.1", 0);
    EXPECT_FALSE(lanes.start(d, "D", "10.0.0.1", 3001));
    lanes.finished(d, "D", "10.0.0.1", KCS_UNCONNECTED, 3001);
    EXPECT_TRUE(lanes.start(e, "E", "10.0.0.1", 8000));
    EXPECT_FALSE(lanes.start(f, "F", "10.0.0.1", 8001));
    lanes.finished(f, "F", "10.0.0.1", KCS_UNCONNECTED, 8001);
    // It answered (a refusal is an answer): attempts there run side by side.
    lanes.finished(e, "E", "10.0.0.1", KCS_AUTH_FAILED, 9000);
    IPCConnectLanes::Attempt g = admitted("G", "10.0.0.1", 9001), h = admitted("H", "10.0.0.1", 9001);
    EXPECT_TRUE(lanes.start(g, "G", "10.0.0.1", 9001));
    EXPECT_TRUE(lanes.start(h, "H", "10.0.0.1", 9001));
}

} // namespace
