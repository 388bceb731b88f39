/*
 * Builds and checks the texts of the opening handshake, derives the accept key, encodes the header
 * of an outgoing frame and turns raw bytes into log text. Both handshake checks go through
 * upgrade_with first, which finds the end of the headers, the upgrade token and one named header;
 * each then tests the first line and the key in its own way. Header values are passed around as a
 * pointer into the caller's text plus a length, without a NUL, so they are usable only as long as
 * that text is. Nothing is kept between calls, so a check that reported unfinished headers can be
 * repeated on the longer text.
 */
#include "ws_parser.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base64.h"
#include "lumv_log.h"
#include "ss_random.h"
#include "ws_sha1.h"

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t';
}

// Value of the first header named `name` (any case) among the header lines
// of text[0..end): *value points into text, *valuelen excludes surrounding
// blanks. False when there is none.
bool find_header(const char *text, int end, const char *name, const char **value, int *valuelen)
{
    const int namelen = (int)strlen(name);
    int pos = 0;
    // The first line is the request or status line.
    while (pos + 1 < end && !(text[pos] == '\r' && text[pos + 1] == '\n'))
        ++pos;
    pos += 2;
    while (pos < end) {
        int eol = pos;
        while (eol + 1 < end && !(text[eol] == '\r' && text[eol + 1] == '\n'))
            ++eol;
        // A last line without CR LF stops the scan one byte early; moving eol to end keeps its
        // final byte in the value.
        if (eol + 1 >= end)
            eol = end;
        // The empty line that closes the headers gives a search over 0 bytes, so it has no colon
        // and is skipped like any other line without one.
        const char *colon = static_cast<const char *>(memchr(text + pos, ':', (size_t)(eol - pos)));
        if (colon) {
            int n = (int)(colon - (text + pos));
            while (n > 0 && is_space(text[pos + n - 1]))
                --n;
            if (n == namelen && strncasecmp(text + pos, name, (size_t)n) == 0) {
                const char *v = colon + 1;
                const char *e = text + eol;
                while (v < e && is_space(*v))
                    ++v;
                while (e > v && is_space(e[-1]))
                    --e;
                *value = v;
                *valuelen = (int)(e - v);
                return true;
            }
        }
        pos = eol + 2;
    }
    return false;
}

// "Upgrade" names websocket among its comma-separated tokens (any case).
bool upgrade_ok(const char *text, int end)
{
    const char *v = nullptr;
    int n = 0;
    if (!find_header(text, end, "Upgrade", &v, &n))
        return false;
    int i = 0;
    while (i < n) {
        while (i < n && (is_space(v[i]) || v[i] == ','))
            ++i;
        // For "h2c, websocket" the first token is 0..3 with length 3; the comma and blank are
        // skipped and the next is 5..14 with length 9, which matches. The length test keeps
        // "websocket2" out.
        int j = i;
        while (j < n && v[j] != ',' && !is_space(v[j]))
            ++j;
        if (j - i == 9 && strncasecmp(v + i, "websocket", 9) == 0)
            return true;
        i = j;
    }
    return false;
}

// The first line, up to its CR LF (or end).
int first_line_length(const char *text, int end)
{
    int n = 0;
    while (n + 1 < end && !(text[n] == '\r' && text[n + 1] == '\n'))
        ++n;
    return n;
}

// "GET <target> HTTP/1.1": the only request that may open a connection.
bool request_line_ok(const char *text, int end)
{
    const int n = first_line_length(text, end);
    static const char kMethod[] = "GET ";
    static const char kVersion[] = " HTTP/1.1";
    const int m = (int)sizeof kMethod - 1, v = (int)sizeof kVersion - 1;
    // The shortest line that passes is "GET / HTTP/1.1" with 4 + 1 + 9 = 14 bytes. The length is
    // tested first because both compares would otherwise reach outside a short line.
    if (n < m + 1 + v || memcmp(text, kMethod, (size_t)m) != 0 || memcmp(text + n - v, kVersion, (size_t)v) != 0)
        return false;
    // A blank inside the target would make a fourth word in the line, so "GET /a b HTTP/1.1" is
    // refused.
    for (int i = m; i < n - v; ++i)
        if (text[i] == ' ' || text[i] == '\t')
            return false;
    return true;
}

// "HTTP/1.1 101 ...": the server switched protocols.
bool status_line_ok(const char *text, int end)
{
    const int n = first_line_length(text, end);
    static const char kStatus[] = "HTTP/1.1 101";
    const int s = (int)sizeof kStatus - 1;
    // The byte after 101 must be a blank or the end of the line, so "HTTP/1.1 1010" fails; the
    // reason text is not looked at.
    return n >= s && memcmp(text, kStatus, (size_t)s) == 0 && (n == s || text[s] == ' ');
}

