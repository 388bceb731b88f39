/*
 * Tests password encryption and decryption and the AES-CBC helper functions, with OpenSSL
 * performing the same cipher independently. The fixture puts a known key into a temporary
 * deployment file, so the tests can open what the library encrypted and craft ciphertexts it must
 * refuse. A password travels as its text with the NUL, padded, encrypted and written in base64,
 * next to its vector in base64. Encryption takes up to 62 characters while decryption returns at
 * most 30, and both limits are pinned here.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

#include "test_util.h"
#include "utl_aes.h"
#include "utl_base64.h"
#include "vuk_crypto.h"
#include "vukc_api.h"

using vukt::Bytes;

namespace {

// 16 bytes suit AES-128, and the fixed seed makes a failing case repeat.
const Bytes kKey = vukt::randomBytes(16, 42);

std::string b64(const Bytes &b)
{
    char *t = utl_base64_encode(b.data(), uint32_t(b.size()));
    // The encoder's result must not be null here, since a std::string cannot be built from a null
    // pointer.
    std::string s = t;
    std::free(t);
    return s;
}

Bytes unb64(const std::string &s)
{
    uint32_t n = 0;
    uint8_t *d = utl_base64_decode(s.c_str(), &n);
    // Text that does not decode becomes an empty vector, which then fails the caller's size or
    // content comparison.
    Bytes b = d ? Bytes(d, d + n) : Bytes();
    std::free(d);
    return b;
}

// Raw AES-128-CBC through OpenSSL, padding left to the caller.
Bytes evpCbc(const Bytes &key, const Bytes &iv, const Bytes &in, bool encrypt)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0);
    // Without padding the output is exactly as long as the input, which must be a multiple of 16
    // bytes, and the update call already delivers every block, so no final call follows. On
    // decryption the padding bytes stay visible to the test.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Bytes out(in.size());
    int n = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

class Password : public ::testing::Test {
protected:
    // googletest builds a new fixture object for each test, so each gets its own file, and the
    // member's destructor removes file and environment variable afterwards.
    vukt::DeployFile deploy{"passwordKey=" + vukt::hex(kKey) + "\n"};

    int decrypt(const std::string &cipher, const std::string &iv, std::string *plain)
    {
        char out[VUK_PASSWORD_DEC_BUF_LEN];
        // The non-zero fill means that a terminator found later was written by the decryption.
        std::memset(out, 0x7f, sizeof out);
        int rc = vuk_decrypt_password(const_cast<char *>(cipher.c_str()), out, const_cast<char *>(iv.c_str()));
        if (rc == VUK_OK)
            *plain = out;
        return rc;
    }

    // A ciphertext of the given plaintext block(s) under the deployment key.
    std::string craft(const Bytes &plain, const Bytes &iv) { return b64(evpCbc(kKey, iv, plain, true)); }
};

} // namespace

TEST_F(Password, EveryAcceptedLengthEncryptsAndShortOnesComeBack)
{
    for (size_t len = 1; len <= VUK_PASSWORD_MAX_LEN; ++len) {
        std::string pw;
        // The characters run from 33 to 126, all printable and none a NUL, and shift with the
        // length.
        for (size_t i = 0; i < len; ++i)
            pw += char('!' + (i * 7 + len) % 94);
        char enc[VUK_PASSWORD_ENC_BUF_LEN];
        char iv[VUK_ENC_KEY_BUF_LEN];
        ASSERT_EQ(VUK_OK, vuk_encrypt_password(const_cast<char *>(pw.c_str()), enc, iv)) << len;
        // A vector of 16 bytes takes 24 base64 characters.
        EXPECT_EQ(std::strlen(iv), 24u);
        // len + 1 counts the NUL, and padding adds at least one byte. Length 14 gives 15 bytes and
        // one block of 16; length 15 fills the block, so a whole block of padding follows and the
        // result is 32.
        const size_t cipherLen = (len + 1) / 16 * 16 + 16;
        // Base64 writes four characters for every three bytes begun: 16 bytes give 5 * 4 + 4 = 24,
        // 48 bytes give exactly 64.
        EXPECT_EQ(std::strlen(enc), cipherLen / 3 * 4 + (cipherLen % 3 ? 4 : 0)) << len;

        // The ciphertext is the text with its NUL, PKCS#7 padded, under the
        // deployment key and the sent vector.
        Bytes plain = evpCbc(kKey, unb64(iv), unb64(enc), false);
        ASSERT_EQ(plain.size(), cipherLen);
        Bytes expected(pw.begin(), pw.end());
        expected.push_back(0);
        // Each padding byte holds the number of padding bytes: one byte of 1 for length 14,
        // sixteen bytes of 16 for length 15.
        expected.resize(cipherLen, uint8_t(cipherLen - len - 1));
        EXPECT_EQ(plain, expected) << len;

        // Decryption writes at most 32 bytes: up to 30 characters come back,
        // longer ones (48 or 64 bytes of ciphertext) are refused untouched.
        std::string back;
        if (cipherLen <= 32) {
            ASSERT_EQ(VUK_OK, decrypt(enc, iv, &back)) << len;
            EXPECT_EQ(back, pw);
        } else {
            EXPECT_EQ(VUK_ERR_UNKNOWN, decrypt(enc, iv, &back)) << len;
        }
    }
}

// A caller that gives exactly the documented 32 bytes is never written past,
// whatever the ciphertext; the buffer is written only on success.
TEST_F(Password, DecryptNeverWritesPastThirtyTwoBytes)
{
    ASSERT_EQ(VUK_PASSWORD_DEC_BUF_LEN, 32);
    const Bytes iv = vukt::randomBytes(16, 9);
    // The lengths sit at the block edges: 30 is the last that fits 32 bytes of ciphertext, 31
    // already needs 48.
    for (size_t len : {1, 15, 16, 30, 31, 32, 47, 48, 62}) {
        SCOPED_TRACE(len);
        Bytes plain(len, 'w');
        plain.push_back(0);
        const size_t padded = plain.size() / 16 * 16 + 16;
        plain.resize(padded, uint8_t(padded - len - 1));
        const std::string cipher = craft(plain, iv);
        // On the heap with nothing after it, so any overrun is caught.
        char *out = static_cast<char *>(std::malloc(VUK_PASSWORD_DEC_BUF_LEN));
        std::memset(out, 0x7f, VUK_PASSWORD_DEC_BUF_LEN);
        // The temporary text from b64(iv) lives until the end of this whole statement, so its
        // pointer stays valid during the call.
        const int rc = vuk_decrypt_password(const_cast<char *>(cipher.c_str()), out,
                                            const_cast<char *>(b64(iv).c_str()));
        if (padded <= 32) {
            EXPECT_EQ(rc, VUK_OK);
            EXPECT_EQ(std::string(out), std::string(len, 'w'));
        } else {
            EXPECT_EQ(rc, VUK_ERR_UNKNOWN);
            // The explicit length is needed because the untouched fill contains no NUL to stop at.
            EXPECT_EQ(std::string(out, VUK_PASSWORD_DEC_BUF_LEN), std::string(VUK_PASSWORD_DEC_BUF_LEN, '\x7f'));
        }
        std::free(out);
    }
}

TEST_F(Password, SixtyTwoCharactersFillSixtyFourBytes)
{
    std::string pw(62, 'x');
    char enc[VUK_PASSWORD_ENC_BUF_LEN];
    char iv[VUK_ENC_KEY_BUF_LEN];
    ASSERT_EQ(VUK_OK, vuk_encrypt_password(const_cast<char *>(pw.c_str()), enc, iv));
    // 62 characters, the NUL and one padding byte make 64 bytes, which is 21 groups and one byte
    // over, so 22 * 4 = 88 characters.
    EXPECT_EQ(std::strlen(enc), 88u);
    EXPECT_EQ(unb64(enc).size(), 64u);
    pw += 'x';
    // With 63 characters the NUL completes the 64 bytes, and a further padding block would bring
    // the ciphertext to 80.
    EXPECT_EQ(VUK_ERR_UNKNOWN, vuk_encrypt_password(const_cast<char *>(pw.c_str()), enc, iv));
}

TEST_F(Password, VectorIsFreshEachTime)
{
    char enc1[VUK_PASSWORD_ENC_BUF_LEN], enc2[VUK_PASSWORD_ENC_BUF_LEN];
    char iv1[VUK_ENC_KEY_BUF_LEN], iv2[VUK_ENC_KEY_BUF_LEN];
    char pw[] = "admin123";
    ASSERT_EQ(VUK_OK, vuk_encrypt_password(pw, enc1, iv1));
    ASSERT_EQ(VUK_OK, vuk_encrypt_password(pw, enc2, iv2));
    // With the same password and key only the vector can make the ciphertexts differ; a repeated
    // vector would reveal equal passwords.
    EXPECT_STRNE(iv1, iv2);
    EXPECT_STRNE(enc1, enc2);
}

TEST_F(Password, ArgumentRefusals)
{
    char enc[VUK_PASSWORD_ENC_BUF_LEN];
    char iv[VUK_ENC_KEY_BUF_LEN];
    char dec[VUK_PASSWORD_DEC_BUF_LEN];
    char pw[] = "secret";
    char empty[] = "";
    // This text decodes to 16 bytes, a valid vector length, so a refusal comes from the argument
    // under test.
    char goodIv[] = "AAAAAAAAAAAAAAAAAAAAAA==";
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_encrypt_password(nullptr, enc, iv));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_encrypt_password(empty, enc, iv));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_encrypt_password(pw, nullptr, iv));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_encrypt_password(pw, enc, nullptr));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_decrypt_password(nullptr, dec, goodIv));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_decrypt_password(empty, dec, goodIv));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_decrypt_password(pw, nullptr, goodIv));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_decrypt_password(pw, dec, nullptr));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_decrypt_password(pw, dec, empty));
}

TEST_F(Password, DecryptRefusals)
{
    const Bytes iv = vukt::randomBytes(16, 5);
    const std::string ivText = b64(iv);
    Bytes withNul = {'a', 'b', 0};
    Bytes padded = withNul;
    // Three bytes of text and thirteen bytes of value 13 fill one block.
    padded.resize(16, 13);
    const std::string good = craft(padded, iv);
    std::string out;
    // The unspoiled ciphertext must decrypt first, or the refusals below would prove nothing about
    // the single change each one makes.
    ASSERT_EQ(VUK_OK, decrypt(good, ivText, &out));
    EXPECT_EQ(out, "ab");

    Bytes badPad = padded;
    badPad[15] = 14; // claims 14 padding bytes, only 13 of them match
    Bytes noNul(16, 'q');
    // The added block of sixteen 16s is valid padding, so what is left is sixteen letters with no
    // terminator among them.
    noNul.resize(32, 16);
    Bytes tooLong(80, 'z');
    // The NUL in front and the final 1, a valid padding of one byte, leave the length of 80 as the
    // only thing wrong.
    tooLong[0] = 0;
    tooLong[79] = 1;
    Bytes fortyEight(48, 'z'); // well padded: only its length is wrong
    fortyEight[0] = 0;
    fortyEight[47] = 1;
    // The codes tell the stages apart: a vector that does not decode to 16 bytes is a key error,
    // and 20 bytes of ciphertext are a length error for not being whole blocks. 48 and 80 bytes
    // are whole blocks but too long, and share the general code with bad padding and a missing
    // NUL.
    struct Case {
        const char *what;
        std::string cipher;
        std::string iv;
        int rc;
    } cases[] = {
        {"vector of 12 bytes", good, b64(Bytes(12, 1)), VUK_ERR_INVALID_KEY},
        {"vector of 17 bytes", good, b64(Bytes(17, 1)), VUK_ERR_INVALID_KEY},
        {"vector not base64", good, "!!!!AAAAAAAAAAAAAAAAAAAA", VUK_ERR_INVALID_KEY},
        {"ciphertext not base64", "YWJj!A==", ivText, VUK_ERR_UNKNOWN},
        {"ciphertext of 20 bytes", b64(Bytes(20, 3)), ivText, VUK_ERR_INVALID_DATA_LEN},
        {"ciphertext of 80 bytes", craft(tooLong, iv), ivText, VUK_ERR_UNKNOWN},
        {"ciphertext of 48 bytes", craft(fortyEight, iv), ivText, VUK_ERR_UNKNOWN},
        {"bad padding", craft(badPad, iv), ivText, VUK_ERR_UNKNOWN},
        {"text without its NUL", craft(noNul, iv), ivText, VUK_ERR_UNKNOWN},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decrypt(c.cipher, c.iv, &out), c.rc) << c.what;
}

TEST(PasswordKey, MissingOrMalformedKeyIsRefused)
{
    char pw[] = "secret";
    char enc[VUK_PASSWORD_ENC_BUF_LEN];
    char iv[VUK_ENC_KEY_BUF_LEN];
    char dec[VUK_PASSWORD_DEC_BUF_LEN];
    char cipher[] = "AAAAAAAAAAAAAAAAAAAAAA==";
    // The third entry keeps the full 32 characters, but zz are not hex digits, so it fails by
    // content and not by length.
    const std::string cases[] = {
        "packetKey=" + vukt::hex(kKey) + "\n",   // no password key
        "passwordKey=" + vukt::hex(kKey).substr(2) + "\n", // 15 bytes
        "passwordKey=zz" + vukt::hex(kKey).substr(2) + "\n",
    };
    for (const auto &lines : cases) {
        // Scoped to the loop body, so the destructor removes this file and unsets the variable
        // before the next case sets them anew.
        vukt::DeployFile deploy(lines);
        EXPECT_EQ(VUK_ERR_INVALID_KEY, vuk_encrypt_password(pw, enc, iv)) << lines;
        EXPECT_EQ(VUK_ERR_INVALID_KEY, vuk_decrypt_password(cipher, dec, cipher)) << lines;
    }
    // A path that does not exist must give the same code as a file without a usable key.
    setenv("ZENDREL_DEPLOY_CONF", "/nonexistent/deploy.ini", 1);
    EXPECT_EQ(VUK_ERR_INVALID_KEY, vuk_encrypt_password(pw, enc, iv));
    unsetenv("ZENDREL_DEPLOY_CONF");
}

TEST_F(Password, CbcHelperCodes)
{
    uint8_t iv[16] = {0};
    uint8_t in[32] = {1};
    uint8_t out[48];
    uint32_t len = sizeof out;
    // A null key stands for the deployment key. That one has 16 bytes, too few for AES-256, so the
    // AES_256 call with a null key below is refused as well.
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_aes_cbc_encrypt_data(AES_128, nullptr, nullptr, in, 3, out, &len));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_aes_cbc_encrypt_data(AES_128, nullptr, iv, nullptr, 3, out, &len));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_aes_cbc_encrypt_data(AES_128, nullptr, iv, in, 0, out, &len));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_aes_cbc_encrypt_data(AES_128, nullptr, iv, in, 3, nullptr, &len));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_aes_cbc_encrypt_data(AES_128, nullptr, iv, in, 3, out, nullptr));
    EXPECT_EQ(VUK_ERR_INVALID_PARAM, vuk_aes_cbc_encrypt_data(AES_256, nullptr, iv, in, 3, out, &len));
    EXPECT_EQ(VUK_ERR_INVALID_DATA_LEN, vuk_aes_cbc_decrypt_data(AES_128, nullptr, iv, in, 20, out, &len));
    // The length argument gives the room in the output buffer on entry. 16 input bytes need a
    // further block of padding, 32 in all, so a room of 16 is refused.
    len = 16;
    EXPECT_EQ(VUK_ERR_UNKNOWN, vuk_aes_cbc_encrypt_data(AES_128, nullptr, iv, in, 16, out, &len));

    // With a caller's key the deployment file is not needed.
    unsetenv("ZENDREL_DEPLOY_CONF");
    setenv("ZENDREL_DEPLOY_CONF", "/nonexistent/deploy.ini", 1);
    uint8_t key[32] = {9};
    len = sizeof out;
    EXPECT_EQ(VUK_OK, vuk_aes_cbc_encrypt_data(AES_256, key, iv, in, 20, out, &len));
    // On return the length is the number of bytes produced: 20 bytes are padded to 32, and
    // decryption below strips them back to 20.
    EXPECT_EQ(len, 32u);
    uint8_t back[32];
    uint32_t backLen = sizeof back;
    EXPECT_EQ(VUK_OK, vuk_aes_cbc_decrypt_data(AES_256, key, iv, out, len, back, &backLen));
    EXPECT_EQ(backLen, 20u);
    EXPECT_EQ(0, std::memcmp(back, in, 20));
}
