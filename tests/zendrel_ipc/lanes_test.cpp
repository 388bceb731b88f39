// Which pool a connection attempt runs on: by what is known of the camera and
// of its address, one row per history.
#include "IPCConnectLanes.h"
#include "IPCLoginMemory.h"

#include <gtest/gtest.h>

namespace {

using Lane = IPCConnectLanes::Lane;
using Pass = IPCConnectLanes::Pass;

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
    IPCLoginMemory logins;
    IPCConnectLanes lanes(logins);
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
        // A refusal is an answer, and paces the address as a time-out there does.
        LaneCase{"ARefusalIsAnAnswer",
                 {{"R", "10.0.0.3", false, 0, Probe, KCS_AUTH_FAILED},
                  {"R2", "10.0.0.3", false, 12999, Refused, KCS_UNCONNECTED},
                  {"R2", "10.0.0.3", false, 13000, Main, KCS_CONNECTED}}},
        LaneCase{"ALoginEndsTheSilence",
                 {{"L", "10.0.0.4", false, 0, Probe, KCS_CONNECT_TIMEOUT},
                  {"L", "10.0.0.4", false, 8000, Probe, KCS_CONNECTED},
                  {"M", "10.0.0.4", false, 11001, Main, KCS_CONNECTED}}},
        // Where a camera answered, a login that loses its handshake paces the
        // address as a time-out there does; where none answered, it does not.
        LaneCase{"AHandshakeLostWhereACameraAnsweredPaces",
                 {{"C", "10.0.0.10", false, 0, Probe, KCS_CONNECTED},
                  {"M", "10.0.0.10", false, 10, Main, KCS_ABNORMAL_DISCONNECT},
                  {"M2", "10.0.0.10", false, 13009, Refused, KCS_UNCONNECTED},
                  {"M2", "10.0.0.10", false, 13010, Main, KCS_ABNORMAL_DISCONNECT},
                  {"X", "10.0.0.11", false, 0, Probe, KCS_ABNORMAL_DISCONNECT},
                  {"Y", "10.0.0.11", false, 10, Probe, KCS_ABNORMAL_DISCONNECT}}},
        LaneCase{"AKnownCameraIsNeverHeldBackByItsAddress",
                 {{"K", "10.0.0.5", false, 0, Probe, KCS_CONNECTED},
                  {"X", "10.0.0.6", false, 10, Probe, KCS_CONNECT_TIMEOUT},
                  {"K", "10.0.0.6", false, 3100, Main, KCS_CONNECTED}}}),
    [](const ::testing::TestParamInfo<LaneCase> &i) { return std::string(i.param.name); });

// Sniffer answers at new addresses take at most their share of the main pool;
// the rest go to the probe pool, and a finished attempt gives its place back.
TEST(Lanes, NewSnifferAnswersTakeAtMostTheirShareOfTheMainPool)
{
    IPCLoginMemory logins;
    IPCConnectLanes lanes(logins);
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

// Many cameras not logged in before announced at one address, where nothing
// answered or where a camera did: one attempt is admitted there at a time,
// from its admission to its end, and another is left to its camera's next
// try; also once a back-off is over. Another address and a camera logged in
// before are not held up by it.
TEST(Lanes, OneAttemptAtATimeAtAnAddressForCamerasNotLoggedInBefore)
{
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "answered" : "never answered");
        IPCLoginMemory logins;
        IPCConnectLanes lanes(logins);
        const QString at = QStringLiteral("10.0.0.1");
        if (answered)
            lanes.finished(lanes.admit("H", at, false, 0), "H", at, KCS_CONNECTED, 1);
        lanes.finished(lanes.admit("K", "10.9.0.1", false, 0), "K", "10.9.0.1", KCS_CONNECTED, 1);

        const IPCConnectLanes::Attempt a = lanes.admit("A", at, false, 2);
        EXPECT_EQ(a.lane, answered ? Main : Probe);
        EXPECT_EQ(lanes.admit("B", at, true, 2).lane, Refused);
        EXPECT_NE(lanes.admit("C", "10.0.0.2", false, 2).lane, Refused);
        for (const char *known : {"K", "H"}) {
            if (logins.known(known)) {
                const IPCConnectLanes::Attempt k = lanes.admit(known, at, false, 2);
                EXPECT_EQ(k.lane, Main) << known;
                EXPECT_TRUE(lanes.start(k, known, at, 2)) << known;
                lanes.finished(k, known, at, KCS_UNCONNECTED, 3);
            }
        }
        EXPECT_TRUE(lanes.start(a, "A", at, 3));
        EXPECT_EQ(lanes.admit("B", at, false, 4).lane, Refused);
        // A refusal says a camera is there, and paces the address.
        lanes.finished(a, "A", at, KCS_AUTH_FAILED, 3000);
        const uint64_t paced = 3000 + IPCConnectLanes::PaceMs;
        EXPECT_EQ(lanes.admit("B", at, false, paced - 1).lane, Refused);
        const IPCConnectLanes::Attempt b = lanes.admit("B", at, false, paced);
        EXPECT_EQ(b.lane, Main);
        EXPECT_EQ(lanes.admit("D", at, false, paced).lane, Refused);
        lanes.finished(b, "B", at, KCS_UNCONNECTED, paced + 1); // not made: says nothing
        EXPECT_EQ(lanes.admit("D", at, false, paced + 2).lane, Main);
    }
}

