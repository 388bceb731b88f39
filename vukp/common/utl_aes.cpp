/*
 * Implements AES with 128, 192 and 256-bit keys in ECB, CBC and CTR modes, on tables computed at
 * compile time. An init call expands the key into the context, after which the block functions
 * only read it, while CBC and CTR also advance the context's Iv, so successive calls continue one
 * stream. The utl_ functions add argument checks, logging and padding on top of CBC, returning 0
 * or -1. A context must be initialised first, and its IV set again before an unrelated message.
 */
#include "utl_aes.h"

#include <array>
#include <cstring>

#include "utl_log.h"

namespace {

// Multiplies by 2 in GF(2^8). A bit shifted out of the top is folded back with 0x1b: 0x57 gives
// 0xae, and 0xae gives 0x15c, cut to 0x5c, then 0x47.
constexpr uint8_t xtime(uint8_t x)
{
    return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication: for each set bit of b, the matching doubling of a is XORed into p.
// With b = 3 the result is a ^ xtime(a).
constexpr uint8_t gmul(uint8_t a, uint8_t b)
{
    uint8_t p = 0;
    while (b) {
        if (b & 1)
            p ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return p;
}

constexpr uint8_t rotl8(uint8_t x, int n)
{
    return uint8_t((x << n) | (x >> (8 - n)));
}

struct Tables {
    std::array<uint8_t, 256> sbox{};
    std::array<uint8_t, 256> inv{};
};

// S-box from its definition: multiplicative inverse in GF(2^8) followed by the
// affine transform; inverses come from exp/log tables over the generator 3.
constexpr Tables makeTables()
{
    std::array<uint8_t, 256> exp{};
    std::array<uint8_t, 256> log{};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        exp[size_t(i)] = p;
        log[p] = uint8_t(i);
        // p ^ xtime(p) is p times 3, so p runs 1, 3, 5, 15 and so on through all 255 nonzero
        // values before repeating.
        p = uint8_t(p ^ xtime(p));
    }
    Tables t;
    for (int x = 0; x < 256; ++x) {
        // The inverse of 3^n is 3^(255-n). The modulo matters for x = 1, whose log is 0: index 255
        // was never filled, index 0 holds the right answer 1. Zero has no inverse and stays 0,
        // giving the S-box value 0x63.
        uint8_t b = x ? exp[size_t((255 - log[size_t(x)]) % 255)] : 0;
        uint8_t s = uint8_t(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
        t.sbox[size_t(x)] = s;
        t.inv[s] = uint8_t(x);
    }
    return t;
}

constexpr Tables kTables = makeTables();
static_assert(kTables.sbox[0x00] == 0x63 && kTables.sbox[0x53] == 0xed, "S-box");

// Sets the key length in 32-bit words and the round count. Any type other than the two named ones
// is treated as a 128-bit key.
void setType(aes_ctx_s *ctx, int type)
{
    switch (type) {
    case AES_192: ctx->Nk = 6; ctx->Nr = 12; break;
    case AES_256: ctx->Nk = 8; ctx->Nr = 14; break;
    default: ctx->Nk = 4; ctx->Nr = 10; break;
    }
}

// Fills RoundKey with 4 * (Nr + 1) words, one block per round plus the initial one: 44 words or
// 176 bytes for a 128-bit key, 60 words or 240 bytes for a 256-bit key. The key must supply Nk * 4
// bytes.
void expandKey(aes_ctx_s *ctx, const uint8_t *key)
{
    const uint32_t nk = ctx->Nk;
    const uint32_t words = 4 * (ctx->Nr + 1);
    uint8_t *w = ctx->RoundKey;
    std::memcpy(w, key, nk * 4);
    uint8_t rcon = 1;
    for (uint32_t i = nk; i < words; ++i) {
        uint8_t t[4];
        std::memcpy(t, w + (i - 1) * 4, 4);
        if (i % nk == 0) {
            // t[0] is overwritten first but is needed last, as the rotation moves it to the end.
            uint8_t first = t[0];
            t[0] = uint8_t(kTables.sbox[t[1]] ^ rcon);
            t[1] = kTables.sbox[t[2]];
            t[2] = kTables.sbox[t[3]];
            t[3] = kTables.sbox[first];
            rcon = xtime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            for (uint8_t &b : t)
                b = kTables.sbox[b];
        }
        for (int j = 0; j < 4; ++j)
            w[i * 4 + uint32_t(j)] = uint8_t(w[(i - nk) * 4 + uint32_t(j)] ^ t[j]);
    }
}

// The state is stored column by column: byte (row r, column c) at r + 4c.
void addRoundKey(uint8_t *s, const aes_ctx_s *ctx, uint32_t round)
{
    for (int i = 0; i < 16; ++i)
        s[i] ^= ctx->RoundKey[round * 16 + uint32_t(i)];
}

void shiftRows(uint8_t *s, bool inverse)
{
    uint8_t o[16];
    std::memcpy(o, s, 16);
    for (int r = 1; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Row r rotates left by r columns, or right for the inverse. For r = 1, column 3 takes
            // from column 0 forwards, and column 0 from column 3 backwards; the + 4 keeps the
            // index from going negative.
            int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
            s[r + 4 * c] = o[r + 4 * from];
        }
}

void mixColumns(uint8_t *s, bool inverse)
{
    // First row of the matrix; each further row is the one above rotated right. Forwards, row 0 is
    // 2 3 1 1 and row 1 is 1 2 3 1, which the index (k - r + 4) % 4 yields.
    const uint8_t m[4] = {uint8_t(inverse ? 14 : 2), uint8_t(inverse ? 11 : 3), uint8_t(inverse ? 13 : 1),
                          uint8_t(inverse ? 9 : 1)};
    for (int c = 0; c < 4; ++c) {
        uint8_t a[4];
        std::memcpy(a, s + 4 * c, 4);
        for (int r = 0; r < 4; ++r) {
            uint8_t v = 0;
            for (int k = 0; k < 4; ++k)
                v ^= gmul(a[k], m[(k - r + 4) % 4]);
            s[4 * c + r] = v;
        }
    }
}

// Logs the first failing argument. An empty input is refused like a null one, so decryption can
// rely on a last byte being present.
bool cbcArgsValid(const aes_ctx_s *ctx, const uint8_t *in, uint32_t in_len, const uint8_t *out,
                  const uint32_t *out_len)
{
    const char *what = !ctx                  ? "ctx is null"
                       : (!in || in_len == 0) ? "input is null"
                       : (!out || !out_len)   ? "output is null"
                                              : nullptr;
    if (what)
        utl_log_cprintf(VUK_LOG_LEVEL_ERROR, what);
    return what == nullptr;
}

void xorBlock(uint8_t *dst, const uint8_t *src)
{
    for (int i = 0; i < AES_BLOCKLEN; ++i)
        dst[i] ^= src[i];
}

} // namespace

extern "C" {

void AES_init_ctx(aes_ctx_s *ctx, const uint8_t *key, int type)
{
    // The sizes must be set first, because the key expansion reads Nk and Nr.
    setType(ctx, type);
    expandKey(ctx, key);
}

void AES_init_ctx_iv(aes_ctx_s *ctx, const uint8_t *key, const uint8_t *iv, int type)
{
    AES_init_ctx(ctx, key, type);
    std::memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ctx_set_iv(aes_ctx_s *ctx, const uint8_t *iv)
{
    std::memcpy(ctx->Iv, iv, AES_BLOCKLEN);
}

void AES_ECB_encrypt(const aes_ctx_s *ctx, uint8_t *s)
{
    addRoundKey(s, ctx, 0);
    for (uint32_t round = 1; round <= ctx->Nr; ++round) {
        for (int i = 0; i < 16; ++i)
            s[i] = kTables.sbox[s[i]];
        shiftRows(s, false);
        // The last round has no column mixing; decryption mirrors this by skipping it at round 0.
        if (round != ctx->Nr)
            mixColumns(s, false);
        addRoundKey(s, ctx, round);
    }
}

void AES_ECB_decrypt(const aes_ctx_s *ctx, uint8_t *s)
{
    addRoundKey(s, ctx, ctx->Nr);
    // The decrement happens in the test, so the body sees Nr - 1 down to 0; the key of round Nr
    // was applied above.
    for (uint32_t round = ctx->Nr; round-- > 0;) {
        shiftRows(s, true);
        for (int i = 0; i < 16; ++i)
            s[i] = kTables.inv[s[i]];
        addRoundKey(s, ctx, round);
        if (round != 0)
            mixColumns(s, true);
    }
}

// Works in place on whole blocks only: with a length of 20, the last 4 bytes stay unchanged. The
// last ciphertext block remains in Iv for the next call.
void AES_CBC_encrypt_buffer(aes_ctx_s *ctx, uint8_t *buf, size_t length)
{
    for (size_t off = 0; off + AES_BLOCKLEN <= length; off += AES_BLOCKLEN) {
        xorBlock(buf + off, ctx->Iv);
        AES_ECB_encrypt(ctx, buf + off);
        std::memcpy(ctx->Iv, buf + off, AES_BLOCKLEN);
    }
}

void AES_CBC_decrypt_buffer(aes_ctx_s *ctx, uint8_t *buf, size_t length)
{
    uint8_t next[AES_BLOCKLEN];
    for (size_t off = 0; off + AES_BLOCKLEN <= length; off += AES_BLOCKLEN) {
        // Decrypting in place destroys the ciphertext block, which is still needed as the chaining
        // value for the next one.
        std::memcpy(next, buf + off, AES_BLOCKLEN);
        AES_ECB_decrypt(ctx, buf + off);
        xorBlock(buf + off, ctx->Iv);
        std::memcpy(ctx->Iv, next, AES_BLOCKLEN);
    }
}

// XORs with the encrypted counter, so the same call encrypts and decrypts. A partial last block
// uses up a whole counter value; when splitting a stream, every piece but the last must be a
// multiple of 16 bytes.
void AES_CTR_xcrypt_buffer(aes_ctx_s *ctx, uint8_t *buf, size_t length)
{
    uint8_t stream[AES_BLOCKLEN];
    for (size_t off = 0; off < length; off += AES_BLOCKLEN) {
        std::memcpy(stream, ctx->Iv, AES_BLOCKLEN);
        AES_ECB_encrypt(ctx, stream);
        size_t n = length - off < AES_BLOCKLEN ? length - off : AES_BLOCKLEN;
        for (size_t i = 0; i < n; ++i)
            buf[off + i] ^= stream[i];
        // Increments Iv as a big-endian number, carrying on only while a byte wraps to zero: an
        // ending of 00 ff becomes 01 00.
        for (int i = AES_BLOCKLEN - 1; i >= 0 && ++ctx->Iv[i] == 0; --i) {
        }
    }
}

int utl_aes_init_ctx_iv(aes_ctx_s *ctx, uint8_t *key, uint8_t *iv, int type)
{
    if (!ctx) {
        utl_log_cprintf(VUK_LOG_LEVEL_ERROR, "ctx is null");
        return -1;
    }
    if (!key) {
        utl_log_cprintf(VUK_LOG_LEVEL_ERROR, "key is null");
        return -1;
    }
    if (!iv) {
        utl_log_cprintf(VUK_LOG_LEVEL_ERROR, "iv is null");
        return -1;
    }
    AES_init_ctx_iv(ctx, key, iv, type);
    return 0;
}

// On entry out_len holds the capacity of out, on success the padded length; it is unchanged on
// failure.
int utl_aes_cbc_encrypt_data(aes_ctx_s *ctx, uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t *out_len)
{
    if (!cbcArgsValid(ctx, in, in_len, out, out_len))
        return -1;
    // There is always padding, each byte holding the count: 5 bytes get 11 of value 11, and 16
    // bytes get a full block of 16, making 32.
    const uint32_t pad = AES_BLOCKLEN - in_len % AES_BLOCKLEN;
    // Summed in 64 bits, as a length near the 32-bit limit would wrap to a small number and pass
    // the capacity check.
    const uint64_t padded = uint64_t(in_len) + pad;
    if (padded > *out_len) {
        utl_log_cprintf(VUK_LOG_LEVEL_ERROR, "out buf is too small");
        return -1;
    }
    // memmove allows in and out to overlap or be the same buffer.
    std::memmove(out, in, in_len);
    std::memset(out + in_len, int(pad), pad);
    AES_CBC_encrypt_buffer(ctx, out, size_t(padded));
    *out_len = uint32_t(padded);
    return 0;
}

int utl_aes_cbc_decrypt_data(aes_ctx_s *ctx, uint8_t *in, uint32_t in_len, uint8_t *out, uint32_t *out_len)
{
    if (!cbcArgsValid(ctx, in, in_len, out, out_len))
        return -1;
    if (in_len % AES_BLOCKLEN) {
        utl_log_cprintf(VUK_LOG_LEVEL_ERROR, "input len should be mutiples of 16 bytes");
        return -1;
    }
    // The capacity must cover the whole ciphertext, although the text returned is at least one
    // byte shorter.
    if (in_len > *out_len) {
        utl_log_cprintf(VUK_LOG_LEVEL_ERROR, "out buf is too small");
        return -1;
    }
    std::memmove(out, in, in_len);
    AES_CBC_decrypt_buffer(ctx, out, in_len);
    // A wrong key or damaged data shows as bad padding; refuse it rather than
    // cut the text at a random length.
    const uint8_t pad = out[in_len - 1];
    // A pad of at most 16 also keeps the loop inside the buffer, since in_len is a nonzero
    // multiple of 16.
    bool ok = pad >= 1 && pad <= AES_BLOCKLEN;
    for (uint32_t i = 0; ok && i < pad; ++i)
        ok = out[in_len - 1 - i] == pad;
    if (!ok) {
        std::memset(out, 0, in_len);
        utl_log_cprintf(VUK_LOG_LEVEL_ERROR, "invalid padding");
        return -1;
    }
    *out_len = in_len - pad;
    return 0;
}

} // extern "C"
