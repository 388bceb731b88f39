/*
 * Converts bytes to base64 text and back, holding no state between calls. Both directions can be
 * called without an output buffer to learn the size first. The decoder reports no errors: odd
 * characters still yield bytes, so a caller judges a text by its decoded length.
 */
#include "base64.h"

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr size_t kLineChars = 76;

uint8_t valueOf(uint8_t c)
{
    if (c >= 'A' && c <= 'Z')
        return uint8_t(c - 'A');
    if (c >= 'a' && c <= 'z')
        return uint8_t(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    // The caller keeps only the low six bits, so a '=' inside the text (code 61) counts as 61.
    return c;
}

} // namespace

extern "C" {

size_t base64_encode(const uint8_t in[], uint8_t out[], size_t len, int newline_flag)
{
    if (!out) {
        size_t n = (len + 2) / 3 * 4;
        // 57 input bytes fill one 76-character line. For 58 bytes this gives 80 characters and one
        // line feed, 81 in all.
        return newline_flag ? n + len / 57 : n;
    }
    size_t o = 0, col = 0;
    for (size_t i = 0; i < len; i += 3) {
        uint32_t b = uint32_t(in[i]) << 16;
        size_t have = len - i < 3 ? len - i : 3;
        if (have > 1)
            b |= uint32_t(in[i + 1]) << 8;
        if (have > 2)
            b |= in[i + 2];
        out[o++] = uint8_t(kAlphabet[(b >> 18) & 0x3f]);
        out[o++] = uint8_t(kAlphabet[(b >> 12) & 0x3f]);
        out[o++] = have > 1 ? uint8_t(kAlphabet[(b >> 6) & 0x3f]) : uint8_t('=');
        out[o++] = have > 2 ? uint8_t(kAlphabet[b & 0x3f]) : uint8_t('=');
        col += 4;
        // Only whole groups end a line, so a text gets len / 57 line feeds.
        if (newline_flag && col == kLineChars && have == 3) {
            out[o++] = '\n';
            col = 0;
        }
    }
    return o;
}

size_t base64_decode(const uint8_t in[], uint8_t out[], size_t len)
{
    if (!in)
        return 0;
    for (int k = 0; k < 2 && len > 0 && in[len - 1] == '='; ++k)
        --len;
    // One walk both counts and writes, so a counting call and a writing call
    // always agree.
    size_t i = 0, o = 0;
    while (i < len) {
        if (in[i] == '\n' && ++i >= len)
            break;
        size_t have = len - i < 4 ? len - i : 4;
        uint32_t b = 0;
        for (size_t k = 0; k < 4; ++k)
            b = b << 6 | (k < have ? (valueOf(in[i + k]) & 0x3fu) : 0u);
        // The loop condition guarantees have is at least 1, so this cannot wrap. "Zg" has two
        // characters: b is 0x660000 and the single byte written is 0x66.
        size_t bytes = have - 1; // 4 -> 3, 3 -> 2, 2 -> 1, 1 -> none
        for (size_t k = 0; k < bytes; ++k) {
            if (out)
                out[o] = uint8_t(b >> (16 - 8 * k));
            ++o;
        }
        i += have;
    }
    return o;
}

} // extern "C"