// Backing off, an address that never answered admits none; once the wait
// is over, one at a time again. An attempt queued before its address fell
// silent is not made.
TEST(Lanes, ASilentAddressAdmitsNoneWhileItBacksOff)
{
    IPCLoginMemory logins;
    IPCConnectLanes lanes(logins);
    const QString at = QStringLiteral("10.0.0.1");
    lanes.finished(lanes.admit("A", at, false, 0), "A", at, KCS_CONNECT_TIMEOUT, 3000);
    EXPECT_EQ(lanes.admit("D", at, false, 3001).lane, Refused);
    const IPCConnectLanes::Attempt e = lanes.admit("E", at, false, 8000);
    EXPECT_EQ(e.lane, Probe);
    EXPECT_EQ(lanes.admit("F", at, false, 8001).lane, Refused);
    // A camera logged in before times out there meanwhile.
    lanes.finished(lanes.admit("K", "10.9.0.1", false, 0), "K", "10.9.0.1", KCS_CONNECTED, 1);
    const IPCConnectLanes::Attempt k = lanes.admit("K", at, false, 8002);
    EXPECT_EQ(k.lane, Main);
    EXPECT_TRUE(lanes.start(k, "K", at, 8002));
    lanes.finished(k, "K", at, KCS_CONNECT_TIMEOUT, 11001);
    EXPECT_FALSE(lanes.start(e, "E", at, 11002));
}

// A host that answers for many serial numbers at its address at once: a
// login there to one of them is not remembered, and the next attempt for a
// serial not logged in before waits PaceMs, as after one that timed out or
// was refused there. A camera logged in before is never held back, nor is
// another address.
TEST(Lanes, ManySerialNumbersPresentAtOnceArePaced)
{
    uint64_t now = 100000;
    IPCLoginMemory logins([&now] { return now; });
    IPCConnectLanes lanes(logins);
    const QString host = QStringLiteral("10.0.0.7");
    lanes.finished(lanes.admit("FIRST", host, true, now), "FIRST", host, KCS_CONNECTED, now);
    ASSERT_TRUE(logins.known("FIRST"));
    const struct
    {
        const char *serial;
        KChannelStatus outcome;
    } madeUp[] = {{"MADE-0", KCS_CONNECTED}, {"MADE-1", KCS_CONNECT_TIMEOUT}, {"MADE-2", KCS_AUTH_FAILED},
                  {"MADE-3", KCS_CONN_LIMIT}};
    for (const auto &m : madeUp) {
        for (int i = 0; i < IPCLoginMemory::PerAddress; ++i)
            logins.answered(QStringLiteral("%1-%2").arg(QLatin1String(m.serial)).arg(i), host, now);
        const IPCConnectLanes::Attempt a = lanes.admit(m.serial, host, true, now);
        ASSERT_EQ(a.lane, Main) << m.serial;
        lanes.finished(a, m.serial, host, m.outcome, now + 100);
        EXPECT_FALSE(logins.known(m.serial)) << m.serial;
        EXPECT_EQ(lanes.admit("NEXT", host, true, now + 100 + IPCConnectLanes::PaceMs - 1).lane, Refused) << m.serial;
        const IPCConnectLanes::Attempt first = lanes.admit("FIRST", host, true, now + 101);
        EXPECT_EQ(first.lane, Main);
        EXPECT_EQ(first.priority, int(IPCConnectLanes::KnownPriority));
        lanes.finished(first, "FIRST", host, KCS_CONNECTED, now + 102);
        const IPCConnectLanes::Attempt elsewhere = lanes.admit("ELSEWHERE", "10.0.0.8", true, now + 101);
        EXPECT_NE(elsewhere.lane, Refused);
        lanes.finished(elsewhere, "ELSEWHERE", "10.0.0.8", KCS_UNCONNECTED, now + 101);
        now += 100 + IPCConnectLanes::PaceMs;
    }
}

