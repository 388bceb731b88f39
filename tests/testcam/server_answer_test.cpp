// The server's answers to prelogin and login, and the gates of a consumer,
// without any transport (the packet key comes from the binary's
// deployment file).
#include <gtest/gtest.h>

#include <string>

#include "ss_control_status.h"
#include "ss_server_internal.h"
#include "stream_peer.h"

namespace {

using srvtest::jsonInt;
using srvtest::jsonStr;

// Ties ss_ctrl_msg_free to the scope, so a test that leaves early through a fatal assertion still
// gives the message back. A failed parse is reported with its text but does not stop the test.
struct Parsed {
    ss_ctrl_msg msg;
    explicit Parsed(const std::string &text) { EXPECT_EQ(ss_ctrl_parse(text.c_str(), text.size(), &msg), 0) << text; }
    ~Parsed() { ss_ctrl_msg_free(&msg); }
};

// Builds a full login message. The user and password are encrypted first, and vec, which that call
// fills, travels along as encryptionkey so that the reader can decrypt them. extra is pasted
// inside param right after roletype, so it has to begin with a comma.
std::string loginText(const std::string &user, const std::string &pass, const std::string &extra = "")
{
    char vec[PACKET_AES_VI_B64_SIZE], u[PACKET_AES_CRED_B64_SIZE], p[PACKET_AES_CRED_B64_SIZE];
    EXPECT_EQ(packet_aes_getencrypt_user_pass(vec, user.c_str(), pass.c_str(), u, p), 0);
    return std::string("{\"operation\":\"login\", \"param\":{\"user\":\"") + u + "\", \"password\":\"" + p +
           "\", \"heartbeat_timeinterval\":7, \"heartbeat_timeoutcounts\":2, \"sessionid\":135168, "
           "\"encryptionkey\":\"" + vec + "\", \"roletype\":4" + extra + "}}";
}

// What check was handed, and the result it is to give back. role starts at -99, which no login
// here sends, so a check that never ran shows up.
struct Seen {
    std::string user, pass;
    int role = -99;
    std::string extra;
    int result = 1;
};

// Copies everything into the Seen behind ctx, so the tests can look at it after the answer is
// made. Without extra data add may be null; the length is then taken as 0 whatever addlen says.
int check(void *ctx, char *user, char *password, int roletype, uint8_t *add, int addlen)
{
    auto *s = static_cast<Seen *>(ctx);
    s->user = user;
    s->pass = password;
    s->role = roletype;
    s->extra.assign(reinterpret_cast<char *>(add), add ? (size_t)addlen : 0);
    return s->result;
}

// The caller owns newkey. This runs for refused answers too, where it is null, and clears the
// pointer so that no closed key stays reachable.
void release(ss_srv_answer &a)
{
    packet_aes_close(a.newkey);
    a.newkey = nullptr;
}

// Each row gives the message, the three conditions passed in, and the expected answer. In hex the
// ids are 0x21000, 0x11000 and 0x31000: the leading digit is the version expected back, and 3 is
// refused. A missing, negative or quoted id gives -3; a full service gives -2 and an internal
// error -1, even with a good id.
TEST(ServerAnswer, Prelogin)
{
    struct Case {
        const char *text;
        int internal, over, unenc;
        int code, flag, version;
        bool key;
    } cases[] = {
        {"{\"operation\":\"prelogin\", \"param\":{\"sessionid\":135168}}", 0, 0, 0, 0, 0, 2, true},
        {"{\"operation\":\"prelogin\", \"param\":{\"sessionid\":135168}}", 0, 0, 1, 0, 0, 2, false},
        {"{\"operation\":\"prelogin\", \"param\":{\"sessionid\":69632}}", 0, 0, 0, 0, 0, 1, true},
        {"{\"operation\":\"prelogin\", \"param\":{\"sessionid\":200704}}", 0, 0, 0, -3, SS_ERRFLAG_INTERNAL, 1, false},
        {"{\"operation\":\"prelogin\", \"param\":{}}", 0, 0, 0, -3, SS_ERRFLAG_INTERNAL, 1, false},
        {"{\"operation\":\"prelogin\"}", 0, 0, 0, -3, SS_ERRFLAG_INTERNAL, 1, false},
        {"{\"operation\":\"prelogin\", \"param\":{\"sessionid\":\"135168\"}}", 0, 0, 0, -3, SS_ERRFLAG_INTERNAL, 1, false},
        {"{\"operation\":\"prelogin\", \"param\":{\"sessionid\":-1}}", 0, 0, 0, -3, SS_ERRFLAG_INTERNAL, 1, false},
        {"{\"operation\":\"prelogin\", \"param\":{\"sessionid\":135168}}", 0, 1, 0, -2, SS_ERRFLAG_OVER_MAX, 1, false},
        {"{\"operation\":\"prelogin\", \"param\":{\"sessionid\":135168}}", 1, 0, 0, -1, SS_ERRFLAG_INTERNAL, 1, false},
    };
    for (const Case &c : cases) {
        Parsed m(c.text);
        ss_srv_answer a;
        ss_srv_answer_prelogin(&m.msg, c.internal, c.over, (uint8_t)c.unenc, &a);
        std::string text(a.text);
        EXPECT_EQ(a.code, c.code) << c.text;
        EXPECT_EQ(a.errflag, c.flag) << c.text;
        // The length counts the closing NUL.
        EXPECT_EQ(a.len, (int)text.size() + 1);
        EXPECT_EQ(jsonStr(text, "operation"), "prelogin_response");
        EXPECT_EQ(jsonInt(text, "code"), c.code);
        EXPECT_EQ(!jsonStr(text, "encryptionkey").empty(), c.key) << text;
        EXPECT_EQ(a.newkey != nullptr, c.key);
        // The version is compared for accepted rows alone; in the refused rows that column is not
        // checked.
        if (c.code == 0) {
            EXPECT_EQ(a.version, c.version);
        }
        // Decodes the key out of the answer text and compares its 16 bytes with the installed one.
        // A mismatch would leave the two sides unable to read each other.
        if (c.key) {
            // The key sent is the key installed.
            packet_aes_info *k = packet_aes_getdecrypt_key(jsonStr(text, "encryptionkey").c_str());
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(memcmp(k->aeskeyvi, a.newkey->aeskeyvi, 16), 0);
            packet_aes_close(k);
        }
        release(a);
    }
}

// The owner's result decides: 1 and 5 both accept, 0 becomes code -4 and -1 becomes -5. A key is
// handed out just for the accepted logins.
TEST(ServerAnswer, LoginChecksCredentialsThroughTheOwner)
{
    struct Case {
        int result;
        int code, flag;
        bool accepted;
    } cases[] = {{1, 0, 0, true}, {5, 0, 0, true}, {0, -4, SS_ERRFLAG_AUTH_REFUSED, false},
                 {-1, -5, SS_ERRFLAG_AUTH_ERROR, false}};
    for (const Case &c : cases) {
        Seen seen;
        seen.result = c.result;
        Parsed m(loginText("admin", "s3cret", ", \"loginadddata\":\"aGVsbG8=\", \"loginadddatalen\":5"));
        ss_srv_answer a;
        ss_srv_answer_login(&m.msg, 0, 0, 0, check, &seen, &a);
        EXPECT_EQ(a.code, c.code);
        EXPECT_EQ(a.errflag, c.flag);
        EXPECT_EQ(a.accepted, c.accepted ? 1 : 0);
        EXPECT_EQ(a.newkey != nullptr, c.accepted);
        EXPECT_EQ(!jsonStr(a.text, "encryptionkey").empty(), c.accepted);
        // The owner sees the credentials decrypted and the extra data decoded, 5 bytes long.
        EXPECT_EQ(seen.user, "admin");
        EXPECT_EQ(seen.pass, "s3cret");
        EXPECT_EQ(seen.role, 4);
        EXPECT_EQ(seen.extra, "hello");
        // These values come from loginText and are filled in for refused logins as well.
        EXPECT_EQ(a.heartbeat_timeinterval, 7);
        EXPECT_EQ(a.heartbeat_timeoutcounts, 2);
        EXPECT_EQ(a.roletype, 4);
        release(a);
    }
}

// seen.result stays 1 here, so none of these refusals comes from the owner. A missing password
// gives -4 just like an owner's refusal, but with SS_ERRFLAG_INTERNAL, so the flag is needed to
// tell the two apart.
TEST(ServerAnswer, LoginRefusals)
{
    Seen seen;
    struct Case {
        std::string text;
        int internal, over;
        bool withcheck;
        int code, flag;
    } cases[] = {
        {"{\"operation\":\"login\"}", 0, 0, true, -3, SS_ERRFLAG_INTERNAL},
        {"{\"operation\":\"login\", \"param\":{\"user\":\"x\"}}", 0, 0, true, -4, SS_ERRFLAG_INTERNAL},
        {"{\"operation\":\"login\", \"param\":{\"user\":\"AAAA\", \"password\":\"AAAA\", "
         "\"encryptionkey\":\"short\"}}",
         0, 0, true, -1, SS_ERRFLAG_INTERNAL},
        {loginText("a", "b"), 0, 1, true, -2, SS_ERRFLAG_OVER_MAX},
        {loginText("a", "b"), 1, 0, true, -1, SS_ERRFLAG_INTERNAL},
        // Without an owner's check any login is taken.
        {"{\"operation\":\"login\", \"param\":{}}", 0, 0, false, 0, 0},
    };
    for (const Case &c : cases) {
        Parsed m(c.text);
        ss_srv_answer a;
        ss_srv_answer_login(&m.msg, c.internal, c.over, 0, c.withcheck ? check : nullptr, &seen, &a);
        EXPECT_EQ(a.code, c.code) << c.text;
        EXPECT_EQ(a.errflag, c.flag) << c.text;
        EXPECT_EQ(jsonInt(a.text, "code"), c.code);
        release(a);
    }
}

TEST(ServerAnswer, HostileLoginValuesAreBounded)
{
    Seen seen;
    // Heartbeat values out of range keep the defaults; extra data longer
    // than the limit is not taken; a named length beyond the data is cut.
    std::string huge(2000, 'A');
    // The extra data is oversized by its text and by its named length of 1500.
    std::string text = loginText("u", "p", ", \"loginadddata\":\"" + huge + "\", \"loginadddatalen\":1500");
    size_t at = text.find("\"heartbeat_timeinterval\":7");
    // 26 is the length of the text searched for, quotes and the 7 included. If loginText no longer
    // held it, replace would throw on the failed search instead of testing the wrong message.
    text.replace(at, 26, "\"heartbeat_timeinterval\":1e12");
    Parsed m(text);
    ss_srv_answer a;
    ss_srv_answer_login(&m.msg, 0, 0, 1, check, &seen, &a);
    // Oversized extra data does not refuse the login; the owner just gets none.
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.heartbeat_timeinterval, 5);
    EXPECT_EQ(seen.extra, "");
    EXPECT_EQ(a.newkey, nullptr); // no session key without encryption
    // The message names 200 bytes but carries 5, and the owner gets 5. Both answers are made with
    // encryption off, so there is no key to release.
    Parsed m2(loginText("u", "p", ", \"loginadddata\":\"aGVsbG8=\", \"loginadddatalen\":200"));
    ss_srv_answer_login(&m2.msg, 0, 0, 1, check, &seen, &a);
    EXPECT_EQ(seen.extra, "hello");
}

