// The memory of the cameras logged in to: a serial number counts as made up
// while a few others are present at its address at once, never for having
// come after many others; the whole is bounded by forgetting the one logged
// in longest ago.
#include "IPCLoginMemory.h"

#include <gtest/gtest.h>

namespace {

QString addressOf(int i)
{
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
}

struct Clocked
{
    uint64_t now = 100000;
    IPCLoginMemory logins{[this] { return now; }};
};

// A line at one address: each camera answers, logs in, goes silent, and the
// next comes a few seconds later; the search asks every 5 s.
TEST(LoginMemory, ALineOfCamerasAtOneAddressIsNeverMadeUp)
{
    Clocked c;
    const QString line = QStringLiteral("10.0.0.1");
    for (int i = 0; i < 40; ++i) {
        const QString serial = QStringLiteral("LINE-%1").arg(i);
        c.logins.answered(serial, line, c.now);
        EXPECT_FALSE(c.logins.madeUp(serial, line)) << i;
        EXPECT_TRUE(c.logins.loggedIn(serial, line)) << i;
        // Held 4 s, answering each search; the loss check drops every
        // second one 20 s later, the others only go silent.
        for (int t = 0; t < 4000; t += 1000)
            c.logins.answered(serial, line, c.now + t);
        if (i % 2)
            c.logins.gone(serial, line);
        c.now += 6000;
    }
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(c.logins.known(QStringLiteral("LINE-%1").arg(i))) << i;
}

// A host answering for many serial numbers at once: the ones present there
// beside PerAddress others count as made up and are not remembered; a camera
// remembered before keeps its rights; once the host is silent a while, or
// its serials are gone, the next camera there is a camera again.
TEST(LoginMemory, ManySerialNumbersPresentAtOnceAreMadeUp)
{
    Clocked c;
    const QString host = QStringLiteral("10.0.0.7");
    c.logins.answered(QStringLiteral("REAL"), host, c.now);
    ASSERT_TRUE(c.logins.loggedIn(QStringLiteral("REAL"), host));
    for (int i = 0; i < 100; ++i)
        c.logins.answered(QStringLiteral("MADE-%1").arg(i), host, c.now + uint64_t(i));
    c.now += 100;
    EXPECT_TRUE(c.logins.crowded(host));
    EXPECT_TRUE(c.logins.madeUp(QStringLiteral("MADE-99"), host));
    EXPECT_FALSE(c.logins.loggedIn(QStringLiteral("MADE-99"), host));
    EXPECT_FALSE(c.logins.known(QStringLiteral("MADE-99")));
    EXPECT_FALSE(c.logins.madeUp(QStringLiteral("REAL"), host));
    EXPECT_TRUE(c.logins.loggedIn(QStringLiteral("REAL"), host));
    EXPECT_FALSE(c.logins.crowded(QStringLiteral("10.0.0.8")));
    // Others the host's flood does not touch.
    EXPECT_TRUE(c.logins.loggedIn(QStringLiteral("ELSEWHERE"), QStringLiteral("10.0.0.8")));

    // Silent past PresentMs: nobody is present there any more.
    c.now += IPCLoginMemory::PresentMs;
    EXPECT_FALSE(c.logins.crowded(host));
    EXPECT_FALSE(c.logins.madeUp(QStringLiteral("NEXT"), host));

    // Gone (lost, dropped): they give up their places at once.
    for (int i = 0; i < 5; ++i)
        c.logins.answered(QStringLiteral("MORE-%1").arg(i), host, c.now);
    EXPECT_TRUE(c.logins.madeUp(QStringLiteral("NEXT"), host));
    for (int i = 0; i < 5; ++i)
        c.logins.gone(QStringLiteral("MORE-%1").arg(i), host);
    EXPECT_FALSE(c.logins.madeUp(QStringLiteral("NEXT"), host));
    EXPECT_TRUE(c.logins.loggedIn(QStringLiteral("NEXT"), host));
}

// Logins at an address crowded with made-up serial numbers are not
// remembered, but each is kept at its address until it is gone from there:
// the last one is the camera there, and the few before it are still named
// when lost; more logins there push out the oldest.
TEST(LoginMemory, EachLoginIsKeptAtItsAddressUntilItIsGone)
{
    Clocked c;
    const QString host = QStringLiteral("10.0.0.9");
    for (int i = 0; i < IPCLoginMemory::PerAddress; ++i)
        c.logins.answered(QStringLiteral("MADE-%1").arg(i), host, c.now);
    const auto line = [](int i) { return QStringLiteral("LINE-%1").arg(i); };
    for (int i = 0; i < 3; ++i)
        ASSERT_FALSE(c.logins.loggedIn(line(i), host)) << i;
    EXPECT_TRUE(c.logins.holds(line(2), host));
    EXPECT_FALSE(c.logins.holds(line(1), host));
    EXPECT_TRUE(c.logins.loggedInHere(line(0), host));
    EXPECT_FALSE(c.logins.loggedInHere(line(0), QStringLiteral("10.0.0.10")));
    EXPECT_FALSE(c.logins.known(line(0)));

    // The one there is gone: the one before is the one there again.
    c.logins.gone(line(2), host);
    EXPECT_FALSE(c.logins.loggedInHere(line(2), host));
    EXPECT_TRUE(c.logins.holds(line(1), host));

    for (int i = 3; i < 3 + IPCLoginMemory::HerePerAddress; ++i)
        c.logins.loggedIn(line(i), host);
    EXPECT_FALSE(c.logins.loggedInHere(line(1), host));
    EXPECT_TRUE(c.logins.loggedInHere(line(3), host));
}

TEST(LoginMemory, BeyondItsBoundTheOneLoggedInLongestAgoIsForgotten)
{
    Clocked c;
    const int all = IPCLoginMemory::MaxSerials;
    for (int i = 0; i < all; ++i)
        ASSERT_TRUE(c.logins.loggedIn(QStringLiteral("SN-%1").arg(i), addressOf(i)));
    // Logged in again: the newest.
    EXPECT_TRUE(c.logins.loggedIn(QStringLiteral("SN-0"), addressOf(0)));
    EXPECT_TRUE(c.logins.loggedIn(QStringLiteral("NEW-0"), QStringLiteral("10.255.0.1")));
    EXPECT_TRUE(c.logins.known(QStringLiteral("SN-0")));
    EXPECT_FALSE(c.logins.known(QStringLiteral("SN-1")));
    EXPECT_TRUE(c.logins.known(QStringLiteral("SN-2")));
}

} // namespace
