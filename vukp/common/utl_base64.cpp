/*
 * Converts between bytes and padded base64 text, three bytes to four characters. Encoding packs
 * each group into 24 bits and looks up its four 6-bit values in kAlphabet; decoding goes back
 * through kDecode, built from the same characters. Both allocate the result before their loop, and
 * decoding frees it again when it meets a bad character.
 */
#include "utl_base64.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Built at compile time, so concurrent first calls never see a partial table.
constexpr std::array<int8_t, 256> makeDecodeTable()
{
    std::array<int8_t, 256> t{};
    // -1 marks a byte outside the alphabet, and "=" keeps that mark too.
    for (auto &v : t)
        v = -1;
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i)
        t[size_t(uint8_t(alphabet[i]))] = int8_t(i);
    return t;
}

constexpr std::array<int8_t, 256> kDecode = makeDecodeTable();

} // namespace

extern "C" {

char *utl_base64_encode(const uint8_t *in, uint32_t inSize)
{
    if (!in)
        return nullptr;
    const size_t outLen = (size_t(inSize) + 2) / 3 * 4;
    char *out = static_cast<char *>(std::malloc(outLen + 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    // The single byte 0x4D gives v = 0x4D0000 and the values 19 and 16, so the text is "TQ==".
    for (uint32_t i = 0; i < inSize; i += 3) {
        const uint32_t left = inSize - i;
        uint32_t v = uint32_t(in[i]) << 16;
        if (left > 1)
            v |= uint32_t(in[i + 1]) << 8;
        if (left > 2)
            v |= in[i + 2];
        out[o++] = kAlphabet[(v >> 18) & 63];
        out[o++] = kAlphabet[(v >> 12) & 63];
        out[o++] = left > 1 ? kAlphabet[(v >> 6) & 63] : '=';
        out[o++] = left > 2 ? kAlphabet[v & 63] : '=';
    }
    out[o] = '\0';
    return out;
}

uint8_t *utl_base64_decode(const char *in, uint32_t *out_size)
{
    if (out_size)
        *out_size = 0;
    if (!in || !*in || !out_size)
        return nullptr;
    const size_t len = std::strlen(in);
    // The second test keeps the byte count within the 32 bits of *out_size.
    if (len % 4 != 0 || len / 4 * 3 > UINT32_MAX)
        return nullptr;
    // len is at least 4 here, so in[len - 2] exists.
    size_t pad = 0;
    if (in[len - 1] == '=')
        pad = in[len - 2] == '=' ? 2 : 1;
    const size_t outLen = len / 4 * 3 - pad;
    uint8_t *out = static_cast<uint8_t *>(std::malloc(outLen ? outLen : 1));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < len; i += 4) {
        const bool last = i + 4 == len;
        uint32_t v = 0;
        for (size_t k = 0; k < 4; ++k) {
            const char c = in[i + k];
            int8_t d = kDecode[uint8_t(c)];
            // "=" counts as zero bits only in the places pad covers. "A===" has pad 2, so its "="
            // at k = 1 is still refused.
            if (c == '=' && last && k >= 4 - pad)
                d = 0;
            if (d < 0) {
                std::free(out);
                return nullptr;
            }
            v = v << 6 | uint32_t(d);
        }
        // "TQ==" has pad 2, so only the top byte of v, 0x4D, is written.
        const size_t n = last ? 3 - pad : 3;
        for (size_t k = 0; k < n; ++k)
            out[o++] = uint8_t(v >> (16 - 8 * k));
    }
    *out_size = uint32_t(o);
    return out;
}

} // extern "C"