// The steps share one consumer and the gate changes it, so their order matters: P and B give -4
// before the I-frame and 0 after it.
TEST(ServerGate, KeyFrameAndAudio)
{
    struct Step {
        uint8_t frametype;
        int result;
    };
    // A consumer gets no P/B frame before its first I-frame and no audio
    // until its audio is on; commands always pass.
    streamchannel_consumerinfo c{1, 0, 0};
    // The last step repeats audio after the I-frame: a key frame does not turn audio on.
    const Step steps[] = {{SS_AV_FRAME_TYPE_P, -4}, {SS_AV_FRAME_TYPE_B, -4}, {SS_AV_FRAME_TYPE_A, -5},
                          {SS_AV_FRAME_TYPE_UA, -5}, {SS_CMD_TYPE, 0},       {SS_AV_FRAME_TYPE_I, 0},
                          {SS_AV_FRAME_TYPE_P, 0},  {SS_AV_FRAME_TYPE_B, 0},  {SS_AV_FRAME_TYPE_A, -5}};
    for (const Step &s : steps)
        EXPECT_EQ(ss_srv_gate(&c, s.frametype), s.result) << int(s.frametype);
    // The gate set this flag itself when the I-frame passed; the audio flag is set by hand below.
    EXPECT_EQ(c.getkeyframeflag, 1);
    c.openaudioflag = 1;
    EXPECT_EQ(ss_srv_gate(&c, SS_AV_FRAME_TYPE_A), 0);
    EXPECT_EQ(ss_srv_gate(&c, SS_AV_FRAME_TYPE_UA), 0);
}

} // namespace
