/*
 * Checks the base64 encoder and decoder with fixed texts, malformed texts and the base64 command
 * as an independent reference. Two small wrappers copy each C result into a C++ value and free it,
 * so most checks compare plain values. The round trip takes its reference text from the command,
 * so a mistake shared by encoder and decoder would still show.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "test_util.h"
#include "utl_base64.h"

using vukt::Bytes;

namespace {

std::string encode(const Bytes &b)
{
    // A null result becomes a marker in angle brackets, which lie outside the base64 alphabet, so
    // a failed call shows up as an ordinary mismatch.
    char *t = utl_base64_encode(b.data(), uint32_t(b.size()));
    std::string s = t ? t : "<null>";
    std::free(t);
    return s;
}

bool decode(const char *text, Bytes *out)
{
    // The odd start value makes the check below meaningful: a refusal must set the length to 0,
    // and an untouched n would still read 12345.
    uint32_t n = 12345;
    uint8_t *d = utl_base64_decode(text, &n);
    if (!d) {
        EXPECT_EQ(n, 0u) << text;
        return false;
    }
    out->assign(d, d + n);
    std::free(d);
    return true;
}

} // namespace

TEST(Base64, KnownTexts)
{
    EXPECT_EQ(encode({'a', 'b', 'c'}), "YWJj");
    const std::string sixteen = encode(Bytes(16, 0x5a));
    // 16 bytes are five whole groups and one byte over: 5 * 4 + 4 = 24 characters, the last two of
    // them padding.
    EXPECT_EQ(sixteen.size(), 24u);
    EXPECT_EQ(sixteen.substr(22), "==");
    const uint8_t none = 0;
    char *empty = utl_base64_encode(&none, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_STREQ(empty, "");
    std::free(empty);
    // Null data with a length is refused, while length 0 above yields an allocated empty text that
    // the caller must free.
    EXPECT_EQ(utl_base64_encode(nullptr, 3), nullptr);

    Bytes b;
    ASSERT_TRUE(decode("YWJj", &b));
    EXPECT_EQ(b, (Bytes{'a', 'b', 'c'}));
    ASSERT_TRUE(decode("YQ==", &b));
    EXPECT_EQ(b, (Bytes{'a'}));
    ASSERT_TRUE(decode("AA==", &b)); // a zero byte survives its padding
    EXPECT_EQ(b, (Bytes{0}));
    ASSERT_TRUE(decode("AAA=", &b));
    EXPECT_EQ(b, (Bytes{0, 0}));
}

TEST(Base64, BothWaysAgainstCoreutils)
{
    // The lengths cover all three remainders modulo 3, and each doubles as the seed, so a failing
    // case repeats.
    for (size_t len : {1u, 2u, 3u, 4u, 5u, 16u, 47u, 64u, 100u}) {
        const Bytes data = vukt::randomBytes(len, uint32_t(len));
        const std::string file = vukt::tempFile(data);
        // -w0 turns off line wrapping; the 100-byte case gives 136 characters and would otherwise
        // contain line feeds the encoder does not write.
        std::string tool = vukt::run("base64 -w0 " + file);
        unlink(file.c_str());
        EXPECT_EQ(encode(data), tool) << len;

        Bytes back;
        ASSERT_TRUE(decode(tool.c_str(), &back)) << len;
        EXPECT_EQ(back, data) << len;
        const std::string textFile = vukt::tempFile(Bytes(tool.begin(), tool.end()));
        std::string decoded = vukt::run("base64 -d " + textFile);
        unlink(textFile.c_str());
        EXPECT_EQ(Bytes(decoded.begin(), decoded.end()), data) << len;
    }
}

TEST(Base64, MalformedTextIsRefused)
{
    const char *cases[] = {
        "",         // empty
        "YWJ",      // not a whole group
        "YWJjY",    // a short tail
        "YW=j",     // padding inside
        "Y===",     // three padding characters
        "====",     // nothing but padding
        "YQ==YWJj", // padding before the end
        "YWJ!",     // outside the alphabet
        "YW J",     // a space
        "YWJj\n",   // a line feed
    };
    for (const char *c : cases) {
        Bytes b;
        EXPECT_FALSE(decode(c, &b)) << '"' << c << '"';
    }
    Bytes b;
    EXPECT_FALSE(decode(nullptr, &b));
    EXPECT_EQ(utl_base64_decode("YWJj", nullptr), nullptr);
}
