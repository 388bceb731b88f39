// The memory of the cameras logged in to: an address holds its first few
// serial numbers and no more, and the whole is bounded by forgetting the one
// logged in longest ago.
#include "IPCLoginMemory.h"

#include <gtest/gtest.h>

namespace {

QString addressOf(int i)
{
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16).arg((i >> 8) & 255).arg(i & 255);
}

TEST(LoginMemory, AnAddressHoldsItsFirstFewSerialNumbers)
{
    IPCLoginMemory logins;
    const QString host = QStringLiteral("10.0.0.1");
    for (int i = 0; i < IPCLoginMemory::PerAddress; ++i) {
        EXPECT_FALSE(logins.crowded(host)) << i;
        EXPECT_TRUE(logins.loggedIn(QStringLiteral("FIRST-%1").arg(i), host)) << i;
    }
    EXPECT_TRUE(logins.crowded(host));
    EXPECT_FALSE(logins.loggedIn(QStringLiteral("MADE-UP"), host));
    EXPECT_FALSE(logins.known(QStringLiteral("MADE-UP")));
    EXPECT_TRUE(logins.madeUp(QStringLiteral("MADE-UP"), host));
    // The first ones keep their places, wherever they log in again.
    EXPECT_FALSE(logins.madeUp(QStringLiteral("FIRST-0"), host));
    EXPECT_TRUE(logins.loggedIn(QStringLiteral("FIRST-0"), QStringLiteral("10.0.0.2")));
    EXPECT_TRUE(logins.crowded(host));
    EXPECT_FALSE(logins.crowded(QStringLiteral("10.0.0.2")));
    EXPECT_TRUE(logins.loggedIn(QStringLiteral("ELSEWHERE"), QStringLiteral("10.0.0.2")));
}

TEST(LoginMemory, BeyondItsBoundTheOneLoggedInLongestAgoIsForgotten)
{
    IPCLoginMemory logins;
    const int all = IPCLoginMemory::MaxSerials;
    for (int i = 0; i < all; ++i)
        ASSERT_TRUE(logins.loggedIn(QStringLiteral("SN-%1").arg(i), addressOf(i / IPCLoginMemory::PerAddress)));
    // Logged in again: the newest.
    EXPECT_TRUE(logins.loggedIn(QStringLiteral("SN-0"), addressOf(0)));
    EXPECT_TRUE(logins.loggedIn(QStringLiteral("NEW-0"), QStringLiteral("10.255.0.1")));
    EXPECT_TRUE(logins.known(QStringLiteral("SN-0")));
    EXPECT_FALSE(logins.known(QStringLiteral("SN-1")));
    EXPECT_TRUE(logins.known(QStringLiteral("SN-2")));
    // Its address has a place again; the next one goes for it.
    EXPECT_FALSE(logins.crowded(addressOf(0)));
    EXPECT_TRUE(logins.loggedIn(QStringLiteral("NEW-1"), addressOf(0)));
    EXPECT_TRUE(logins.known(QStringLiteral("NEW-1")));
    EXPECT_FALSE(logins.known(QStringLiteral("SN-2")));
    EXPECT_TRUE(logins.known(QStringLiteral("SN-3")));
}

} // namespace
