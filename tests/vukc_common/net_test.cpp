/*
 * Checks the IPv4 validity test and the conversions between text, number and byte order, using the
 * system's inet_pton, htonl and fixed values as references. Addresses are numbers in network byte
 * order, so on a little-endian machine the first octet is the lowest byte.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "utl_net.h"

TEST(Ipv4, TextTable)
{
    struct Case {
        const char *text;
        bool valid;
    } cases[] = {
        {"1.2.3.4", true},
        {"0.0.0.0", true},
        {"10.0.0.1", true},
        {"192.168.100.200", true},
        {"255.255.255.255", true},
        {"300.1.1.1", false},
        {"1.2.3.256", false},
        {"1000.1.1.1", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1..2.3", false},
        {".1.2.3", false},
        {"1.2.3.", false},
        {"a.b.c.d", false},
        {"1.2.3.4a", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"1.2.3.4\n", false},
        {"+1.2.3.4", false},
        {"-1.2.3.4", false},
        {"01.2.3.4", false},
        {"1.2.3.0004", false},
        {"", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(utl_net_check_ipv4_valid(c.text), c.valid ? 1 : 0) << c.text;
        in_addr ref{};
        const bool refValid = inet_pton(AF_INET, c.text, &ref) == 1;
        EXPECT_EQ(refValid, c.valid) << "reference disagrees on " << c.text;
        EXPECT_EQ(utl_inet_pton(c.text), c.valid ? ref.s_addr : 0u) << c.text;
    }
    EXPECT_EQ(utl_net_check_ipv4_valid(nullptr), 0);
    EXPECT_EQ(utl_inet_pton(nullptr), 0u);
    // 16777226 is 0x0100000a, stored little-endian as the bytes 10, 0, 0, 1.
    EXPECT_EQ(utl_inet_pton("10.0.0.1"), 16777226u);
}

TEST(Ipv4, NumberToText)
{
    char buf[32];
    EXPECT_STREQ(utl_inet_ntop(16777226u, buf, sizeof buf), "10.0.0.1");
    // 15 characters and the NUL fill exactly 16 bytes.
    EXPECT_STREQ(utl_inet_ntop(0xffffffffu, buf, 16), "255.255.255.255");
    EXPECT_EQ(utl_inet_ntop(0xffffffffu, buf, 15), nullptr); // no room for the NUL
    // Seven characters and the NUL need 8 bytes, so the size of 6 below is refused with null.
    EXPECT_STREQ(utl_inet_ntop(0x04030201u, buf, 8), "1.2.3.4");
    EXPECT_EQ(utl_inet_ntop(0x04030201u, buf, 6), nullptr);
    EXPECT_EQ(utl_inet_ntop(1u, nullptr, 16), nullptr);
    EXPECT_EQ(utl_htonl(0x01020304u), htonl(0x01020304u));
    EXPECT_EQ(utl_ntohs(utl_htons(0x1234)), 0x1234);
    EXPECT_EQ(utl_ntohl(utl_htonl(0x89abcdefu)), 0x89abcdefu);
}