// An address with an attempt under way, A's, for a camera not logged in
// before: the others there are held back.
class HeldAtAnAddress : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(a.lane, Probe); }

    IPCLoginMemory logins;
    IPCConnectLanes lanes{logins};
    const QString at = QStringLiteral("10.0.0.1");
    uint64_t wait = 1;
    const IPCConnectLanes::Attempt a = lanes.admit("A", at, false, 0);
};

// An attempt held back by the address's one attempt is taken as soon as that
// ends; one held back by the pace once the pace allows; the last one held
// is the one taken. The operator's new login values are not paced.
TEST_F(HeldAtAnAddress, AHeldAttemptIsTakenWhenTheAddressAllows)
{
    const IPCConnectLanes::Attempt b = lanes.admit("B", at, false, 1);
    EXPECT_EQ(b.lane, Refused);
    EXPECT_TRUE(b.held);
    EXPECT_TRUE(b.firstHeld);
    EXPECT_EQ(b.wakeInMs, 0u);
    EXPECT_FALSE(lanes.admit("C", at, false, 2).firstHeld);
    EXPECT_TRUE(lanes.holding(at));
    EXPECT_EQ(lanes.takeHeld(at, 3, &wait).serial, QString()); // A still runs
    EXPECT_EQ(wait, 0u);
    lanes.finished(a, "A", at, KCS_AUTH_FAILED, 3000);
    // Refused: paced; C waits for the pace.
    EXPECT_EQ(lanes.takeHeld(at, 3001, &wait).serial, QString());
    EXPECT_EQ(wait, uint64_t(IPCConnectLanes::PaceMs) - 1);
    const IPCConnectLanes::Attempt d = lanes.admit("D", at, false, 4000);
    EXPECT_EQ(d.lane, Refused);
    EXPECT_EQ(d.wakeInMs, uint64_t(IPCConnectLanes::PaceMs) - 1000);
    const IPCConnectLanes::Held held = lanes.takeHeld(at, 3000 + IPCConnectLanes::PaceMs, &wait);
    EXPECT_EQ(held.serial, QStringLiteral("D"));
    EXPECT_EQ(held.pass, Pass::None);
    EXPECT_FALSE(lanes.holding(at));
    EXPECT_EQ(lanes.takeHeld(at, 3000 + IPCConnectLanes::PaceMs, &wait).serial, QString());
    EXPECT_EQ(wait, 0u);

    // Refused again: the operator's new values are tried at once.
    const uint64_t t = 3000 + IPCConnectLanes::PaceMs;
    const IPCConnectLanes::Attempt e = lanes.admit("E", at, false, t);
    ASSERT_EQ(e.lane, Main);
    lanes.finished(e, "E", at, KCS_AUTH_FAILED, t + 10);
    EXPECT_EQ(lanes.admit("E", at, false, t + 20).lane, Refused);
    EXPECT_EQ(lanes.admit("E", at, false, t + 20, Pass::NewLogin).lane, Main);
}

