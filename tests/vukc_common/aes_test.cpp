/*
 * Checks the AES functions against results produced elsewhere: published single-block vectors,
 * OpenSSL's EVP interface and the openssl command. evpCipher and evp compute the EVP reference for
 * a given key, IV and padding, and the tests compare it with the library's in-place or padded
 * output, then decrypt back to the plaintext. The context holds the running IV, so it has to be
 * loaded again before the direction changes or a message starts over. The last two tests cover
 * refused arguments and damaged padding.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>

#include "test_util.h"
#include "utl_aes.h"

using vukt::Bytes;

namespace {

// Builds OpenSSL's name for the cipher, so AES_256 with "ctr" gives "aes-256-ctr". A type that is
// neither 192 nor 256 falls back to 128, the same rule that keyLen follows and the library is
// tested for.
const EVP_CIPHER *evpCipher(int type, const char *mode)
{
    const int bits = type == AES_192 ? 192 : type == AES_256 ? 256 : 128;
    std::string name = "aes-" + std::to_string(bits) + "-" + mode;
    return EVP_get_cipherbyname(name.c_str());
}

// The reference result from OpenSSL.
Bytes evp(const EVP_CIPHER *cipher, const Bytes &key, const Bytes &iv, const Bytes &in, bool encrypt, bool pad)
{
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    // Padding adds at most one 16-byte block, so 32 spare bytes are more than enough.
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    // Final writes behind the n bytes of Update, so the order matters. Without padding it fails if
    // the input is not a multiple of 16.
    bool ok = EVP_CipherUpdate(ctx, out.data(), &n, in.data(), int(in.size())) == 1 &&
              EVP_CipherFinal_ex(ctx, out.data() + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    // A failure gives an empty result, which cannot match the output of a non-empty input.
    out.resize(ok ? size_t(n + m) : 0);
    return out;
}

size_t keyLen(int type)
{
    return type == AES_192 ? 24 : type == AES_256 ? 32 : 16;
}

} // namespace

TEST(Aes, FipsAppendixVectors)
{
    struct Case {
        int type;
        const char *cipher;
    } cases[] = {
        {AES_128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {AES_192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {AES_256, "8ea2b7ca516745bfeafc49904b496089"},
    };
    for (const auto &c : cases) {
        Bytes key(keyLen(c.type));
        // Key bytes 00, 01, 02 and so on, and below a block of 00, 11, 22 up to 15 * 0x11 = ff, as
        // the published vectors require.
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = uint8_t(i);
        Bytes block(16);
        for (size_t i = 0; i < 16; ++i)
            block[i] = uint8_t(i * 0x11);
        // Both calls work in place, so the plaintext has to be kept for the comparison. ECB uses
        // no IV, so the same context can decrypt.
        const Bytes plain = block;
        aes_ctx_s ctx;
        AES_init_ctx(&ctx, key.data(), c.type);
        AES_ECB_encrypt(&ctx, block.data());
        EXPECT_EQ(vukt::hex(block), c.cipher) << c.type;
        AES_ECB_decrypt(&ctx, block.data());
        EXPECT_EQ(block, plain) << c.type;
    }
}

TEST(Aes, UnknownTypeIsAes128)
{
    const Bytes key = vukt::randomBytes(16, 1);
    aes_ctx_s a, b;
    AES_init_ctx(&a, key.data(), 7);
    AES_init_ctx(&b, key.data(), AES_128);
    EXPECT_EQ(a.Nk, 4u);
    EXPECT_EQ(a.Nr, 10u);
    // Ten rounds need eleven round keys of 16 bytes, 176 in all. The comparison stops there
    // because AES-128 fills no more.
    EXPECT_EQ(0, std::memcmp(a.RoundKey, b.RoundKey, 176));
}

TEST(Aes, CbcAndCtrBuffersMatchOpenSsl)
{
    for (int type : {AES_128, AES_192, AES_256}) {
        const Bytes key = vukt::randomBytes(keyLen(type), uint32_t(type) + 10);
        const Bytes iv = vukt::randomBytes(16, uint32_t(type) + 20);
        const Bytes plain = vukt::randomBytes(80, uint32_t(type) + 30);

        // CBC in two calls continues one chain.
        Bytes buf = plain;
        aes_ctx_s ctx;
        AES_init_ctx_iv(&ctx, key.data(), iv.data(), type);
        // 32 and 48 bytes make up the 80 of the plaintext. The second call has to start from the
        // last ciphertext block of the first, otherwise the result differs from OpenSSL's single
        // pass.
        AES_CBC_encrypt_buffer(&ctx, buf.data(), 32);
        AES_CBC_encrypt_buffer(&ctx, buf.data() + 32, 48);
        EXPECT_EQ(buf, evp(evpCipher(type, "cbc"), key, iv, plain, true, false)) << type;
        // Encryption has moved the IV on, so the original is put back before decrypting.
        AES_ctx_set_iv(&ctx, iv.data());
        AES_CBC_decrypt_buffer(&ctx, buf.data(), buf.size());
        EXPECT_EQ(buf, plain) << type;

        // CTR of a partial last block, with a counter that carries across bytes.
        Bytes ctrIv = iv;
        // The counter ends in ff ff fe. The second block uses ff ff ff and the third wraps to 00
        // 00 00 with a carry into byte 12. 53 bytes take four blocks, the last with 5 bytes, so
        // the carry is reached.
        ctrIv[13] = 0xff;
        ctrIv[14] = 0xff;
        ctrIv[15] = 0xfe;
        const Bytes odd(plain.begin(), plain.begin() + 53);
        buf = odd;
        AES_init_ctx_iv(&ctx, key.data(), ctrIv.data(), type);
        AES_CTR_xcrypt_buffer(&ctx, buf.data(), buf.size());
        EXPECT_EQ(buf, evp(evpCipher(type, "ctr"), key, ctrIv, odd, true, false)) << type;
        AES_ctx_set_iv(&ctx, ctrIv.data());
        // CTR is its own inverse: the same call with the same starting counter gives the plaintext
        // back.
        AES_CTR_xcrypt_buffer(&ctx, buf.data(), buf.size());
        EXPECT_EQ(buf, odd) << type;
    }
}

TEST(Aes, PaddedCbcBothWaysAgainstOpenSsl)
{
    const Bytes key = vukt::randomBytes(16, 3);
    const Bytes iv = vukt::randomBytes(16, 4);
    // Covers lengths below, at and above the block borders. 49 is the longest that fits: (49 / 16
    // + 1) * 16 = 64, the size of the buffers.
    for (uint32_t len = 1; len <= 49; ++len) {
        const Bytes plain = vukt::randomBytes(len, len);
        const Bytes expected = evp(evpCipher(AES_128, "cbc"), key, iv, plain, true, true);

        aes_ctx_s ctx;
        Bytes out(64);
        // Goes in as the capacity and comes back as the length written.
        uint32_t outLen = uint32_t(out.size());
        ASSERT_EQ(0, utl_aes_init_ctx_iv(&ctx, const_cast<uint8_t *>(key.data()), const_cast<uint8_t *>(iv.data()),
                                         AES_128));
        ASSERT_EQ(0, utl_aes_cbc_encrypt_data(&ctx, const_cast<uint8_t *>(plain.data()), len, out.data(), &outLen));
        // Padding is added even to whole blocks: 15 bytes become 16, but 16 become 32.
        EXPECT_EQ(outLen, (len / 16 + 1) * 16) << len;
        out.resize(outLen);
        EXPECT_EQ(out, expected) << len;

        Bytes back(64);
        uint32_t backLen = uint32_t(back.size());
        utl_aes_init_ctx_iv(&ctx, const_cast<uint8_t *>(key.data()), const_cast<uint8_t *>(iv.data()), AES_128);
        ASSERT_EQ(0, utl_aes_cbc_decrypt_data(&ctx, const_cast<uint8_t *>(expected.data()), uint32_t(expected.size()),
                                              back.data(), &backLen));
        // Has to hold before the next line uses len to take a part of the buffer.
        ASSERT_EQ(backLen, len);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + len), plain);
    }
}

TEST(Aes, PaddedCbcAgainstOpensslCommand)
{
    const Bytes key = vukt::randomBytes(16, 5);
    const Bytes iv = vukt::randomBytes(16, 6);
    const Bytes plain = vukt::randomBytes(37, 7);
    const std::string in = vukt::tempFile(plain);
    // The command pads by default, so 37 bytes give 48.
    const std::string cmd = "openssl enc -aes-128-cbc -K " + vukt::hex(key) + " -iv " + vukt::hex(iv) + " -in " + in;
    const std::string tool = vukt::run(cmd);
    unlink(in.c_str());
    // Also stops the test when the tool is missing or fails, before its output is read as
    // ciphertext.
    ASSERT_EQ(tool.size(), 48u);

    aes_ctx_s ctx;
    AES_init_ctx_iv(&ctx, key.data(), iv.data(), AES_128);
    Bytes out(48);
    uint32_t outLen = 48;
    ASSERT_EQ(0, utl_aes_cbc_encrypt_data(&ctx, const_cast<uint8_t *>(plain.data()), 37, out.data(), &outLen));
    EXPECT_EQ(out, Bytes(tool.begin(), tool.end()));

    Bytes back(48);
    uint32_t backLen = 48;
    AES_init_ctx_iv(&ctx, key.data(), iv.data(), AES_128);
    ASSERT_EQ(0, utl_aes_cbc_decrypt_data(&ctx, reinterpret_cast<uint8_t *>(const_cast<char *>(tool.data())), 48,
                                          back.data(), &backLen));
    EXPECT_EQ(Bytes(back.begin(), back.begin() + backLen), plain);
}

TEST(Aes, PaddedCbcRefusals)
{
    const Bytes key = vukt::randomBytes(16, 8);
    const Bytes iv = vukt::randomBytes(16, 9);
    aes_ctx_s ctx;
    uint8_t in[48] = {1, 2, 3};
    uint8_t out[48];
    uint32_t len = sizeof out;
    EXPECT_EQ(-1, utl_aes_init_ctx_iv(nullptr, in, in, 0));
    EXPECT_EQ(-1, utl_aes_init_ctx_iv(&ctx, nullptr, in, 0));
    EXPECT_EQ(-1, utl_aes_init_ctx_iv(&ctx, in, nullptr, 0));
    // From here the context is valid, so each refusal below comes from the argument that was
    // changed.
    AES_init_ctx_iv(&ctx, key.data(), iv.data(), AES_128);

    EXPECT_EQ(-1, utl_aes_cbc_encrypt_data(nullptr, in, 3, out, &len));
    EXPECT_EQ(-1, utl_aes_cbc_encrypt_data(&ctx, nullptr, 3, out, &len));
    EXPECT_EQ(-1, utl_aes_cbc_encrypt_data(&ctx, in, 0, out, &len));
    EXPECT_EQ(-1, utl_aes_cbc_encrypt_data(&ctx, in, 3, nullptr, &len));
    EXPECT_EQ(-1, utl_aes_cbc_encrypt_data(&ctx, in, 3, out, nullptr));
    len = 31; // 16 bytes need a whole padding block: 32
    EXPECT_EQ(-1, utl_aes_cbc_encrypt_data(&ctx, in, 16, out, &len));
    len = 16;
    // 15 bytes and one padding byte fill the 16-byte capacity exactly.
    EXPECT_EQ(0, utl_aes_cbc_encrypt_data(&ctx, in, 15, out, &len));
    EXPECT_EQ(len, 16u);

    len = sizeof out;
    // 20 is not a multiple of the block size.
    EXPECT_EQ(-1, utl_aes_cbc_decrypt_data(&ctx, in, 20, out, &len));
    len = 16;
    // The output must have room for the whole ciphertext, whatever would remain after the padding
    // is removed.
    EXPECT_EQ(-1, utl_aes_cbc_decrypt_data(&ctx, in, 32, out, &len));
}

TEST(Aes, DecryptRefusesBadPadding)
{
    const Bytes key = vukt::randomBytes(16, 10);
    const Bytes iv = vukt::randomBytes(16, 11);
    // The last byte n gives the padding length. It must be 1 to 16, and the last n bytes must all
    // equal n. 1, 9, 3, 3 fails because the three bytes 9, 3, 3 differ, while 1, 3, 3, 3 passes
    // and leaves 29 of 32 bytes.
    struct Case {
        const char *what;
        uint8_t last[4]; // the last four plaintext bytes
        bool ok;
    } cases[] = {
        {"zero", {1, 2, 3, 0}, false},
        {"above a block", {1, 2, 3, 17}, false},
        {"unequal bytes", {1, 9, 3, 3}, false},
        {"one byte", {7, 7, 7, 1}, true},
        {"three equal", {1, 3, 3, 3}, true},
    };
    for (const auto &c : cases) {
        Bytes plain = vukt::randomBytes(32, 12);
        std::memcpy(plain.data() + 28, c.last, 4);
        // Encrypted without padding, so the chosen tail is what the decryption finds where the
        // padding should be.
        Bytes cipher = evp(evpCipher(AES_128, "cbc"), key, iv, plain, true, false);
        aes_ctx_s ctx;
        AES_init_ctx_iv(&ctx, key.data(), iv.data(), AES_128);
        // Filled with 0xAA so that the zeros expected after a refusal must have been written by
        // the call.
        Bytes out(32, 0xAA);
        uint32_t len = 32;
        EXPECT_EQ(c.ok ? 0 : -1, utl_aes_cbc_decrypt_data(&ctx, cipher.data(), 32, out.data(), &len)) << c.what;
        if (c.ok)
            EXPECT_EQ(len, 32u - c.last[3]) << c.what;
        else
            EXPECT_EQ(out, Bytes(32, 0)) << c.what; // nothing of the bad plaintext stays
    }
}
