// Login requests: credentials recovered with the openssl tool under the
// test's own packet key, extra data checked with coreutils base64.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <cstring>
#include <string>

#include "control_support.h"
#include "ss_control_login.h"
#include "ss_control_msg.h"

namespace {

using namespace ctltest;

// The one packet key of these tests: the fixture deploys it, and recovered() decrypts with it
// through openssl. Both must use the same 16 bytes, otherwise no credential comes back.
const Bytes kKey = {0x3a, 0x91, 0x0c, 0xd4, 0x77, 0x28, 0xe5, 0x6b, 0x19, 0xf0, 0x42, 0xae, 0x83, 0x5d, 0xc6, 0x0f};

// Zeroing first gives every field not set here the value 0, so a plain configuration has no extra
// data and asks for the default heartbeat.
streams_serverconf conf(const std::string &user, const std::string &pass)
{
    streams_serverconf c;
    memset(&c, 0, sizeof c);
    c.servertype = SS_SERVERTYPE_UDP_CLIENT;
    c.roletype = 3;
    // Copies are clipped to the field. A shorter text is ended by the zeros already there, a text
    // of the full field size has no NUL behind it.
    memcpy(c.username, user.data(), std::min(user.size(), sizeof c.username));
    memcpy(c.password, pass.data(), std::min(pass.size(), sizeof c.password));
    c.version = 2;
    return c;
}

// An absent item, a value that is no string or a null object all give "<missing>", so a wrong
// message fails a comparison instead of dereferencing null.
std::string str(const cJSON *obj, const char *key)
{
    const cJSON *i = cJSON_GetObjectItem(obj, key);
    return cJSON_IsString(i) ? i->valuestring : std::string("<missing>");
}

// The credential as the camera recovers it: decrypted, zero padding dropped.
std::string recovered(const std::string &b64, const Bytes &iv)
{
    Bytes cipher = b64decode(b64);
    EXPECT_EQ(cipher.size() % 16, 0u);
    Bytes plain = opensslDecrypt(kKey, iv, cipher);
    EXPECT_EQ(plain.size(), cipher.size());
    std::string s(plain.begin(), plain.end());
    // Without a NUL find() gives npos and substr() keeps the whole text, as for a credential that
    // fills its last block exactly.
    return s.substr(0, s.find('\0'));
}

// The login of a configuration with its own heartbeat values.
int login(const streams_serverconf &cf, uint32_t sessionid, int prelogin, char *buf, size_t size)
{
    // conf() leaves both heartbeat values at 0, so a test that doesn't set them passes 0 here and
    // the library has to put in its defaults.
    return ss_ctrl_login_message(&cf, cf.heartbeat_timeinterval, cf.heartbeat_timeoutcounts, sessionid, prelogin,
                                 buf, size);
}

class ControlLogin : public ::testing::Test {
protected:
    // Declared first, so the key is deployed before the log capture starts and is removed only
    // after the capture has ended.
    TempDeploy deploy_{kKey};
    LogCapture log_;
    char buf_[SS_CTRL_BUF_SIZE];
};

TEST_F(ControlLogin, CredentialsDecryptWithThePacketKeyAndTheSentVector)
{
    // The lengths cover an empty text, one block of exactly 16 bytes, and 32 and 128 bytes, which
    // are two and eight full blocks. The last pair has multi-byte characters, a quote and a
    // backslash, which must survive the way through JSON.
    struct {
        std::string user, pass;
    } cases[] = {
        {"admin", "123456"},
        {"", ""},
        {"exactly-sixteen!", "p"},
        {std::string(32, 'u'), std::string(128, 'p')}, // fields filled to the last byte, no NUL
        {"用户", "pässwörd\"\\"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.user);
        streams_serverconf cf = conf(c.user, c.pass);
        int n = login(cf, 0x21234, 0, buf_, sizeof buf_);
        ASSERT_GT(n, 0);
        // The returned length doesn't count the closing NUL.
        ASSERT_EQ(strlen(buf_), size_t(n));
        cJSON *j = cJSON_Parse(buf_);
        ASSERT_NE(j, nullptr);
        EXPECT_EQ(str(j, "operation"), "login");
        const cJSON *p = cJSON_GetObjectItem(j, "param");
        std::string key = str(p, "encryptionkey");
        // 16 bytes make six base64 groups of four characters, padding included: 24.
        EXPECT_EQ(key.size(), 24u);
        Bytes iv = b64decode(key);
        ASSERT_EQ(iv.size(), 16u);
        // User and password are each decrypted from the same sent vector, so neither continues the
        // cipher chain of the other.
        EXPECT_EQ(recovered(str(p, "user"), iv), c.user);
        EXPECT_EQ(recovered(str(p, "password"), iv), c.pass);
        // 0x21234 needs more than 16 bits; cut to 16 it would arrive as 0x1234.
        EXPECT_EQ(cJSON_GetObjectItem(p, "sessionid")->valuedouble, double(0x21234));
        EXPECT_EQ(cJSON_GetObjectItem(p, "roletype")->valueint, 3);
        // With a length of 0 the extra data is left out altogether, not sent as an empty text.
        EXPECT_EQ(cJSON_GetObjectItem(p, "loginadddata"), nullptr);
        cJSON_Delete(j);
        // Neither the password nor the key reaches the log.
        for (auto &l : log_.lines()) {
            EXPECT_EQ(l.find(hex(kKey).substr(0, 8)), std::string::npos);
            // find() of an empty text succeeds at position 0, so an empty password would fail on
            // every log line.
            if (!c.pass.empty()) {
                EXPECT_EQ(l.find(c.pass), std::string::npos);
            }
        }
    }
}

TEST_F(ControlLogin, EveryLoginHasAFreshVector)
{
    streams_serverconf cf = conf("admin", "admin");
    std::string a, b;
    ASSERT_GT(login(cf, 1, 0, buf_, sizeof buf_), 0);
    // Copied out because the next login writes into the same buffer.
    a = buf_;
    ASSERT_GT(login(cf, 1, 0, buf_, sizeof buf_), 0);
    b = buf_;
    // Both logins have the same inputs, so the texts can differ only by the vector and what is
    // encrypted with it.
    EXPECT_NE(a, b);
}

TEST_F(ControlLogin, HeartbeatValuesBelowOneTakeTheDefaults)
{
    // The defaults are 5 and 3. The pair of ones is the lowest that is kept as given.
    struct {
        int interval, counts, wantInterval, wantCounts;
    } cases[] = {{0, 0, 5, 3}, {-4, -1, 5, 3}, {1, 1, 1, 1}, {30, 9, 30, 9}};
    for (auto &c : cases) {
        streams_serverconf cf = conf("a", "b");
        cf.heartbeat_timeinterval = c.interval;
        cf.heartbeat_timeoutcounts = c.counts;
        ASSERT_GT(login(cf, 1, 0, buf_, sizeof buf_), 0);
        cJSON *j = cJSON_Parse(buf_);
        const cJSON *p = cJSON_GetObjectItem(j, "param");
        EXPECT_EQ(cJSON_GetObjectItem(p, "heartbeat_timeinterval")->valueint, c.wantInterval);
        EXPECT_EQ(cJSON_GetObjectItem(p, "heartbeat_timeoutcounts")->valueint, c.wantCounts);
        cJSON_Delete(j);
    }
}

TEST_F(ControlLogin, ExtraDataInBase64WithRawLineFeeds)
{
    // 57 bytes fill one line of 76 characters exactly (57 / 3 * 4), so 56, 57 and 58 lie around
    // the first wrap. 256 is the longest accepted length.
    for (int len : {1, 56, 57, 58, 200, 256}) {
        SCOPED_TRACE(len);
        streams_serverconf cf = conf("a", "b");
        for (int i = 0; i < len; ++i)
            cf.loginadddata[i] = uint8_t(i * 37 + 11);
        // The length is passed apart from the bytes, since the data may contain zeros.
        cf.loginadddatalen = len;
        int n = login(cf, 1, 0, buf_, sizeof buf_);
        ASSERT_GT(n, 0);
        std::string text(buf_, size_t(n));
        // Strict JSON allows no raw line feed inside a string, so the value is cut out of the text
        // between its known neighbours instead of being parsed.
        std::string tail = ", \"loginadddatalen\":" + std::to_string(len) + "}}";
        ASSERT_EQ(text.substr(text.size() - tail.size()), tail);
        // 16 is the length of the searched text, from the quote before the name to the quote that
        // opens the value.
        size_t from = text.find("\"loginadddata\":\"") + 16;
        // The extra 1 drops the quote that closes the value, just before the tail.
        std::string data = text.substr(from, text.size() - tail.size() - 1 - from);
        // coreutils wraps at 76 columns and ends with a line feed.
        std::string raw = vukt::tempFile(Bytes(cf.loginadddata, cf.loginadddata + len));
        std::string want = run("base64 -w 76 '" + raw + "'");
        unlink(raw.c_str());
        // A line feed after the last line is accepted but not required; it is added here so that
        // both forms compare equal.
        if (data.empty() || data.back() != '\n')
            data += '\n';
        EXPECT_EQ(data, want);
        EXPECT_EQ(b64decode(data), Bytes(cf.loginadddata, cf.loginadddata + len));
    }
}

TEST_F(ControlLogin, PreloginCarriesOnlyTheSessionId)
{
    streams_serverconf cf = conf("admin", "secret");
    int n = login(cf, 0x2FFFF, 1, buf_, sizeof buf_);
    ASSERT_GT(n, 0);
    // 0x2FFFF is 196607. The exact comparison also shows that the configured user and password are
    // not sent.
    EXPECT_STREQ(buf_, "{\"operation\":\"prelogin\", \"param\":{\"sessionid\":196607}}");
}

TEST_F(ControlLogin, RefusedInputsSendNothing)
{
    // -2 stands for extra data whose length is outside 0 to 256, -1 for a missing configuration or
    // a buffer that can't hold the message.
    streams_serverconf cf = conf("admin", "secret");
    cf.loginadddatalen = 257;
    EXPECT_EQ(login(cf, 1, 0, buf_, sizeof buf_), -2);
    cf.loginadddatalen = -1;
    EXPECT_EQ(login(cf, 1, 0, buf_, sizeof buf_), -2);
    // Set back to a valid length, so that the last call can fail only because of its 40-byte
    // buffer.
    cf.loginadddatalen = 0;
    EXPECT_EQ(ss_ctrl_login_message(nullptr, 5, 3, 1, 0, buf_, sizeof buf_), -1);
    EXPECT_EQ(login(cf, 1, 0, buf_, 40), -1);
}

TEST(ControlLoginNoKey, WithoutAPacketKeyTheLoginIsNotBuilt)
{
    // This deployment names a different key only, so the credentials can't be encrypted. The login
    // is refused with -2 instead of going out with readable credentials.
    vukt::DeployFile other("passwordKey=00112233445566778899aabbccddeeff\n");
    LogCapture log;
    streams_serverconf cf = conf("admin", "secret");
    char buf[SS_CTRL_BUF_SIZE];
    EXPECT_EQ(login(cf, 1, 0, buf, sizeof buf), -2);
    EXPECT_TRUE(log.contains("getencrypt_user_pass data err"));
    // The prelogin needs no key.
    EXPECT_GT(login(cf, 1, 1, buf, sizeof buf), 0);
}

} // namespace