// New login values held back by the address's attempt under way keep their
// right: taken first as soon as that attempt ends, past its pace, whatever
// other cameras' attempts are held there meanwhile; the camera's own connect
// timer does not take the mark away. The pace still holds the others.
TEST_F(HeldAtAnAddress, NewLoginValuesHeldBackAreTakenFirstAndPastThePace)
{
    const IPCConnectLanes::Attempt n = lanes.admit("N", at, false, 1, Pass::NewLogin);
    EXPECT_EQ(n.lane, Refused);
    EXPECT_TRUE(n.held);
    EXPECT_TRUE(n.firstHeld);
    for (const char *other : {"B", "N", "C"})
        EXPECT_EQ(lanes.admit(other, at, false, 2).lane, Refused) << other;
    EXPECT_EQ(lanes.takeHeld(at, 3, &wait).serial, QString()); // A still runs
    lanes.finished(a, "A", at, KCS_AUTH_FAILED, 1000);

    const IPCConnectLanes::Held first = lanes.takeHeld(at, 1001, &wait);
    EXPECT_EQ(first.serial, QStringLiteral("N"));
    EXPECT_EQ(first.pass, Pass::NewLogin);
    EXPECT_EQ(wait, 0u);
    const IPCConnectLanes::Attempt made = lanes.admit("N", at, false, 1001, Pass::NewLogin);
    ASSERT_EQ(made.lane, Main);
    lanes.finished(made, "N", at, KCS_CONNECTED, 1002);
    // The last of the others held waits for the pace, which still stands.
    EXPECT_TRUE(lanes.holding(at));
    EXPECT_EQ(lanes.takeHeld(at, 1002, &wait).serial, QString());
    EXPECT_EQ(wait, uint64_t(IPCConnectLanes::PaceMs) - 2);
    const IPCConnectLanes::Held next = lanes.takeHeld(at, 1000 + IPCConnectLanes::PaceMs, &wait);
    EXPECT_EQ(next.serial, QStringLiteral("C"));
    EXPECT_EQ(next.pass, Pass::None);
    EXPECT_FALSE(lanes.holding(at));
}

// New login values for a camera whose own attempt is under way, known or
// not, wait for its end, which says so once; then they pass the pace that
// attempt left.
TEST_F(HeldAtAnAddress, NewLoginValuesForACameraWhoseAttemptIsUnderWayWaitForItsEnd)
{
    const IPCConnectLanes::Attempt n = lanes.admit("A", at, false, 1, Pass::NewLogin);
    EXPECT_EQ(n.lane, Refused);
    EXPECT_TRUE(n.waits);
    EXPECT_FALSE(lanes.holding(at));
    EXPECT_TRUE(lanes.finished(a, "A", at, KCS_AUTH_FAILED, 1000).newLogin);
    const IPCConnectLanes::Attempt marked = lanes.admit("A", at, false, 1001, Pass::NewLogin);
    EXPECT_EQ(marked.lane, Main);
    EXPECT_FALSE(lanes.finished(marked, "A", at, KCS_AUTH_FAILED, 2000).newLogin);

    // A camera logged in before: the same, while other attempts of its own
    // are still under way.
    lanes.finished(lanes.admit("K", "10.9.0.1", false, 0), "K", "10.9.0.1", KCS_CONNECTED, 1);
    const IPCConnectLanes::Attempt k1 = lanes.admit("K", at, false, 3000);
    const IPCConnectLanes::Attempt k2 = lanes.admit("K", at, false, 3000);
    ASSERT_EQ(k1.lane, Main);
    EXPECT_TRUE(lanes.admit("K", at, false, 3001, Pass::NewLogin).waits);
    EXPECT_FALSE(lanes.finished(k1, "K", at, KCS_AUTH_FAILED, 3002).newLogin);
    EXPECT_TRUE(lanes.finished(k2, "K", at, KCS_AUTH_FAILED, 3003).newLogin);
    EXPECT_FALSE(lanes.admit("K", at, false, 3004, Pass::NewLogin).waits);
}

