// The opening handshake: the accept key (RFC 6455 sample and SHA-1 against
// the openssl tool), the request this side writes, and both checks over a
// table of answers and requests and at every split of the bytes.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>

#include <string>
#include <vector>

#include "base64.h"
#include "ws_parser.h"
#include "ws_sha1.h"

namespace {

// Checks the handshake functions from the digest up: SHA-1 against an outside tool, the accept
// key, the request text, then the server's and the client's checks, and last the log text. The two
// digest helpers both return 40 hex digits, so their results compare directly. The check tests
// build messages with request and answer, pass them with an explicit length, and compare the
// return code and the offset where the handshake ends. The SHA-1 comparison needs the openssl tool
// and a writable /tmp.
std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        // Two digits and the terminating zero fill b exactly; the 02 keeps a leading zero, so 10
        // becomes 0a.
        snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The digest the openssl tool gives for the bytes.
std::string openssl_sha1(const std::string &data)
{
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/wssha1XXXXXX";
    int fd = mkstemp(path);
    EXPECT_EQ(write(fd, data.data(), data.size()), (ssize_t)data.size());
    close(fd);
    std::string cmd = std::string("openssl dgst -sha1 -r ") + path;
    FILE *p = popen(cmd.c_str(), "r");
    char line[256] = {};
    std::string out;
    // With -r the digest comes first on the line, and 20 bytes make 40 digits. If the tool prints
    // nothing the result stays empty, which equals no digest, so the test fails instead of passing
    // unnoticed.
    if (p && fgets(line, sizeof line, p))
        out = std::string(line).substr(0, 40);
    if (p)
        pclose(p);
    // Removed only after pclose has waited for the tool to finish reading.
    unlink(path);
    return out;
}

std::string sha1(const std::string &data)
{
    SHA1_CTX ctx;
    // SHA1_BLOCK_SIZE is the size of the 20-byte digest here, not of the 64-byte block SHA-1 works
    // on.
    uint8_t d[SHA1_BLOCK_SIZE];
    sha1_init(&ctx);
    // Fed in uneven chunks: the block boundary must not matter.
    size_t off = 0, step = 1;
    while (off < data.size()) {
        size_t n = std::min(step, data.size() - off);
        sha1_update(&ctx, reinterpret_cast<const uint8_t *>(data.data()) + off, n);
        off += n;
        // The steps are 1, 4, 13, 40, 121, so the fifth chunk starts at byte 58: with enough data
        // it completes one block, covers a whole one and begins a third. Empty data makes no
        // update call at all.
        step = step * 3 + 1;
    }
    sha1_final(&ctx, d);
    return hex(d, sizeof d);
}

TEST(WsAcceptKey, SampleOfRfc6455)
{
    const char *key = "dGhlIHNhbXBsZSBub25jZQ==";
    char accept[WS_ACCEPT_TEXT_SIZE];
    ASSERT_EQ(wpparser_get_acceptkey(key, 24, accept), 0);
    // The 20-byte digest of key and GUID becomes 28 base64 characters, the last one padding.
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(wpparser_test_shabase64(), 0);
}

TEST(WsAcceptKey, KeyThatDoesNotFitWithTheGuidIsRefused)
{
    char accept[WS_ACCEPT_TEXT_SIZE];
    // The GUID has 36 characters, so this key and the GUID fill WS_KEY_GUID_MAX exactly. The
    // function does not look at what the key contains; the server's check does that.
    std::string fits(WS_KEY_GUID_MAX - 36, 'k');
    EXPECT_EQ(wpparser_get_acceptkey(fits.data(), (int)fits.size(), accept), 0);
    std::string over = fits + "k";
    EXPECT_EQ(wpparser_get_acceptkey(over.data(), (int)over.size(), accept), -1);
}

TEST(WsSha1, MatchesTheOpensslToolOnRandomInputs)
{
    // SHA-1 padding takes at least 9 bytes. 55 bytes still fit one 64-byte block and 56 need a
    // second; 119 and 120 are the same edge one block later.
    std::vector<size_t> lengths = {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 4099};
    for (int i = 0; i < 5; ++i)
        lengths.push_back((size_t)(rand() % 3000));
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        std::string data(n, '\0');
        // The full count is checked, so no part of the input is left as zeros by a short read; for
        // length 0 the expected count is 0.
        ASSERT_EQ(getrandom(&data[0], n, 0), (ssize_t)n);
        EXPECT_EQ(sha1(data), openssl_sha1(data));
    }
}

