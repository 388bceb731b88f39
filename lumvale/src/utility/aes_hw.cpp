/*
 * Runs AES on the x86 AES instructions, for single blocks and for CBC. Each entry point turns the
 * caller's big-endian schedule words into round keys on its own stack, then loads, transforms and
 * stores blocks. Nothing survives a call but the cached CPU check. On other processors the same
 * functions are empty stubs that write no output, so callers have to ask available() first.
 */
#include "aes_hw.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define AES_HW_X86 1
#endif

namespace aes_hw {

#ifdef AES_HW_X86

namespace {

// Enables the instructions for the marked functions alone, so the rest of the program can still be
// built for, and run on, a CPU without them.
#define AES_TARGET __attribute__((target("aes,sse2")))

// Fifteen keys cover the longest case, 14 rounds plus the key xored in before the first; with nr
// 10 only k[0] to k[10] are used.
struct RoundKeys {
    __m128i k[15];
};

// Schedule word i holds bytes 4i..4i+3 big-endian; the instructions take the
// round key as its 16 bytes in order.
AES_TARGET void loadEncKeys(const uint32_t *w, int nr, RoundKeys &rk)
{
    for (int r = 0; r <= nr; ++r) {
        uint8_t b[16];
        for (int c = 0; c < 4; ++c) {
            // Word 0x00010203 becomes the bytes 00 01 02 03; loading the words directly on this
            // little-endian CPU would reverse each group of four.
            uint32_t v = w[4 * r + c];
            b[4 * c] = uint8_t(v >> 24);
            b[4 * c + 1] = uint8_t(v >> 16);
            b[4 * c + 2] = uint8_t(v >> 8);
            b[4 * c + 3] = uint8_t(v);
        }
        rk.k[r] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b));
    }
}

// The equivalent inverse cipher: keys in reverse order, the middle ones
// through InvMixColumns.
AES_TARGET void loadDecKeys(const uint32_t *w, int nr, RoundKeys &dk)
{
    RoundKeys ek{};
    loadEncKeys(w, nr, ek);
    // With nr 10, dk.k[0] is ek.k[10], dk.k[1] comes from ek.k[9] and dk.k[10] is ek.k[0]. The two
    // outer keys stay untransformed because no InvMixColumns step is applied around them.
    dk.k[0] = ek.k[nr];
    for (int r = 1; r < nr; ++r)
        dk.k[r] = _mm_aesimc_si128(ek.k[nr - r]);
    dk.k[nr] = ek.k[0];
}

AES_TARGET inline __m128i encrypt1(__m128i s, const RoundKeys &rk, int nr)
{
    s = _mm_xor_si128(s, rk.k[0]);
    // The last round has no MixColumns and needs its own instruction, so nr 10 means nine full
    // rounds and one final one.
    for (int r = 1; r < nr; ++r)
        s = _mm_aesenc_si128(s, rk.k[r]);
    return _mm_aesenclast_si128(s, rk.k[nr]);
}

AES_TARGET inline __m128i decrypt1(__m128i s, const RoundKeys &dk, int nr)
{
    s = _mm_xor_si128(s, dk.k[0]);
    for (int r = 1; r < nr; ++r)
        s = _mm_aesdec_si128(s, dk.k[r]);
    return _mm_aesdeclast_si128(s, dk.k[nr]);
}

inline __m128i load(const uint8_t *p)
{
    // The unaligned form is needed because callers pass plain byte pointers with no alignment
    // promise.
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

} // namespace

bool available()
{
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse2");
    return has;
}

AES_TARGET void encryptBlock(const uint8_t in[16], uint8_t out[16], const uint32_t *w, int nr)
{
    RoundKeys rk{};
    loadEncKeys(w, nr, rk);
    // The input is in a register before the store, so in and out may be the same block.
    store(out, encrypt1(load(in), rk, nr));
}

AES_TARGET void decryptBlock(const uint8_t in[16], uint8_t out[16], const uint32_t *w, int nr)
{
    RoundKeys dk{};
    loadDecKeys(w, nr, dk);
    store(out, decrypt1(load(in), dk, nr));
}

AES_TARGET void encryptCbc(const uint8_t *in, size_t len, uint8_t *out, uint8_t last[16], const uint32_t *w, int nr,
                           const uint8_t iv[16])
{
    RoundKeys rk{};
    loadEncKeys(w, nr, rk);
    // c is the chain: first the iv, then the ciphertext block just made. Each block needs the one
    // before it, so encryption cannot be run four at a time as decryption is.
    __m128i c = load(iv);
    for (size_t off = 0; off < len; off += 16) {
        c = encrypt1(_mm_xor_si128(c, load(in + off)), rk, nr);
        if (out)
            store(out + off, c);
    }
    // Written even without out, which lets a caller get just the final block, as a CBC-MAC needs.
    // With len 0 this is the iv.
    store(last, c);
}

// Blocks are independent when decrypting: four at a time keep the unit busy.
AES_TARGET void decryptCbc(const uint8_t *in, size_t len, uint8_t *out, const uint32_t *w, int nr,
                           const uint8_t iv[16])
{
    RoundKeys dk{};
    loadDecKeys(w, nr, dk);
    __m128i prev = load(iv);
    size_t off = 0;
    // A length of 96 takes one pass here for 64 bytes and leaves two blocks to the loop below.
    for (; off + 64 <= len; off += 64) {
        __m128i c0 = load(in + off), c1 = load(in + off + 16), c2 = load(in + off + 32), c3 = load(in + off + 48);
        __m128i s0 = _mm_xor_si128(c0, dk.k[0]), s1 = _mm_xor_si128(c1, dk.k[0]);
        __m128i s2 = _mm_xor_si128(c2, dk.k[0]), s3 = _mm_xor_si128(c3, dk.k[0]);
        for (int r = 1; r < nr; ++r) {
            s0 = _mm_aesdec_si128(s0, dk.k[r]);
            s1 = _mm_aesdec_si128(s1, dk.k[r]);
            s2 = _mm_aesdec_si128(s2, dk.k[r]);
            s3 = _mm_aesdec_si128(s3, dk.k[r]);
        }
        s0 = _mm_aesdeclast_si128(s0, dk.k[nr]);
        s1 = _mm_aesdeclast_si128(s1, dk.k[nr]);
        s2 = _mm_aesdeclast_si128(s2, dk.k[nr]);
        s3 = _mm_aesdeclast_si128(s3, dk.k[nr]);
        // The ciphertext is read whole before the first store: out may be in.
        store(out + off, _mm_xor_si128(s0, prev));
        store(out + off + 16, _mm_xor_si128(s1, c0));
        store(out + off + 32, _mm_xor_si128(s2, c1));
        store(out + off + 48, _mm_xor_si128(s3, c2));
        // Taken from the register, since with in-place work the bytes at in have been overwritten
        // by now.
        prev = c3;
    }
    for (; off < len; off += 16) {
        // Kept for the next block's xor, because the store below may replace it in memory.
        __m128i c = load(in + off);
        store(out + off, _mm_xor_si128(decrypt1(c, dk, nr), prev));
        prev = c;
    }
}

#else

bool available() { return false; }
void encryptBlock(const uint8_t *, uint8_t *, const uint32_t *, int) {}
void decryptBlock(const uint8_t *, uint8_t *, const uint32_t *, int) {}
void encryptCbc(const uint8_t *, size_t, uint8_t *, uint8_t *, const uint32_t *, int, const uint8_t *) {}
void decryptCbc(const uint8_t *, size_t, uint8_t *, const uint32_t *, int, const uint8_t *) {}

#endif

} // namespace aes_hw