bool base64_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// A client key: base64 of 16 bytes, 22 characters and "==".
bool key_ok(const char *v, int n)
{
    // 16 bytes are 128 bits: 21 characters carry 126 of them and the 22nd the last two, so two "="
    // fill the group up to 24.
    if (n != 24 || v[22] != '=' || v[23] != '=')
        return false;
    for (int i = 0; i < 22; ++i)
        if (!base64_char(v[i]))
            return false;
    return true;
}

// The common part of both checks: complete headers (-1), an upgrade to
// websocket (-2) and the header `name` (-3); 0 with its value.
int upgrade_with(const char *text, int len, const char *name, int *end, const char **value, int *valuelen)
{
    *end = wpparser_headers_end(text, len);
    if (*end < 0)
        return -1;
    // Tested before the named header, so a text that lacks both gives -2 and not -3.
    if (!upgrade_ok(text, *end))
        return -2;
    return find_header(text, *end, name, value, valuelen) ? 0 : -3;
}

} // namespace

extern "C" {

int wpparser_headers_end(const char *text, int len)
{
    if (!text)
        return -1;
    // With fewer than four bytes the loop never runs and the result is -1. Example: "A\r\n\r\n"
    // matches at i = 1 and gives 5.
    for (int i = 0; i + 3 < len; ++i)
        if (text[i] == '\r' && text[i + 1] == '\n' && text[i + 2] == '\r' && text[i + 3] == '\n')
            return i + 4;
    return -1;
}

int wpparser_client_get_requestkeystr(uint32_t ip, uint16_t port, char *out, int outsize,
                                      char key[WS_KEY_TEXT_SIZE])
{
    if (!out || !key || outsize <= 0)
        return -1;
    uint8_t raw[WS_CLIENT_KEY_BYTES];
    if (ss_random_bytes(raw, sizeof raw) != 0)
        return -1;
    size_t n = base64_encode(raw, reinterpret_cast<uint8_t *>(key), sizeof raw, 0);
    key[n] = 0;
    // Four octets of up to three digits and three dots take 15 characters, which with the NUL fill
    // the array exactly.
    char host[16];
    snprintf(host, sizeof host, "%u.%u.%u.%u", ip & 0xFFu, (ip >> 8) & 0xFFu, (ip >> 16) & 0xFFu, ip >> 24);
    int len = snprintf(out, (size_t)outsize,
                       "GET /chat HTTP/1.1\r\n"
                       "Host: %s:%u\r\n"
                       "Upgrade: websocket\r\n"
                       "Connection: Upgrade\r\n"
                       "Sec-WebSocket-Key: %s\r\n"
                       "Origin: http://%s:%u\r\n"
                       "Sec-WebSocket-Protocol: chat, superchat\r\n"
                       "Sec-WebSocket-Version: 13\r\n"
                       "\r\n",
                       host, (unsigned)port, key, host, (unsigned)port);
    // snprintf returns the length the whole text needs, so a result equal to outsize already means
    // that the last character was cut off. The key has been written by then even when the result
    // is -1.
    return len > 0 && len < outsize ? len : -1;
}

int wpparser_get_acceptkey(const char *key, int keylen, char out[WS_ACCEPT_TEXT_SIZE])
{
    const int guidlen = (int)sizeof WS_GUID - 1;
    // The GUID has 36 characters, which leaves at most 92 for the key; a normal key of 24 makes
    // 60.
    if (!key || !out || keylen < 0 || keylen + guidlen > WS_KEY_GUID_MAX)
        return -1;
    SHA1_CTX ctx;
    uint8_t digest[SHA1_BLOCK_SIZE];
    sha1_init(&ctx);
    sha1_update(&ctx, reinterpret_cast<const uint8_t *>(key), (size_t)keylen);
    sha1_update(&ctx, reinterpret_cast<const uint8_t *>(WS_GUID), (size_t)guidlen);
    sha1_final(&ctx, digest);
    size_t n = base64_encode(digest, reinterpret_cast<uint8_t *>(out), sizeof digest, 0);
    out[n] = 0;
    return 0;
}

int wpparser_client_checkhandshake_response(const char *text, int len, const char *key, int *offset)
{
    if (!text || !key || !offset)
        return -6;
    const char *v = nullptr;
    int n = 0;
    int end = 0;
    int r = upgrade_with(text, len, "Sec-WebSocket-Accept", &end, &v, &n);
    if (r != 0)
        return r;
    // Comes after the header tests, so a 400 answer without an Upgrade header is reported as -2
    // and not as -5.
    if (!status_line_ok(text, end))
        return -5;
    char expected[WS_ACCEPT_TEXT_SIZE];
    // The lengths are compared first because v has no NUL and may be shorter than the expected
    // text. Unlike header names, the key must match in case too.
    if (wpparser_get_acceptkey(key, (int)strlen(key), expected) != 0 || n != (int)strlen(expected) ||
        memcmp(v, expected, (size_t)n) != 0)
        return -4;
    *offset = end;
    return 0;
}

int wpparser_checkhandshake_response(const char *text, int len, char *answer, int answersize, int *answerlen,
                                     int *offset)
{
    if (!text || !answer || !answerlen || !offset)
        return -6;
    const char *v = nullptr;
    int n = 0;
    int end = 0;
    int r = upgrade_with(text, len, "Sec-WebSocket-Key", &end, &v, &n);
    if (r != 0)
        return r;
    if (!request_line_ok(text, end))
        return -7;
    const char *version = nullptr;
    int versionlen = 0;
    // The whole value must be "13"; a list such as "13, 8" has length 5 and is refused.
    if (!find_header(text, end, "Sec-WebSocket-Version", &version, &versionlen) || versionlen != 2 ||
        memcmp(version, "13", 2) != 0)
        return -8;
    // Tested before key_ok, which would report every wrong length as -4. A key of 93 characters or
    // more gives -5, since 93 + 36 = 129; a shorter one that is not 24 long gives -4.
    if (n + (int)sizeof WS_GUID - 1 > WS_KEY_GUID_MAX)
        return -5;
    if (!key_ok(v, n))
        return -4;
    char accept[WS_ACCEPT_TEXT_SIZE];
    if (wpparser_get_acceptkey(v, n, accept) != 0)
        return -5;
    int w = snprintf(answer, (size_t)answersize,
                     "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Accept: %s\r\n\r\n",
                     accept);
    // A cut answer must not be sent, so it counts as a failure, and *answerlen and *offset stay
    // unchanged as on every other failure.
    if (w <= 0 || w >= answersize)
        return -6;
    *answerlen = w;
    *offset = end;
    return 0;
}

int wpparser_test_shabase64(void)
{
    const char *key = "dGhlIHNhbXBsZSBub25jZQ==";
    char accept[WS_ACCEPT_TEXT_SIZE];
    wpparser_get_acceptkey(key, (int)strlen(key), accept);
    LUMV_LOGI("base64 realSec_WebSocket_Key = %s Accept_WebSocket_Key = %s\n", key, accept);
    return 0;
}

int wpparser_get_add_wsheader(uint64_t length, int opcode, uint8_t out[WS_FRAME_HEADER_MAX], int *outlen,
                              int maskflag, uint8_t maskingkey[4])
{
    if (!out || !outlen || opcode < 0 || opcode > 15 || (maskflag && !maskingkey))
        return -1;
    out[0] = (uint8_t)(0x80 | opcode);
    const uint8_t maskbit = maskflag ? 0x80 : 0;
    int n;
    // The length takes the smallest form that holds it, high byte first. 125 fits in the second
    // byte; 300 is written as 126, 0x01, 0x2C; 65536 needs 127 and eight bytes. With masking the
    // second byte for 300 becomes 0xFE.
    if (length < 126) {
        out[1] = (uint8_t)(maskbit | length);
        n = 2;
    } else if (length <= 0xFFFF) {
        out[1] = (uint8_t)(maskbit | 126);
        out[2] = (uint8_t)(length >> 8);
        out[3] = (uint8_t)length;
        n = 4;
    } else {
        out[1] = (uint8_t)(maskbit | 127);
        for (int i = 0; i < 8; ++i)
            out[2 + i] = (uint8_t)(length >> (56 - 8 * i));
        n = 10;
    }
    // The longest header is 10 + 4 = 14 bytes, which is WS_FRAME_HEADER_MAX. The payload is not
    // touched here: the caller has to mask it with the key returned in maskingkey.
    if (maskflag) {
        if (ss_random_bytes(maskingkey, 4) != 0)
            return -1;
        memcpy(out + n, maskingkey, 4);
        n += 4;
    }
    *outlen = n;
    return 0;
}

int ws_log_text(const void *data, int len, int max, char *out, int outsize)
{
    if (!out || outsize <= 0)
        return 0;
    const auto *p = static_cast<const uint8_t *>(data);
    int w = 0;
    for (int i = 0; p && i < len && i < max; ++i) {
        // The backslash is escaped as well, so that a \x in the output always starts an escape and
        // never stands for logged text.
        const bool plain = p[i] >= 0x20 && p[i] < 0x7F && p[i] != '\\';
        const int need = plain ? 1 : 4;
        // An escape is written whole or not at all: a line feed needs 4 characters and fits when
        // outsize is 5, but with 4 the loop ends and the text stays empty.
        if (w + need > outsize - 1)
            break;
        if (plain)
            out[w++] = (char)p[i];
        else
            w += snprintf(out + w, (size_t)(outsize - w), "\\x%02x", p[i]);
    }
    out[w] = 0;
    return w;
}

} // extern "C"