TEST(WsRequest, FreshSixteenByteKeyAndTheServersAddress)
{
    char req[WS_HANDSHAKE_TEXT_SIZE], key[WS_KEY_TEXT_SIZE];
    // The first octet is in the lowest byte, so this is 127.0.0.1.
    const uint32_t ip = 127u | (1u << 24);
    int len = wpparser_client_get_requestkeystr(ip, 8080, req, sizeof req, key);
    ASSERT_GT(len, 0);
    EXPECT_EQ(strlen(req), (size_t)len);
    EXPECT_EQ(strlen(key), 24u);
    uint8_t raw[32];
    // A 16-byte key encodes to 22 characters and two of padding, which is the 24 checked above.
    EXPECT_EQ(base64_decode(reinterpret_cast<uint8_t *>(key), raw, 24), 16u);
    const std::string text = req;
    // A search from position 0 backwards can match only at the start, so this tests the first
    // line.
    EXPECT_EQ(text.rfind("GET /chat HTTP/1.1\r\n", 0), 0u);
    // The leading line break ties the name to the start of a line; the text inside another
    // header's value would not match.
    EXPECT_NE(text.find("\r\nHost: 127.0.0.1:8080\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nOrigin: http://127.0.0.1:8080\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nSec-WebSocket-Key: " + std::string(key) + "\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\nSec-WebSocket-Version: 13\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 4), "\r\n\r\n");
    // Every request has its own key.
    char key2[WS_KEY_TEXT_SIZE];
    ASSERT_GT(wpparser_client_get_requestkeystr(ip, 8080, req, sizeof req, key2), 0);
    EXPECT_STRNE(key, key2);
}

// This pair belongs together: kAccept is the answer to kKey, so neither can be changed alone.
const char kKey[] = "dGhlIHNhbXBsZSBub25jZQ==";
const char kAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

// Each header passed in brings its own line end; the one added here forms the empty line that ends
// the handshake. The same holds for answer.
std::string request(const std::string &headers)
{
    return "GET /chat HTTP/1.1\r\nHost: server.example.com\r\n" + headers + "\r\n";
}

std::string answer(const std::string &headers)
{
    return "HTTP/1.1 101 Switching Protocols\r\n" + headers + "\r\n";
}

struct ServerRow {
    const char *name;
    std::string text;
    // 0 for a pass, otherwise the code of the check that failed. The client's table uses this type
    // too, but the codes of the two functions are separate: -5 is an over-long key for the server
    // and a bad status line for the client.
    int ret;
};

TEST(WsHandshakeCheck, ServerChecksTheRequest)
{
    const std::string up = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    const std::string v13 = "Sec-WebSocket-Version: 13\r\n";
    const std::string key = "Sec-WebSocket-Key: " + std::string(kKey) + "\r\n";
    // Everything but the key is valid, so the code can only come from the key.
    const auto keyed = [&](const std::string &k) { return request(up + "Sec-WebSocket-Key: " + k + "\r\n" + v13); };
    // Most rows break one thing. POST over HTTP/1.0 also has a bad key and version, and its -7
    // shows that the request line is judged before them. The 17-byte key has the usual 24
    // characters, so a length test alone would let it through. Version 130 catches a comparison
    // that stops after 13. Two passing rows have no Connection header, so it is not required.
    const std::vector<ServerRow> rows = {
        {"standard", request(up + key + v13), 0},
        {"lower-case names", request("upgrade: websocket\r\nconnection: upgrade\r\nsec-websocket-key: " +
                                     std::string(kKey) + "\r\nsec-websocket-version: 13\r\n"),
         0},
        {"odd case and blanks", request("UPGRADE:WebSocket  \r\nSEC-WEBSOCKET-KEY: \t" + std::string(kKey) +
                                        " \r\nSec-WebSocket-Version:13 \r\n"),
         0},
        {"upgrade among tokens", request("Upgrade: h2c, websocket\r\n" + key + v13), 0},
        {"no upgrade", request("Connection: Upgrade\r\n" + key + v13), -2},
        {"upgrade to something else", request("Upgrade: h2c\r\n" + key + v13), -2},
        {"no key", request(up + v13), -3},
        {"key named in a value only", request(up + "X-Note: Sec-WebSocket-Key: " + kKey + "\r\n" + v13), -3},
        {"empty key", keyed(""), -4},
        {"one-character key", keyed("k"), -4},
        {"key of 15 bytes", keyed("dGhlIHNhbXBsZSBub25j"), -4},
        {"key of 17 bytes", keyed("dGhlIHNhbXBsZSBub25jZQ1="), -4},
        {"key outside base64", keyed("dGhlIHNhbXBsZSBub25jZ*=="), -4},
        {"over-long key", keyed(std::string(WS_KEY_GUID_MAX - 35, 'k')), -5},
        {"POST", "POST /chat HTTP/1.1\r\nHost: server.example.com\r\n" + up + key + v13 + "\r\n", -7},
        {"HTTP/1.0", "GET /chat HTTP/1.0\r\nHost: server.example.com\r\n" + up + key + v13 + "\r\n", -7},
        {"POST over HTTP/1.0", "POST / HTTP/1.0\r\n" + up + "Sec-WebSocket-Key: k\r\nSec-WebSocket-Version: 8\r\n\r\n",
         -7},
        {"no target", "GET HTTP/1.1\r\n" + up + key + v13 + "\r\n", -7},
        {"version 8", request(up + key + "Sec-WebSocket-Version: 8\r\n"), -8},
        {"version 130", request(up + key + "Sec-WebSocket-Version: 130\r\n"), -8},
        {"no version", request(up + key), -8},
        {"headers not ended", request(up + key + v13).substr(0, 100), -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        char out[WS_HANDSHAKE_TEXT_SIZE];
        int outlen = 0, offset = 0;
        EXPECT_EQ(wpparser_checkhandshake_response(r.text.data(), (int)r.text.size(), out, sizeof out, &outlen,
                                                   &offset),
                  r.ret);
        if (r.ret == 0) {
            // The offset is where frames would begin; nothing follows the request here, so it is
            // the whole length.
            EXPECT_EQ(offset, (int)r.text.size());
            // The whole answer is compared, so a change in the order or spelling of its headers
            // fails here.
            EXPECT_EQ(std::string(out, (size_t)outlen),
                      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " +
                          std::string(kAccept) + "\r\n\r\n");
        }
    }
    char out[WS_HANDSHAKE_TEXT_SIZE];
    int outlen = 0, offset = 0;
    // A null pointer has its own code; an empty text that is not null gives -1, as the split test
    // shows at length 0.
    EXPECT_EQ(wpparser_checkhandshake_response(nullptr, 0, out, sizeof out, &outlen, &offset), -6);
}

TEST(WsHandshakeCheck, ClientChecksTheAnswerAgainstItsKey)
{
    const std::string up = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    // The 403 answer gives -2, not -5, so the missing upgrade is found before the status is
    // judged. The row with the accept value cut to 27 of its 28 characters catches a comparison
    // that accepts a prefix, and status 1010 does the same for 101.
    const std::vector<ServerRow> rows = {
        {"standard", answer(up + "Sec-WebSocket-Accept: " + kAccept + "\r\n"), 0},
        {"lower-case names", answer("upgrade: WebSocket\r\nsec-websocket-accept: " + std::string(kAccept) + "\r\n"), 0},
        {"no upgrade", answer("Sec-WebSocket-Accept: " + std::string(kAccept) + "\r\n"), -2},
        {"missing accept", answer(up), -3},
        {"wrong accept", answer(up + "Sec-WebSocket-Accept: HSmrc0sMlYUkAGmm5OPpG2HaGWk=\r\n"), -4},
        {"accept of another key",
         answer(up + "Sec-WebSocket-Accept: " + std::string(kAccept).substr(0, 27) + "\r\n"), -4},
        {"refusal", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", -2},
        {"200 with a right accept",
         "HTTP/1.1 200 OK\r\n" + up + "Sec-WebSocket-Accept: " + std::string(kAccept) + "\r\n\r\n", -5},
        {"1010 with a right accept",
         "HTTP/1.1 1010 Switching\r\n" + up + "Sec-WebSocket-Accept: " + std::string(kAccept) + "\r\n\r\n", -5},
        {"HTTP/1.0 101", "HTTP/1.0 101 Switching\r\n" + up + "Sec-WebSocket-Accept: " + std::string(kAccept) + "\r\n\r\n",
         -5},
        {"headers not ended", answer(up).substr(0, 40), -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        int offset = 0;
        EXPECT_EQ(wpparser_client_checkhandshake_response(r.text.data(), (int)r.text.size(), kKey, &offset), r.ret);
        if (r.ret == 0) {
            EXPECT_EQ(offset, (int)r.text.size());
        }
    }
}

// Collected byte by byte, a handshake is incomplete until its empty line;
// the bytes after it are not part of it.
TEST(WsHandshakeCheck, EverySplitOfTheBytes)
{
    const std::string req = request("Upgrade: websocket\r\nSec-WebSocket-Key: " + std::string(kKey) +
                                    "\r\nSec-WebSocket-Version: 13\r\n");
    const std::string ans = answer("Upgrade: websocket\r\nSec-WebSocket-Accept: " + std::string(kAccept) + "\r\n");
    // A binary frame of three bytes. The literal is split because a, b and c are hex digits and
    // would otherwise be read as part of the \x03 escape.
    const std::string frames = "\x82\x03" "abc";
    for (size_t k = 0; k <= req.size() + frames.size(); ++k) {
        SCOPED_TRACE(k);
        const std::string have = (req + frames).substr(0, k);
        char out[WS_HANDSHAKE_TEXT_SIZE];
        int outlen = 0, offset = 0;
        int r = wpparser_checkhandshake_response(have.data(), (int)have.size(), out, sizeof out, &outlen, &offset);
        // -1 tells the caller to collect more, so a text cut before its Upgrade line must give -1
        // and not -2. From the full length on the result is 0, with or without frame bytes behind
        // it.
        EXPECT_EQ(r, k < req.size() ? -1 : 0);
        if (r == 0) {
            EXPECT_EQ(offset, (int)req.size());
        }
    }
    // The client's check must keep the same rule for an answer.
    for (size_t k = 0; k <= ans.size() + frames.size(); ++k) {
        SCOPED_TRACE(k);
        const std::string have = (ans + frames).substr(0, k);
        int offset = 0;
        int r = wpparser_client_checkhandshake_response(have.data(), (int)have.size(), kKey, &offset);
        EXPECT_EQ(r, k < ans.size() ? -1 : 0);
        if (r == 0) {
            EXPECT_EQ(offset, (int)ans.size());
        }
    }
}

TEST(WsLogText, BoundedAndEscaped)
{
    // The explicit 10 counts 5 plain characters and 5 that need escaping.
    const std::string data = std::string("GET /\r\n\x01\xff\\", 10) + std::string(400, 'a');
    char out[WS_HANDSHAKE_TEXT_SIZE * 4];
    int n = ws_log_text(data.data(), (int)data.size(), 256, out, sizeof out);
    // Each escape takes four characters, so the first ten bytes become 5 + 20 = 25. The backslash
    // is escaped too, which keeps real escapes distinct from data that looks like one.
    EXPECT_EQ(std::string(out, 25), "GET /\\x0d\\x0a\\x01\\xff\\x5c");
    EXPECT_EQ(n, (int)strlen(out));
    // The limit of 256 counts input bytes: after the first ten, 246 of the 400 letters are shown,
    // 271 characters in all.
    EXPECT_EQ(n, 5 + 5 * 4 + 246); // 256 bytes shown
    char small[8];
    // Two escapes and the terminating zero need 9 bytes and small has 8, so the second is left out
    // whole.
    EXPECT_EQ(ws_log_text("\x01\x02", 2, 256, small, sizeof small), 4); // no half escapes
    EXPECT_STREQ(small, "\\x01");
}

} // namespace
