/*
 * Computes a SHA-1 digest incrementally over a context that the caller owns. Input bytes collect
 * in the context's 64-byte buffer, and each full buffer is mixed into five 32-bit state words.
 * Initialisation must come first, then any number of updates, then the final step, which pads the
 * message and writes the digest. The final step leaves the padded state behind, so the context
 * must be initialised again before it hashes another message.
 */
#include "ws_sha1.h"

#include <string.h>

namespace {

// n must lie in 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t rol(uint32_t v, int n)
{
    return (v << n) | (v >> (32 - n));
}

} // namespace

extern "C" {

void sha1_transform(SHA1_CTX *ctx, const uint8_t data[64])
{
    uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = (uint32_t)data[4 * i] << 24 | (uint32_t)data[4 * i + 1] << 16 | (uint32_t)data[4 * i + 2] << 8 |
               (uint32_t)data[4 * i + 3];
    for (int i = 16; i < 80; ++i)
        w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    uint32_t a = ctx->state[0], b = ctx->state[1], c = ctx->state[2], d = ctx->state[3], e = ctx->state[4];
    for (int i = 0; i < 80; ++i) {
        uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        uint32_t t = rol(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rol(b, 30);
        b = a;
        a = t;
    }
    ctx->state[0] += a;
    ctx->state[1] += b;
    ctx->state[2] += c;
    ctx->state[3] += d;
    ctx->state[4] += e;
}

void sha1_init(SHA1_CTX *ctx)
{
    memset(ctx, 0, sizeof *ctx);
    ctx->state[0] = 0x67452301u;
    ctx->state[1] = 0xEFCDAB89u;
    ctx->state[2] = 0x98BADCFEu;
    ctx->state[3] = 0x10325476u;
    ctx->state[4] = 0xC3D2E1F0u;
}

void sha1_update(SHA1_CTX *ctx, const uint8_t *data, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        ctx->data[ctx->datalen++] = data[i];
        // Emptying the buffer as soon as it fills keeps datalen in 0..63 between calls, so
        // sha1_final has room for its 0x80 byte.
        if (ctx->datalen == 64) {
            sha1_transform(ctx, ctx->data);
            ctx->bitlen += 512;
            ctx->datalen = 0;
        }
    }
}

void sha1_final(SHA1_CTX *ctx, uint8_t hash[SHA1_BLOCK_SIZE])
{
    // Taken before padding so that only message bits count: 3 buffered bytes and no full block
    // give 24.
    const uint64_t bits = ctx->bitlen + (uint64_t)ctx->datalen * 8;
    uint32_t i = ctx->datalen;
    // The padding's 0x80 and the 8-byte length need 9 bytes: past 55 bytes
    // they spill into one more block.
    ctx->data[i++] = 0x80;
    if (i > 56) {
        memset(ctx->data + i, 0, 64 - i);
        sha1_transform(ctx, ctx->data);
        i = 0;
    }
    memset(ctx->data + i, 0, 56 - i);
    for (int j = 0; j < 8; ++j)
        ctx->data[63 - j] = (uint8_t)(bits >> (8 * j));
    sha1_transform(ctx, ctx->data);
    for (int j = 0; j < 5; ++j)
        for (int b = 0; b < 4; ++b)
            hash[4 * j + b] = (uint8_t)(ctx->state[j] >> (24 - 8 * b));
}

} // extern "C"
