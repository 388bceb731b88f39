/*
 * Tests the AES library against fixed example vectors and argument limits, then against OpenSSL
 * with random input. The small helpers build the inputs: hex text to bytes, counting sequences,
 * expanded keys and random bytes from one shared generator. Most modes take a schedule expanded
 * beforehand, while CCM takes the raw key and its size in bits. The choice of implementation is a
 * setting outside the calls: the plain tests leave it alone, and the parameterized fixture sets it
 * before each test and returns it to AES_IMPL_AUTO afterwards.
 */
#include <gtest/gtest.h>

#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "aes.h"
#include "evp_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads two digits per byte, so "0aff" gives 0a ff. The bound i + 1 < size drops an unpaired last
// digit, and std::stoi throws if a pair does not start with a hex digit.
Bytes hex(const std::string &h)
{
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

// Values wrap modulo 256 through the cast; seq(0x40, 16) gives 40 to 4f.
Bytes seq(uint8_t from, size_t n)
{
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(from + i);
    return b;
}

// Takes the key size from the vector's length, so 24 bytes become 192 bits. The buffer has the
// maximum size for every key, and words the setup does not write stay zero.
std::vector<uint32_t> schedule(const Bytes &key)
{
    std::vector<uint32_t> w(AES_MAX_SCHEDULE_WORDS, 0);
    aes_key_setup(key.data(), w.data(), int(key.size() * 8));
    return w;
}

// One generator for the whole process, with a fixed seed so that a failure repeats. Since the
// tests share its state, the data a test gets depends on which tests drew before it; running one
// alone gives it other values.
std::mt19937 &rng()
{
    static std::mt19937 r(20261214);
    return r;
}

Bytes randomBytes(size_t n)
{
    Bytes b(n);
    for (auto &x : b)
        x = uint8_t(rng()());
    return b;
}

// Block cipher examples with key 00 01 02 ... and plaintext 00 11 22 ... ff.
TEST(Aes, BlockExamplesForAllKeySizes)
{
    struct {
        int bits;
        const char *cipher;
    } cases[] = {
        {128, "69c4e0d86a7b0430d8cdb78070b4c55a"},
        {192, "dda97ca4864cdfe06eaf70a0ec0d7191"},
        {256, "8ea2b7ca516745bfeafc49904b496089"},
    };
    Bytes plain = hex("00112233445566778899aabbccddeeff");
    for (auto &c : cases) {
        auto w = schedule(seq(0, size_t(c.bits / 8)));
        uint8_t out[16], back[16];
        aes_encrypt(plain.data(), out, w.data(), c.bits);
        EXPECT_EQ(Bytes(out, out + 16), hex(c.cipher)) << c.bits;
        aes_decrypt(out, back, w.data(), c.bits);
        EXPECT_EQ(Bytes(back, back + 16), plain) << c.bits;
    }
}

TEST(Aes, KeyScheduleLastWordsAndBadSize)
{
    // Last round key words of the expansion examples.
    auto w128 = schedule(hex("2b7e151628aed2a6abf7158809cf4f3c"));
    // AES-128 has 10 rounds and so 4 * 11 = 44 schedule words, the last at index 43. AES-256 has
    // 14 rounds and 4 * 15 = 60 words, the last at index 59.
    EXPECT_EQ(w128[43], 0xb6630ca6u);
    auto w256 = schedule(hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4"));
    EXPECT_EQ(w256[59], 0x706c631eu);
    // The fill pattern shows any write: a key size of 100 bits must leave every word of the
    // schedule as it was.
    std::vector<uint32_t> w(AES_MAX_SCHEDULE_WORDS, 0x5a5a5a5a);
    aes_key_setup(seq(0, 16).data(), w.data(), 100);
    for (uint32_t v : w)
        EXPECT_EQ(v, 0x5a5a5a5au);
}

// Key and plaintext shared by the CBC and CTR examples. The plaintext is 64 bytes, four blocks, so
// chaining and counting go beyond the first block.
const char *kModeKey = "2b7e151628aed2a6abf7158809cf4f3c";
const char *kModePlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                         "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST(Aes, CbcExampleEncryptsAndDecryptsInPlace)
{
    auto w = schedule(hex(kModeKey));
    // The copy proves at the end that neither direction changes the caller's vector, which is what
    // allows the same iv to serve all the calls here.
    Bytes iv = seq(0, 16), ivCopy = iv;
    Bytes plain = hex(kModePlain);
    Bytes want = hex("7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    Bytes out(plain.size());
    EXPECT_EQ(aes_encrypt_cbc(plain.data(), plain.size(), out.data(), w.data(), 128, iv.data()), 1);
    EXPECT_EQ(out, want);
    // Input and output are the same buffer. CBC decryption XORs each block with the ciphertext
    // block before it, so that ciphertext has to be kept before the plaintext overwrites it.
    EXPECT_EQ(aes_decrypt_cbc(out.data(), out.size(), out.data(), w.data(), 128, iv.data()), 1);
    EXPECT_EQ(out, plain);
    EXPECT_EQ(iv, ivCopy);

    uint8_t mac[16];
    EXPECT_EQ(aes_encrypt_cbc_mac(plain.data(), plain.size(), mac, w.data(), 128, iv.data()), 1);
    // With the same key and vector, the CBC-MAC is the last ciphertext block of the CBC
    // encryption, so the final 16 bytes of the example serve as its expected value.
    EXPECT_EQ(Bytes(mac, mac + 16), Bytes(want.end() - 16, want.end()));
}

TEST(Aes, CbcLengthRule)
{
    auto w = schedule(hex(kModeKey));
    Bytes iv(16, 0), in(32, 7);
    // The three functions share one signature and one rule. 17 bytes is not a whole number of
    // blocks and must return 0 with the output untouched; 0 bytes is a valid length and returns 1.
    for (auto fn : {aes_encrypt_cbc, aes_decrypt_cbc, aes_encrypt_cbc_mac}) {
        Bytes out(32, 0xee);
        EXPECT_EQ(fn(in.data(), 17, out.data(), w.data(), 128, iv.data()), 0);
        EXPECT_EQ(out, Bytes(32, 0xee));
        EXPECT_EQ(fn(in.data(), 0, out.data(), w.data(), 128, iv.data()), 1);
        // For an empty input only the two CBC functions are held to writing nothing; what the MAC
        // leaves in the output is not checked.
        if (fn != aes_encrypt_cbc_mac) {
            EXPECT_EQ(out, Bytes(32, 0xee));
        }
        // Here the length is valid, so the refusal can only come from the key size of 99 bits.
        EXPECT_EQ(fn(in.data(), 16, out.data(), w.data(), 99, iv.data()), 0);
    }
}

TEST(Aes, CtrExampleAndPartialBlock)
{
    auto w = schedule(hex(kModeKey));
    // The counter ends in fe ff, so the step to the second block already carries: fe ff becomes ff
    // 00.
    Bytes ctr = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    Bytes plain = hex(kModePlain);
    Bytes want = hex("874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
                     "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee");
    Bytes out(plain.size());
    aes_encrypt_ctr(plain.data(), plain.size(), out.data(), w.data(), 128, ctr.data());
    EXPECT_EQ(out, want);
    // Decryption starts from the same ctr buffer, so this also fails if the encryption above had
    // advanced the caller's counter. It runs in place as well.
    aes_decrypt_ctr(out.data(), out.size(), out.data(), w.data(), 128, ctr.data());
    EXPECT_EQ(out, plain);

    // 20 bytes: a full block and 4 bytes of the second counter's key stream.
    Bytes out20(24, 0xcc);
    aes_encrypt_ctr(plain.data(), 20, out20.data(), w.data(), 128, ctr.data());
    EXPECT_EQ(Bytes(out20.begin(), out20.begin() + 20), Bytes(want.begin(), want.begin() + 20));
    // The 4 bytes behind the 20 must keep their 0xcc: a partial block may not be written out as a
    // full one.
    EXPECT_EQ(Bytes(out20.begin() + 20, out20.end()), Bytes(4, 0xcc));
}

TEST(Aes, CounterIncrementCarriesAcrossAllBytes)
{
    // All ones plus one carries through all 16 bytes and wraps to zero without an error.
    Bytes iv(16, 0xff);
    increment_iv(iv.data(), 16);
    EXPECT_EQ(iv, Bytes(16, 0));
    Bytes part = hex("000000000000000000000000000000ff");
    // The ff wraps to 00 and the carry is dropped at the given width. Over all 16 bytes the result
    // would end in 01 00 instead.
    increment_iv(part.data(), 1); // only the last byte counts
    EXPECT_EQ(part, Bytes(16, 0));
    Bytes a(8, 1), b(8, 3);
    // The second argument is the destination: b becomes 1 ^ 3 = 2.
    xor_buf(a.data(), b.data(), 8);
    EXPECT_EQ(b, Bytes(8, 2));
}

// CCM examples: key 40..4f, nonce from 10, associated data from 00, payload from 20.
TEST(Aes, CcmExamples)
{
    // The expected output is the ciphertext with the tag directly behind it; the first case has 4
    // + 4 = 8 bytes, or 16 hex digits.
    struct {
        size_t nonce, assoc, payload, tag;
        const char *out;
    } cases[] = {
        {7, 8, 4, 4, "7162015b4dac255d"},
        {8, 16, 16, 6, "d2a1f0e051ea5f62081a7792073d593d1fc64fbfaccd"},
        {12, 20, 24, 8, "e3b201a9f5b71a7a9b1ceaeccd97e70b6176aad9a4428aa5484392fbc1b09951"},
    };
    Bytes key = seq(0x40, 16);
    for (auto &c : cases) {
        Bytes nonce = seq(0x10, c.nonce), assoc = seq(0, c.assoc), payload = seq(0x20, c.payload);
        Bytes out(c.payload + c.tag);
        uint32_t outLen = 0;
        ASSERT_EQ(aes_encrypt_ccm(payload.data(), uint32_t(payload.size()), assoc.data(), uint32_t(assoc.size()),
                                  nonce.data(), uint32_t(nonce.size()), out.data(), &outLen, uint32_t(c.tag),
                                  key.data(), 128),
                  1);
        EXPECT_EQ(outLen, c.payload + c.tag);
        EXPECT_EQ(out, hex(c.out)) << c.nonce;

        Bytes back(c.payload);
        uint32_t backLen = 0;
        // Starts at a value that is neither verdict, so the 1 expected below must have been
        // written by the call.
        int auth = -1;
        ASSERT_EQ(aes_decrypt_ccm(out.data(), outLen, assoc.data(), uint32_t(assoc.size()), nonce.data(),
                                  uint32_t(nonce.size()), back.data(), &backLen, uint32_t(c.tag), &auth,
                                  key.data(), 128),
                  1);
        EXPECT_EQ(auth, 1);
        EXPECT_EQ(back, payload);

        // A changed tag fails authentication and clears the output.
        out.back() ^= 1;
        // The return value is left unchecked here; the verdict is read from auth. back still holds
        // the right payload from the call before, so zeros in it show that it was cleared.
        aes_decrypt_ccm(out.data(), outLen, assoc.data(), uint32_t(assoc.size()), nonce.data(),
                        uint32_t(nonce.size()), back.data(), &backLen, uint32_t(c.tag), &auth, key.data(), 128);
        EXPECT_EQ(auth, 0);
        EXPECT_EQ(back, Bytes(c.payload, 0));
    }
}

TEST(Aes, CcmLimits)
{
    Bytes key = seq(0x40, 16), nonce = seq(0x10, 13), payload(4, 1), out(64);
    // One byte more than the limit, so that the call over the limit still points at real memory.
    Bytes assoc(AES_CCM_MAX_ASSOC_LEN + 1, 0);
    uint32_t outLen = 0;
    // Reports only the return code. The output has 32 bytes beyond the payload, enough for the
    // largest tag length tried below, 18.
    auto enc = [&](uint32_t plen, uint32_t alen, uint32_t nlen, uint32_t tlen, int bits) {
        Bytes big(plen + 16);
        Bytes o(plen + 32);
        return aes_encrypt_ccm(big.data(), plen, assoc.data(), alen, nonce.data(), nlen, o.data(), &outLen, tlen,
                               key.data(), bits);
    };
    EXPECT_EQ(enc(4, 0, 13, 4, 128), 1);
    EXPECT_EQ(enc(4, AES_CCM_MAX_ASSOC_LEN, 13, 16, 128), 1);
    EXPECT_EQ(enc(4, AES_CCM_MAX_ASSOC_LEN + 1, 13, 4, 128), 0);
    // Each refused call breaks one rule only, so a missing check cannot hide behind another. The
    // nonce must have 7 to 13 bytes; the tag must be even and from 4 to 16, which rules out 5, 18
    // and 2.
    EXPECT_EQ(enc(4, 0, 6, 4, 128), 0);
    EXPECT_EQ(enc(4, 0, 14, 4, 128), 0);
    EXPECT_EQ(enc(4, 0, 13, 5, 128), 0);
    EXPECT_EQ(enc(4, 0, 13, 18, 128), 0);
    EXPECT_EQ(enc(4, 0, 13, 2, 128), 0);
    EXPECT_EQ(enc(4, 0, 13, 4, 64), 0);
    // Two length bytes with a 13-byte nonce: 65535 fits, 65536 does not.
    EXPECT_EQ(enc(65535, 0, 13, 4, 128), 1);
    EXPECT_EQ(enc(65536, 0, 13, 4, 128), 0);
    // CCM gives the length field 15 minus the nonce length in bytes. A 12-byte nonce leaves 3, so
    // 65536 fits again.
    EXPECT_EQ(enc(65536, 0, 12, 4, 128), 1);
    // A ciphertext shorter than its tag.
    int auth = 0;
    // The payload length would be 3 - 4, which wraps to 4294967295 in 32 unsigned bits, so this
    // has to be refused before the subtraction is used.
    EXPECT_EQ(aes_decrypt_ccm(out.data(), 3, nullptr, 0, nonce.data(), 13, payload.data(), &outLen, 4, &auth,
                              key.data(), 128),
              0);
}

// Key size and the code that runs the cipher (the CPU's instructions or the tables).
class AesCross : public ::testing::TestWithParam<std::tuple<int, int>>
{
protected:
    // aes_set_impl returns the implementation in force after the call. A CPU without the
    // instructions skips the test; in any other case a mismatch is fatal, so the body does not run
    // on a path other than the one named in its parameter.
    void SetUp() override
    {
        const int impl = std::get<1>(GetParam());
        const int inForce = aes_set_impl(impl);
        if (impl == AES_IMPL_HW && !__builtin_cpu_supports("aes"))
            GTEST_SKIP() << "this CPU has no AES instructions";
        ASSERT_EQ(inForce, impl);
    }
    // Also runs after a skip. Without it the forced implementation would stay in force for the
    // tests that follow.
    void TearDown() override { aes_set_impl(AES_IMPL_AUTO); }
};

// Random keys, vectors and lengths against OpenSSL.
TEST_P(AesCross, CbcCtrEcbAndCcmMatchOpenSsl)
{
    const int bits = std::get<0>(GetParam());
    for (int round = 0; round < 60; ++round) {
        Bytes key = randomBytes(size_t(bits / 8)), iv = randomBytes(16);
        auto w = schedule(key);
        // 0 to 39 blocks, so empty input is among the lengths compared.
        size_t blocks = rng()() % 40;
        Bytes plain = randomBytes(blocks * 16);

        Bytes out(plain.size());
        ASSERT_EQ(aes_encrypt_cbc(plain.data(), plain.size(), out.data(), w.data(), bits, iv.data()), 1);
        EXPECT_EQ(out, evp::run("cbc", true, key, iv.data(), plain));
        // Decrypts OpenSSL's ciphertext and not the library's own, so that matching errors in both
        // directions cannot cancel out.
        Bytes foreign = evp::run("cbc", true, key, iv.data(), plain);
        Bytes back(foreign.size());
        aes_decrypt_cbc(foreign.data(), foreign.size(), back.data(), w.data(), bits, iv.data());
        EXPECT_EQ(back, plain);

        // The single-block call always reads 16 bytes, which an empty plaintext does not have.
        if (!plain.empty()) {
            uint8_t block[16];
            aes_encrypt(plain.data(), block, w.data(), bits);
            Bytes one(plain.begin(), plain.begin() + 16);
            EXPECT_EQ(Bytes(block, block + 16), evp::run("ecb", true, key, nullptr, one));
        }

        // Counters near the carry of the low bytes exercise the increment.
        if (round % 3 == 0)
            std::fill(iv.begin() + 12, iv.end(), 0xff);
        // CTR has no block rule, so any length from 0 to 699 is used, mostly ending in a partial
        // block.
        Bytes any = randomBytes(rng()() % 700);
        Bytes ctrOut(any.size());
        aes_encrypt_ctr(any.data(), any.size(), ctrOut.data(), w.data(), bits, iv.data());
        EXPECT_EQ(ctrOut, evp::run("ctr", true, key, iv.data(), any));

        // Covers just the valid ranges: nonces of 7 to 13 bytes and even tags of 4 to 16.
        size_t nlen = 7 + rng()() % 7, tlen = 4 + 2 * (rng()() % 7);
        Bytes nonce = randomBytes(nlen), assoc = randomBytes(rng()() % 100);
        Bytes payload = randomBytes(rng()() % 300);
        Bytes ccm(payload.size() + tlen);
        uint32_t ccmLen = 0;
        ASSERT_EQ(aes_encrypt_ccm(payload.data(), uint32_t(payload.size()), assoc.data(), uint32_t(assoc.size()),
                                  nonce.data(), uint32_t(nlen), ccm.data(), &ccmLen, uint32_t(tlen), key.data(),
                                  bits),
                  1);
        EXPECT_EQ(ccm, evp::ccmEncrypt(key, nonce, assoc, payload, int(tlen)));
    }
}

// The sizes the transport sends (a command, a key frame's prefix, large bodies),
// both paths on the same keys and data, decryption in place too.
TEST_P(AesCross, BothPathsGiveTheSameBytes)
{
    const int bits = std::get<0>(GetParam());
    for (size_t len : {size_t(16), size_t(48), size_t(64), size_t(80), size_t(128), size_t(1024), size_t(16384)}) {
        Bytes key = randomBytes(size_t(bits / 8)), iv = randomBytes(16), plain = randomBytes(len);
        auto w = schedule(key);
        Bytes mine(len), mac(16), block(16);
        ASSERT_EQ(aes_encrypt_cbc(plain.data(), len, mine.data(), w.data(), bits, iv.data()), 1);
        ASSERT_EQ(aes_encrypt_cbc_mac(plain.data(), len, mac.data(), w.data(), bits, iv.data()), 1);
        // Any 16 bytes are a valid ciphertext block, so the plaintext can serve as input; only its
        // first block is used.
        aes_decrypt(plain.data(), block.data(), w.data(), bits);

        const int impl = aes_set_impl(AES_IMPL_TABLE);
        Bytes table(len), tableMac(16), tableBlock(16);
        aes_encrypt_cbc(plain.data(), len, table.data(), w.data(), bits, iv.data());
        aes_encrypt_cbc_mac(plain.data(), len, tableMac.data(), w.data(), bits, iv.data());
        aes_decrypt(plain.data(), tableBlock.data(), w.data(), bits);
        aes_set_impl(impl);
        EXPECT_EQ(mine, table) << len;
        EXPECT_EQ(mac, tableMac) << len;
        EXPECT_EQ(block, tableBlock) << len;

        Bytes inPlace = mine;
        ASSERT_EQ(aes_decrypt_cbc(inPlace.data(), len, inPlace.data(), w.data(), bits, iv.data()), 1);
        EXPECT_EQ(inPlace, plain) << len;
    }
}

// Three key sizes by two implementations give six instances of each test above.
INSTANTIATE_TEST_SUITE_P(KeySizesAndPaths, AesCross,
                         ::testing::Combine(::testing::Values(128, 192, 256),
                                            ::testing::Values(int(AES_IMPL_TABLE), int(AES_IMPL_HW))));

} // namespace
