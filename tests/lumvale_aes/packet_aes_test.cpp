/*
 * Checks block encryption, vector texts and credential exchange against evp::run as a second
 * implementation, so that an error made alike in encrypting and decrypting cannot cancel itself
 * out. The PacketAes tests share a fixture that installs a temporary deploy key and captures log
 * lines, then searches those lines for key text at the end. The key tests stand outside the
 * fixture because they install unusable keys of their own. Contexts are closed with
 * packet_aes_close, while returned buffers go to ssystem_free.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base64.h"
#include "deploy_key.h"
#include "evp_oracle.h"
#include "lumv_log.h"
#include "packet_aes.h"
#include "ssystem_mem.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kKey = {0x5e, 0x11, 0xa0, 0x3c, 0x9d, 0x42, 0x7b, 0xe8, 0x06, 0xf1, 0x2a, 0x93, 0xc4, 0x58, 0x6d, 0xb7};
const Bytes kVi = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};

// Filled by capture through the log callback, emptied in SetUp and searched in TearDown.
std::vector<std::string> g_lines;
void capture(lumv_log_level_e, const char *text)
{
    g_lines.emplace_back(text);
}

// Decodes in two passes: the call with a null output gives the size for the buffer, and the second
// call fills it.
Bytes b64decode(const std::string &t)
{
    auto *p = reinterpret_cast<const uint8_t *>(t.data());
    Bytes out(base64_decode(p, nullptr, t.size()));
    base64_decode(p, out.data(), t.size());
    return out;
}

// Rounds the length up to whole 16-byte blocks and fills with zeros: 26 bytes become 32, while 16
// stay 16 and 0 stay 0. No block is added to input that is already whole, so the padding cannot be
// told from data that ends in zeros.
Bytes zeroPadded(const Bytes &in)
{
    Bytes p = in;
    p.resize((in.size() + 15) / 16 * 16, 0);
    return p;
}

class PacketAes : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_lines.clear();
        lumv_log_set_callback(capture);
    }
    void TearDown() override
    {
        // Unhooked before the lines are read, so that nothing logged later can add to g_lines.
        lumv_log_set_callback(nullptr);
        // Neither the key nor a fragment of it ever reaches the log.
        std::string keyHex = TempDeploy::keyLine(kKey).substr(19, 32);
        // The key line starts with "[deploy]", a line feed and "packetKey=", 8 + 1 + 10 = 19
        // characters, hence the offset of the 32 hex digits. Searching for the first 8 digits also
        // catches a log line that prints only the start of the key.
        for (auto &l : g_lines)
            EXPECT_EQ(l.find(keyHex.substr(0, 8)), std::string::npos) << l;
    }
    // As a member it is built before SetUp and lives past TearDown, so the key is installed
    // whenever a test body opens a context.
    TempDeploy deploy_{TempDeploy::keyLine(kKey)};
};

TEST_F(PacketAes, EncryptMatchesOpenSslWithZeroPadding)
{
    packet_aes_info *ctx = packet_aes_open(kVi.data());
    ASSERT_NE(ctx, nullptr);
    std::mt19937 rng(1);
    // The lengths sit on both sides of a block edge: 15 and 16 give one block, 17 gives two, and
    // 1000 is padded to 1008.
    for (int len : {1, 15, 16, 17, 26, 100, 128, 1000}) {
        Bytes in(static_cast<size_t>(len));
        for (auto &b : in)
            b = uint8_t(rng());
        int outLen = 0;
        uint8_t *enc = packet_aes_encrypt(ctx, in.data(), len, &outLen);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(outLen, (len + 15) / 16 * 16);
        Bytes got(enc, enc + outLen);
        EXPECT_EQ(got, evp::run("cbc", true, kKey, kVi.data(), zeroPadded(in))) << len;

        // Every frame starts again from the stored vector.
        int outLen2 = 0;
        uint8_t *enc2 = packet_aes_encrypt(ctx, in.data(), len, &outLen2);
        EXPECT_EQ(Bytes(enc2, enc2 + outLen2), got);

        int decLen = 0;
        // Decryption is given outLen, the padded length, because the cipher text holds whole
        // blocks only. The caller has to remember the real length, as decLen comes back padded
        // too.
        uint8_t *dec = packet_aes_decrypt(ctx, enc, outLen, &decLen);
        ASSERT_NE(dec, nullptr);
        EXPECT_EQ(decLen, outLen); // padding is kept
        EXPECT_EQ(Bytes(dec, dec + decLen), zeroPadded(in));
        ssystem_free(enc);
        ssystem_free(enc2);
        ssystem_free(dec);
    }
    int n = 0;
    // 15 bytes are no whole block, and a length of 0 is refused in both directions, so callers
    // must treat empty data separately.
    EXPECT_EQ(packet_aes_decrypt(ctx, kVi.data(), 15, &n), nullptr);
    EXPECT_EQ(packet_aes_decrypt(ctx, kVi.data(), 0, &n), nullptr);
    EXPECT_EQ(packet_aes_encrypt(ctx, kVi.data(), 0, &n), nullptr);
    EXPECT_EQ(packet_aes_close(ctx), 0);
    EXPECT_EQ(packet_aes_close(nullptr), -1);
}

TEST_F(PacketAes, EncryptExtGathersAcrossBuffers)
{
    packet_aes_info *ctx = packet_aes_open(kVi.data());
    ASSERT_NE(ctx, nullptr);
    Bytes a(50, 0xa1), b(250, 0xb2);
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    uint8_t *bufs[2] = {a.data(), b.data()}; // only two entries: none beyond may be read
    int lens[2] = {50, 250};
    // The four lengths stop inside the first buffer (10), exactly at its end (50), inside the
    // second (128 = 50 + 78) and at the end of both (300).
    for (int enclen : {10, 50, 128, 300}) {
        int outLen = 0;
        uint8_t *enc = packet_aes_encrypt_ext(ctx, bufs, lens, enclen, &outLen);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(outLen, (enclen + 15) / 16 * 16);
        Bytes prefix(joined.begin(), joined.begin() + enclen);
        EXPECT_EQ(Bytes(enc, enc + outLen), evp::run("cbc", true, kKey, kVi.data(), zeroPadded(prefix)));
        ssystem_free(enc);
    }
    packet_aes_close(ctx);
}

TEST_F(PacketAes, VectorTextsFromPeer)
{
    char text[PACKET_AES_VI_B64_SIZE];
    packet_aes_info *server = packet_aes_getencrypt_key(text);
    ASSERT_NE(server, nullptr);
    // 16 bytes make 24 base64 characters including the two "=" signs.
    EXPECT_EQ(strlen(text), 24u);
    packet_aes_info *client = packet_aes_getdecrypt_key(text);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(memcmp(server->aeskeyvi, client->aeskeyvi, 16), 0);
    EXPECT_EQ(Bytes(client->aeskeyvi, client->aeskeyvi + 16), b64decode(text));

    // Two servers never pick the same vector.
    char other[PACKET_AES_VI_B64_SIZE];
    packet_aes_info *server2 = packet_aes_getencrypt_key(other);
    EXPECT_STRNE(text, other);
    packet_aes_close(server);
    packet_aes_close(server2);
    packet_aes_close(client);

    // Anything but one 16-byte vector is refused.
    for (const char *bad : {"", "AAAA", "MDEyMzQ1Njc4OWFiY2RlZg==MDEyMzQ1Njc4OWFiY2RlZg==",
                            "MDEyMzQ1Njc4OWFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6MDEyMzQ1Njc4OWFi"}) {
        // The list covers an empty text, one that decodes to 3 bytes, two padded vectors joined
        // together, and a 64-character text without padding.
        EXPECT_EQ(packet_aes_getdecrypt_key(bad), nullptr) << bad;
    }
    // A text far longer than a vector must be turned down rather than decoded into a space meant
    // for 16 bytes.
    std::string huge(100000, 'Q');
    EXPECT_EQ(packet_aes_getdecrypt_key(huge.c_str()), nullptr);
    EXPECT_EQ(packet_aes_getdecrypt_key(nullptr), nullptr);
}

TEST_F(PacketAes, CredentialsRoundTripAndMatchOpenSsl)
{
    // The cases cover an empty user name, a password of exactly one block, which gets no padding
    // and so no zero byte from it, and long texts of 31 and 127 characters.
    struct {
        std::string user, pass;
    } cases[] = {{"admin", "secret-123"}, {"", "exactly16bytes!!"}, {std::string(31, 'u'), std::string(127, 'p')}};
    for (auto &c : cases) {
        char vi[PACKET_AES_VI_B64_SIZE], ou[PACKET_AES_CRED_B64_SIZE], op[PACKET_AES_CRED_B64_SIZE];
        ASSERT_EQ(packet_aes_getencrypt_user_pass(vi, c.user.c_str(), c.pass.c_str(), ou, op), 0);
        Bytes v = b64decode(vi);
        ASSERT_EQ(v.size(), 16u);
        // The password is decrypted by evp::run under the transmitted vector, which proves the
        // wire format itself and not just that the two library calls agree.
        Bytes rawPass = evp::run("cbc", false, kKey, v.data(), b64decode(op));
        EXPECT_EQ(rawPass, zeroPadded(Bytes(c.pass.begin(), c.pass.end())));

        char du[PACKET_AES_CRED_MAX + 1], dp[PACKET_AES_CRED_MAX + 1];
        ASSERT_EQ(packet_aes_getdecrypt_user_pass(vi, ou, op, du, dp), 0);
        EXPECT_EQ(du, c.user);
        EXPECT_EQ(dp, c.pass);
    }
    char vi[PACKET_AES_VI_B64_SIZE], ou[PACKET_AES_CRED_B64_SIZE], op[PACKET_AES_CRED_B64_SIZE];
    // One character over the limit gives -2, so the sender refuses it instead of cutting it short.
    std::string tooLong(PACKET_AES_CRED_MAX + 1, 'x');
    EXPECT_EQ(packet_aes_getencrypt_user_pass(vi, "u", tooLong.c_str(), ou, op), -2);

    // The server side refuses what does not fit or is not whole blocks.
    char du[PACKET_AES_CRED_MAX + 1], dp[PACKET_AES_CRED_MAX + 1];
    // Valid texts are made first, so each refusal below comes from the one argument that was
    // replaced.
    ASSERT_EQ(packet_aes_getencrypt_user_pass(vi, "u", "p", ou, op), 0);
    std::string big(200, 'A');
    EXPECT_EQ(packet_aes_getdecrypt_user_pass(vi, ou, big.c_str(), du, dp), -2);
    EXPECT_EQ(packet_aes_getdecrypt_user_pass(vi, ou, "AAAA", du, dp), -2);
    // The same short text gives -1 as a vector but -2 as a credential, so the two codes tell which
    // part was refused.
    EXPECT_EQ(packet_aes_getdecrypt_user_pass("AAAA", ou, op, du, dp), -1);
}

TEST(PacketAesKey, MissingOrBadKeyOpensNothing)
{
    {
        // A deploy text that holds a key under another name must not be used in place of
        // packetKey.
        TempDeploy d("[deploy]\npasswordKey=00112233445566778899aabbccddeeff\n");
        EXPECT_EQ(packet_aes_open(kVi.data()), nullptr);
    }
    {
        // Four hex digits are 2 bytes instead of the 16 needed; the credential call reports the
        // missing key as -1.
        TempDeploy d("[deploy]\npacketKey=0011\n");
        EXPECT_EQ(packet_aes_open(kVi.data()), nullptr);
        char vi[PACKET_AES_VI_B64_SIZE], ou[PACKET_AES_CRED_B64_SIZE], op[PACKET_AES_CRED_B64_SIZE];
        EXPECT_EQ(packet_aes_getencrypt_user_pass(vi, "u", "p", ou, op), -1);
    }
    EXPECT_EQ(packet_aes_open(nullptr), nullptr);
}

} // namespace