// A login that reached another camera names the camera at its address: its
// next attempt there passes the pace and goes ahead of the last one held
// there. An attempt made so names none: a host naming made-up serial
// numbers gets no chain of them past the pace.
TEST_F(HeldAtAnAddress, TheCameraALoginReachedIsTriedNextPastThePace)
{
    EXPECT_EQ(lanes.finished(a, "A", at, KCS_INVALID_DEVICE_ID, 1000, "R").named, QStringLiteral("R"));
    EXPECT_EQ(lanes.admit("B", at, false, 1001).lane, Refused); // paced
    const IPCConnectLanes::Attempt r = lanes.admit("R", at, false, 1002);
    EXPECT_EQ(r.lane, Main);
    EXPECT_EQ(r.pass, Pass::Named);
    EXPECT_EQ(lanes.admit("C", at, false, 1003).lane, Refused);
    // R's login reached yet another: no further pass.
    EXPECT_EQ(lanes.finished(r, "R", at, KCS_INVALID_DEVICE_ID, 2000, "S").named, QString());
    EXPECT_EQ(lanes.admit("S", at, false, 2001).lane, Refused);
    EXPECT_EQ(lanes.takeHeld(at, 2001, &wait).serial, QString());
    EXPECT_EQ(wait, uint64_t(IPCConnectLanes::PaceMs) - 1);
    // Once: named again only by another login there.
    EXPECT_EQ(lanes.admit("R", at, false, 2002).lane, Refused);

    // Named while another attempt runs there (new login values past the
    // pace): R, asking again, is held apart from the others and taken first,
    // past the pace; the last of the others waits for it.
    const uint64_t t = 2000 + IPCConnectLanes::PaceMs;
    const IPCConnectLanes::Attempt m = lanes.admit("M", at, false, t);
    ASSERT_EQ(m.lane, Main);
    lanes.finished(m, "M", at, KCS_INVALID_DEVICE_ID, t + 1000, "R");
    const IPCConnectLanes::Attempt n = lanes.admit("N", at, false, t + 1001, Pass::NewLogin);
    ASSERT_EQ(n.lane, Main);
    EXPECT_TRUE(lanes.admit("R", at, false, t + 1002).held);
    for (const char *other : {"W", "X"})
        EXPECT_TRUE(lanes.admit(other, at, false, t + 1003).held);
    lanes.finished(n, "N", at, KCS_AUTH_FAILED, t + 2000);
    const IPCConnectLanes::Held named = lanes.takeHeld(at, t + 2001, &wait);
    EXPECT_EQ(named.serial, QStringLiteral("R"));
    EXPECT_EQ(named.pass, Pass::Named);
    const IPCConnectLanes::Attempt made = lanes.admit("R", at, false, t + 2001, named.pass);
    ASSERT_EQ(made.lane, Main);
    lanes.finished(made, "R", at, KCS_CONNECTED, t + 2002);
    EXPECT_TRUE(logins.known("R"));
    EXPECT_EQ(lanes.takeHeld(at, t + 2002, &wait).serial, QString());
    EXPECT_EQ(wait, uint64_t(IPCConnectLanes::PaceMs) - 2);
    EXPECT_EQ(lanes.takeHeld(at, t + 2000 + IPCConnectLanes::PaceMs, &wait).serial, QStringLiteral("X"));

    // R, held with its pass, is made after a later login there named S: S
    // keeps its own pass.
    const uint64_t u = t + 2000 + IPCConnectLanes::PaceMs;
    const IPCConnectLanes::Attempt y = lanes.admit("Y", at, false, u);
    ASSERT_EQ(y.lane, Main);
    lanes.finished(y, "Y", at, KCS_INVALID_DEVICE_ID, u + 1000, "S");
    const IPCConnectLanes::Attempt late = lanes.admit("R2", at, false, u + 1001, Pass::Named);
    ASSERT_EQ(late.lane, Main);
    lanes.finished(late, "R2", at, KCS_AUTH_FAILED, u + 2000);
    const IPCConnectLanes::Attempt s = lanes.admit("S", at, false, u + 2001);
    EXPECT_EQ(s.lane, Main);
    EXPECT_EQ(s.pass, Pass::Named);
}

// One camera held back at an address again, with the same right or another:
// it sits in one held slot, with the strongest right it was given, and is
// taken once; the others held there keep their own.
struct Holding
{
    const char *serial;
    Pass pass;
};

struct HeldAgainCase
{
    const char *name;
    std::vector<Holding> held;  // admitted in turn while A's attempt runs
    std::vector<Holding> taken; // once A's attempt and its pace are over, in turn
};

