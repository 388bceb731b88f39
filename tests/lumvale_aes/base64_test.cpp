/*
 * Tests the Base64 functions with known texts, line wrapping, the coreutils base64 program and
 * random malformed input. The calls go through two wrappers that use the functions' two-step
 * protocol: a first call with a null output returns the size, a second one writes. The wrappers
 * check on each use that both sizes agree, so even a test that ignores the decoded text still
 * tests something.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "base64.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string encode(const std::string &in, int lines)
{
    auto *p = reinterpret_cast<const uint8_t *>(in.data());
    size_t n = base64_encode(p, nullptr, in.size(), lines);
    // Eight marker bytes follow the announced size; they must survive the writing call, which
    // shows an overrun or a terminator.
    std::string out(n + 8, '#');
    size_t w = base64_encode(p, reinterpret_cast<uint8_t *>(&out[0]), in.size(), lines);
    EXPECT_EQ(w, n);
    EXPECT_EQ(out.substr(n), std::string(8, '#')); // nothing behind, no NUL
    out.resize(n);
    return out;
}

std::string decode(const std::string &in)
{
    auto *p = reinterpret_cast<const uint8_t *>(in.data());
    size_t n = base64_decode(p, nullptr, in.size());
    // Exactly the announced size: any write beyond it is caught by the sanitizer.
    std::vector<uint8_t> out(n);
    size_t w = base64_decode(p, out.data(), in.size());
    EXPECT_EQ(w, n);
    return std::string(out.begin(), out.end());
}

TEST(Base64, StandardVectors)
{
    const char *vectors[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                                {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                                {"foobar", "Zm9vYmFy"}};
    for (auto &v : vectors) {
        EXPECT_EQ(encode(v[0], 0), v[1]);
        EXPECT_EQ(encode(v[0], 1), v[1]);
        EXPECT_EQ(decode(v[1]), v[0]);
    }
    EXPECT_EQ(decode("Zm9vYg"), "foob"); // padding is optional
    // Every byte value once. 256 is 85 * 3 + 1, so the text also ends in a padded group.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(char(i));
    EXPECT_EQ(decode(encode(all, 0)), all);
    EXPECT_EQ(decode(encode(all, 1)), all);
}

TEST(Base64, LineFeedsEveryLine)
{
    // 57 bytes are 19 groups of 3, giving 76 characters: exactly one full line, and so 77 with its
    // line feed. 16 bytes give 24 characters, which do not fill a line and get none. 114 bytes
    // give two full lines, 2 * 77 = 154.
    std::string b57(57, 'x'), b16(16, 'y');
    std::string e57 = encode(b57, 1);
    EXPECT_EQ(e57.size(), 77u);
    EXPECT_EQ(e57[76], '\n');
    EXPECT_EQ(encode(b57, 0).size(), 76u);
    EXPECT_EQ(encode(b16, 1).size(), 24u);
    std::string b114(114, 'z');
    std::string e114 = encode(b114, 1);
    EXPECT_EQ(e114.size(), 154u);
    EXPECT_EQ(e114[76], '\n');
    EXPECT_EQ(e114[153], '\n');
    EXPECT_EQ(decode(e114), b114);
}

// Hands the input over as a file named at the end of the command. The file must be closed before
// popen, since closing flushes the data the command is to read.
std::string run(const std::string &cmd, const std::string &input)
{
    char path[] = "/tmp/b64inXXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE *f = fdopen(fd, "wb");
    fwrite(input.data(), 1, input.size(), f);
    fclose(f);
    std::string full = cmd + " " + path;
    FILE *p = popen(full.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    remove(path);
    return out;
}

// coreutils wraps at 76 like the line flag and ends a non-empty text with a line feed.
TEST(Base64, MatchesCoreutils)
{
    std::mt19937 rng(4648);
    // The lengths lie around the line limits at 57 and 114 bytes and cover all remainders modulo
    // 3.
    for (size_t len : {0, 1, 2, 3, 56, 57, 58, 113, 114, 115, 300, 1000}) {
        std::string in(len, '\0');
        for (auto &c : in)
            c = char(rng());
        std::string ref = run("base64 -w 76", in);
        std::string ours = encode(in, 1);
        // Only a last line that is not full lacks its line feed here; empty output stays empty on
        // both sides.
        if (!ours.empty() && ours.back() != '\n')
            ours.push_back('\n');
        EXPECT_EQ(ours, ref) << len;
        std::string refNoLf = ref.empty() ? ref : ref.substr(0, ref.size() - 1);
        EXPECT_EQ(decode(refNoLf), in) << len;
        EXPECT_EQ(run("base64 -d", encode(in, 0)), in) << len;
    }
}

// Whatever the input, a counting call and a writing call agree.
TEST(Base64, DecodeNeverWritesMoreThanItAnnounces)
{
    std::mt19937 rng(7);
    // Mixes alphabet characters, padding, line ends and bytes outside the alphabet. The - 1 below
    // keeps the literal's closing NUL out of the draw.
    const char pool[] = "AZaz09+/=\n\r*~ \x80\xff";
    for (int round = 0; round < 2000; ++round) {
        std::string in(rng() % 64, 'A');
        for (auto &c : in)
            c = pool[rng() % (sizeof pool - 1)];
        decode(in);
    }
    EXPECT_EQ(base64_decode(nullptr, nullptr, 4), 0u);
    EXPECT_EQ(decode("\n"), "");
    EXPECT_EQ(decode("=="), "");
}

} // namespace
