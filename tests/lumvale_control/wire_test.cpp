// The exact text of every control message this side writes.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <cstring>
#include <functional>
#include <string>

#include "ss_control_msg.h"

namespace {

// One row of the table: the lambda calls a builder with fixed arguments on whatever buffer and
// size the test hands it. That lets the same rows serve both the exact-text test and the
// short-buffer test.
struct WireCase {
    const char *name;
    std::function<int(char *, size_t)> build;
    const char *expected;
};

// The texts pin key order and spacing as well as values. Requests carry a space after each comma
// between members, responses carry none, so a general JSON printer could not replace the templates
// without failing here. Numbers appear in decimal: 0x21000 becomes 135168.
const WireCase kCases[] = {
    {"prelogin v2", [](char *b, size_t n) { return ss_ctrl_build_prelogin(b, n, 0x21000); },
     "{\"operation\":\"prelogin\", \"param\":{\"sessionid\":135168}}"},
    {"prelogin max", [](char *b, size_t n) { return ss_ctrl_build_prelogin(b, n, 0xFFFFFFFFu); },
     "{\"operation\":\"prelogin\", \"param\":{\"sessionid\":4294967295}}"},
    {"login",
     [](char *b, size_t n) {
         // The fields are filled by position, in the order the values appear in the expected text.
         // A null extra with length 0 leaves both loginadddata keys out.
         ss_ctrl_login_text t{"VVNS", "UEFTUw==", 5, 3, 0x11000, "a2V5a2V5a2V5a2V5a2V5aw==", 2, nullptr, 0};
         return ss_ctrl_build_login(b, n, &t);
     },
     "{\"operation\":\"login\", \"param\":{\"user\":\"VVNS\", \"password\":\"UEFTUw==\", "
     "\"heartbeat_timeinterval\":5, \"heartbeat_timeoutcounts\":3, \"sessionid\":69632, "
     "\"encryptionkey\":\"a2V5a2V5a2V5a2V5a2V5aw==\", \"roletype\":2}}"},
    {"login extra ignored when its length is 0",
     [](char *b, size_t n) {
         ss_ctrl_login_text t{"u", "p", 7, 4, 0, "k", -1, "ZXh0cmE=", 0};
         return ss_ctrl_build_login(b, n, &t);
     },
     "{\"operation\":\"login\", \"param\":{\"user\":\"u\", \"password\":\"p\", "
     "\"heartbeat_timeinterval\":7, \"heartbeat_timeoutcounts\":4, \"sessionid\":0, "
     "\"encryptionkey\":\"k\", \"roletype\":-1}}"},
    {"login with extra data",
     [](char *b, size_t n) {
         // The length is written as given, not measured: the text passed has 8 characters, yet
         // loginadddatalen is 5.
         ss_ctrl_login_text t{"u", "p", 5, 3, 4096, "k", 0, "ZXh0cmE=", 5};
         return ss_ctrl_build_login(b, n, &t);
     },
     "{\"operation\":\"login\", \"param\":{\"user\":\"u\", \"password\":\"p\", "
     "\"heartbeat_timeinterval\":5, \"heartbeat_timeoutcounts\":3, \"sessionid\":4096, "
     "\"encryptionkey\":\"k\", \"roletype\":0, \"loginadddata\":\"ZXh0cmE=\", \"loginadddatalen\":5}}"},
    {"set_heartbeat_info", [](char *b, size_t n) { return ss_ctrl_build_set_heartbeat_info(b, n, 10, 6); },
     "{\"operation\":\"set_heartbeat_info\", \"param\":{\"heartbeat_timeinterval\":10, "
     "\"heartbeat_timeoutcounts\":6}}"},
    {"get_debuginfo_info",
     [](char *b, size_t n) { return ss_ctrl_build_get_debuginfo_info(b, n, 1234567890123456789LL); },
     "{\"operation\":\"get_debuginfo_info\", \"timestamp\":1234567890123456789}"},
    {"login_response refusal",
     [](char *b, size_t n) {
         return ss_ctrl_build_response(b, n, SS_CTRL_OP_LOGIN_RESPONSE, -1, "internal err", "");
     },
     "{\"operation\":\"login_response\",\"code\":-1,\"msg\":\"internal err\"}"},
    {"prelogin_response with key",
     [](char *b, size_t n) {
         return ss_ctrl_build_response(b, n, SS_CTRL_OP_PRELOGIN_RESPONSE, 0, "success", "AAAAAAAAAAAAAAAAAAAAAA==");
     },
     "{\"operation\":\"prelogin_response\",\"code\":0,\"msg\":\"success\","
     "\"encryptionkey\":\"AAAAAAAAAAAAAAAAAAAAAA==\"}"},
    {"response text is escaped",
     [](char *b, size_t n) {
         // The quote and the backslash each gain a backslash, so the 5-character message takes 7
         // characters on the wire. A null key leaves encryptionkey out.
         return ss_ctrl_build_response(b, n, SS_CTRL_OP_LOGIN_RESPONSE, -3, "a\"b\\c", nullptr);
     },
     "{\"operation\":\"login_response\",\"code\":-3,\"msg\":\"a\\\"b\\\\c\"}"},
};

TEST(ControlWire, MessagesMatchTheirTemplates)
{
    for (const WireCase &c : kCases) {
        SCOPED_TRACE(c.name);
        char buf[SS_CTRL_BUF_SIZE];
        // Filling with 'x' makes sure that a NUL found after the text was written by the builder
        // and was not there before.
        memset(buf, 'x', sizeof buf);
        int n = c.build(buf, sizeof buf);
        // The returned length excludes the NUL. A mismatch ends the whole test here, because the
        // next line uses n to decide how many bytes to read.
        ASSERT_EQ(n, int(strlen(c.expected)));
        // Both strings are one byte longer than the text, so the terminating NUL is compared too.
        EXPECT_EQ(std::string(buf, size_t(n) + 1), std::string(c.expected, strlen(c.expected) + 1));
        // Every message is one JSON object that names its operation.
        cJSON *j = cJSON_Parse(buf);
        ASSERT_NE(j, nullptr);
        EXPECT_TRUE(cJSON_IsString(cJSON_GetObjectItem(j, "operation")));
        cJSON_Delete(j);
    }
}

TEST(ControlWire, FixedMessages)
{
    // The heartbeat is 25 characters and travels with its NUL as 26 bytes.
    EXPECT_STREQ(SS_CTRL_HANDSHAKE, "{\"operation\":\"handshake\"}");
    EXPECT_EQ(strlen(SS_CTRL_HANDSHAKE) + 1, 26u);
    EXPECT_STREQ(SS_CTRL_LOGOUT, "{\"operation\":\"logout\"}");
}

// The smallest accepted size is the text plus one. The first row has 54 characters, so a size of
// 54 gives -1 and 55 gives 54.
TEST(ControlWire, ShortBufferIsRefusedNotCut)
{
    for (const WireCase &c : kCases) {
        SCOPED_TRACE(c.name);
        size_t len = strlen(c.expected);
        char buf[SS_CTRL_BUF_SIZE];
        // Room for the text but not its NUL: refused.
        EXPECT_EQ(c.build(buf, len), -1);
        EXPECT_EQ(c.build(buf, len + 1), int(len));
        EXPECT_EQ(c.build(nullptr, 0), -1);
    }
}

TEST(ControlWire, BadArgumentsAreRefused)
{
    char buf[SS_CTRL_BUF_SIZE];
    EXPECT_EQ(ss_ctrl_build_login(buf, sizeof buf, nullptr), -1);
    // The password is null, and a login needs it.
    ss_ctrl_login_text t{"u", nullptr, 5, 3, 0, "k", 0, nullptr, 0};
    EXPECT_EQ(ss_ctrl_build_login(buf, sizeof buf, &t), -1);
    // A null extra that claims 3 bytes is contradictory and refused, unlike the null and 0 pair,
    // which means there is no extra.
    ss_ctrl_login_text x{"u", "p", 5, 3, 0, "k", 0, nullptr, 3};
    EXPECT_EQ(ss_ctrl_build_login(buf, sizeof buf, &x), -1);
    // A handshake is not a response, so the response builder turns its operation down.
    EXPECT_EQ(ss_ctrl_build_response(buf, sizeof buf, SS_CTRL_OP_HANDSHAKE, 0, "x", nullptr), -1);
}

} // namespace