void PrintTo(const HeldAgainCase &c, std::ostream *os)
{
    *os << c.name;
}

class HeldAgain : public HeldAtAnAddress, public ::testing::WithParamInterface<HeldAgainCase>
{
};

TEST_P(HeldAgain, ACameraIsHeldOnceWithItsStrongestRight)
{
    for (const Holding &h : GetParam().held)
        ASSERT_TRUE(lanes.admit(h.serial, at, false, 1, h.pass).held) << h.serial;
    lanes.finished(a, "A", at, KCS_AUTH_FAILED, 1000);
    const auto text = [](const QString &serial, Pass pass) {
        return serial.toStdString() + (pass == Pass::NewLogin ? " new login" : pass == Pass::Named ? " named" : "");
    };
    std::vector<std::string> taken, expected;
    for (int i = 0; i < 4; ++i) {
        const IPCConnectLanes::Held h = lanes.takeHeld(at, 1000 + IPCConnectLanes::PaceMs, &wait);
        if (h.serial.isEmpty())
            break;
        taken.push_back(text(h.serial, h.pass));
    }
    for (const Holding &h : GetParam().taken)
        expected.push_back(text(QString::fromLatin1(h.serial), h.pass));
    EXPECT_EQ(taken, expected);
    EXPECT_FALSE(lanes.holding(at));
}

const Pass None = Pass::None, NewLogin = Pass::NewLogin, Named = Pass::Named;

INSTANTIATE_TEST_SUITE_P(
    Rights, HeldAgain,
    ::testing::Values(HeldAgainCase{"PlainThenNamed", {{"X", None}, {"X", Named}}, {{"X", Named}}},
                      HeldAgainCase{"NamedThenPlain", {{"X", Named}, {"X", None}}, {{"X", Named}}},
                      HeldAgainCase{"PlainThenNewLogin", {{"X", None}, {"X", NewLogin}}, {{"X", NewLogin}}},
                      HeldAgainCase{"NewLoginThenPlain", {{"X", NewLogin}, {"X", None}}, {{"X", NewLogin}}},
                      HeldAgainCase{"NamedThenNewLogin", {{"X", Named}, {"X", NewLogin}}, {{"X", NewLogin}}},
                      HeldAgainCase{"NewLoginThenNamed", {{"X", NewLogin}, {"X", Named}}, {{"X", NewLogin}}},
                      HeldAgainCase{"AmongOthers",
                                    {{"X", None}, {"Z", NewLogin}, {"X", Named}, {"Y", None}, {"X", None}},
                                    {{"Z", NewLogin}, {"X", Named}, {"Y", None}}}),
    [](const ::testing::TestParamInfo<HeldAgainCase> &i) { return std::string(i.param.name); });

// Whose login lines go by their kind: a camera never logged in to, at an
// address where no login was answered (a time-out is no answer); a camera
// logged in to before, or any camera at an address that answered a login or
// refused one, writes them whole.
TEST(Lanes, LinesGoByKindForACameraNeverLoggedInToWhereNoLoginWasAnswered)
{
    IPCLoginMemory logins;
    IPCConnectLanes lanes(logins);
    const auto outcome = [&](const char *serial, const char *address, KChannelStatus status) {
        lanes.finished(lanes.admit(serial, address, false, 0), serial, address, status, 10);
    };
    outcome("K", "10.0.0.1", KCS_CONNECTED);
    outcome("T", "10.0.0.2", KCS_CONNECT_TIMEOUT);
    outcome("R", "10.0.0.3", KCS_AUTH_FAILED);
    const struct
    {
        const char *serial;
        const char *address;
        bool byKind;
    } rows[] = {{"NEW", "10.0.0.9", true}, {"NEW", "10.0.0.2", true}, {"T", "10.0.0.2", true},
                {"K", "10.0.0.2", false},  {"K", "10.0.0.9", false},  {"NEW", "10.0.0.1", false},
                {"NEW", "10.0.0.3", false}, {"R", "10.0.0.3", false}};
    for (const auto &r : rows)
        EXPECT_EQ(lanes.linesByKind(r.serial, r.address), r.byKind) << r.serial << " at " << r.address;
}

} // namespace
