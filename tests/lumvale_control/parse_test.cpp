// Reading received control messages: values are taken only with the right
// type and range; anything that is not one JSON object with an operation is
// refused.
#include <gtest/gtest.h>

#include <string>

#include "ss_control_msg.h"

namespace {

// Parses on construction and frees on destruction, also after a refused message, so a failed parse
// must leave m in a state that can be freed. Keep it as a local and don't copy it: both copies
// would free the same message.
struct Parsed {
    int ret;
    ss_ctrl_msg m;
    explicit Parsed(const std::string &text, bool withNul = true)
    {
        // By default the length counts the closing NUL, as for a control message sent with its
        // terminator; withNul = false passes the text bytes alone.
        ret = ss_ctrl_parse(text.c_str(), text.size() + (withNul ? 1 : 0), &m);
    }
    ~Parsed() { ss_ctrl_msg_free(&m); }
};

TEST(ControlParse, OperationsAreRecognised)
{
    // Names match exactly, so "Handshake" is unknown. An empty or unknown name is still a
    // well-formed message: it returns 0 with SS_CTRL_OP_UNKNOWN, unlike a message that has no
    // operation text, which is refused.
    struct {
        const char *name;
        ss_ctrl_op_e op;
    } cases[] = {
        {"prelogin", SS_CTRL_OP_PRELOGIN},
        {"prelogin_response", SS_CTRL_OP_PRELOGIN_RESPONSE},
        {"login", SS_CTRL_OP_LOGIN},
        {"login_response", SS_CTRL_OP_LOGIN_RESPONSE},
        {"handshake", SS_CTRL_OP_HANDSHAKE},
        {"logout", SS_CTRL_OP_LOGOUT},
        {"set_heartbeat_info", SS_CTRL_OP_SET_HEARTBEAT_INFO},
        {"get_debuginfo_info", SS_CTRL_OP_GET_DEBUGINFO_INFO},
        {"set_debuginfo_info", SS_CTRL_OP_SET_DEBUGINFO_INFO},
        {"setaudiomute", SS_CTRL_OP_SETAUDIOMUTE},
        {"openclose_streamchannel", SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL},
        {"openclose_streamchannel_res", SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL_RES},
        {"Handshake", SS_CTRL_OP_UNKNOWN},
        {"", SS_CTRL_OP_UNKNOWN},
        {"reboot", SS_CTRL_OP_UNKNOWN},
    };
    for (auto &c : cases) {
        Parsed p(std::string("{\"operation\":\"") + c.name + "\"}");
        EXPECT_EQ(p.ret, 0) << c.name;
        EXPECT_EQ(p.m.op, c.op) << c.name;
    }
}

TEST(ControlParse, LoginAnswerValues)
{
    Parsed p("{\"operation\":\"login_response\",\"code\":0,\"msg\":\"success\","
             "\"encryptionkey\":\"ABEiM0RVZneImaq7zN3u/w==\",\"sessionid\":4294971392}");
    ASSERT_EQ(p.ret, 0);
    EXPECT_EQ(p.m.op, SS_CTRL_OP_LOGIN_RESPONSE);
    // 0 is a real answer code, so only hascode tells it from an answer without a code.
    EXPECT_TRUE(p.m.hascode);
    EXPECT_EQ(p.m.code, 0);
    EXPECT_STREQ(p.m.msg, "success");
    EXPECT_EQ(p.m.keystate, SS_CTRL_KEY_TEXT);
    EXPECT_STREQ(p.m.encryptionkey, "ABEiM0RVZneImaq7zN3u/w==");
    EXPECT_TRUE(p.m.hassessionid);
    EXPECT_EQ(p.m.sessionid, 4096u); // low 32 bits of 2^32 + 4096
}

TEST(ControlParse, HostileValuesAreNotTaken)
{
    // A bad value costs only its own field: the message still parses with 0, and the flag of that
    // field stays 0. Each row gives the flags expected for its text.
    struct {
        const char *text;
        // An empty key counts as no key (NONE), while a key of the wrong type or the overlong text
        // is BAD. A code must be a whole number in the range of int: -2147483648 is taken, one
        // less is not. The session id 69632 is 65536 + 4096, so values above 16 bits are taken.
        // The timestamp 1e19 is beyond a signed 64-bit number, while 123456789012 is taken
        // although it needs more than 32 bits.
        int hascode, code, keystate, hassessionid, hastimestamp;
    } cases[] = {
        {"{\"operation\":\"login_response\"}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":\"0\"}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":0.5}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":1e300}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":-2147483649}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":-2147483648}", 1, -2147483647 - 1, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":null}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":[0]}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":-4}", 1, -4, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":0,\"encryptionkey\":\"\"}", 1, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":0,\"encryptionkey\":16}", 1, 0, SS_CTRL_KEY_BAD, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":0,\"encryptionkey\":null}", 1, 0, SS_CTRL_KEY_BAD, 0, 0},
        {"{\"operation\":\"login_response\",\"code\":0,\"encryptionkey\":\"QUFB"
         "QUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFBQUFB\"}",
         1, 0, SS_CTRL_KEY_BAD, 0, 0},
        {"{\"operation\":\"login_response\",\"sessionid\":-1}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"sessionid\":\"4096\"}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"sessionid\":1e40}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"login_response\",\"sessionid\":69632}", 0, 0, SS_CTRL_KEY_NONE, 1, 0},
        {"{\"operation\":\"get_debuginfo_info\",\"timestamp\":\"1\"}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"get_debuginfo_info\",\"timestamp\":1e19}", 0, 0, SS_CTRL_KEY_NONE, 0, 0},
        {"{\"operation\":\"get_debuginfo_info\",\"timestamp\":123456789012}", 0, 0, SS_CTRL_KEY_NONE, 0, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.text);
        Parsed p(c.text);
        ASSERT_EQ(p.ret, 0);
        EXPECT_EQ(p.m.hascode, c.hascode);
        // Without hascode the content of code is not part of the contract, so it isn't compared.
        if (c.hascode) {
            EXPECT_EQ(p.m.code, c.code);
        }
        EXPECT_EQ(p.m.keystate, c.keystate);
        EXPECT_EQ(p.m.hassessionid, c.hassessionid);
        EXPECT_EQ(p.m.hastimestamp, c.hastimestamp);
    }
}

TEST(ControlParse, MessageTextIsCutAndMadePrintable)
{
    // The decoded text has 309 characters: "bad", a line feed, "line", a bell character and 300
    // times x. That is longer than the field, so both the replacement and the cut are exercised.
    Parsed p("{\"operation\":\"login_response\",\"code\":-4,\"msg\":\"bad\\nline\\u0007" + std::string(300, 'x') +
             "\"}");
    ASSERT_EQ(p.ret, 0);
    EXPECT_TRUE(p.m.hasmsg);
    // Each control character becomes one question mark, so the positions of the other characters
    // don't move.
    EXPECT_EQ(std::string(p.m.msg).substr(0, 10), "bad?line?x");
    // The cut leaves room for the closing NUL inside SS_CTRL_TEXT_MAX.
    EXPECT_EQ(strlen(p.m.msg), size_t(SS_CTRL_TEXT_MAX - 1));

    // A number is not turned into text; the field counts as absent.
    Parsed n("{\"operation\":\"login_response\",\"msg\":5}");
    EXPECT_FALSE(n.m.hasmsg);
}

TEST(ControlParse, ChannelOfAStreamChannelAnswer)
{
    // The channel is read from inside "param", not from the top level.
    Parsed ok("{\"operation\":\"openclose_streamchannel_res\", \"code\":0, \"param\":{\"channel\":3, "
              "\"streamtype\":1}}");
    EXPECT_TRUE(ok.m.haschannel);
    EXPECT_EQ(ok.m.channel, 3);
    // 256 is one more than a byte can hold. It must be dropped, since cut to a byte it would name
    // channel 0.
    Parsed big("{\"operation\":\"openclose_streamchannel_res\", \"param\":{\"channel\":256}}");
    EXPECT_FALSE(big.m.haschannel);
    // A "param" that is no object has no members to look up and must simply give no channel.
    Parsed flat("{\"operation\":\"openclose_streamchannel_res\", \"param\":7}");
    EXPECT_FALSE(flat.m.haschannel);
}

TEST(ControlParse, MalformedMessagesAreRefused)
{
    // Nesting deeper than the reader allows, well formed.
    std::string deep = std::string(5000, '[') + std::string(5000, ']');
    // Besides broken JSON, these are valid texts of the wrong shape: an array or a string at the
    // top, an operation that is missing, misnamed or not a string, and a good operation next to a
    // value nested 5000 levels deep.
    const std::string cases[] = {
        "",
        "not json",
        "{\"operation\":\"handshake\"",
        "[{\"operation\":\"handshake\"}]",
        "\"handshake\"",
        "{}",
        "{\"operation\":7}",
        "{\"operation\":null}",
        "{\"operation\":{\"x\":1}}",
        "{\"op\":\"handshake\"}",
        "{\"operation\":\"x\", \"a\":" + deep + "}",
    };
    for (auto &c : cases) {
        // Shortened because the deeply nested case alone has more than 10000 characters.
        SCOPED_TRACE(c.substr(0, 60));
        Parsed p(c);
        EXPECT_EQ(p.ret, -1);
        // A refused message holds no JSON tree and no operation, so the destructor of Parsed has
        // nothing to release and a caller can't act on a half-read message.
        EXPECT_EQ(p.m.json, nullptr);
        EXPECT_EQ(p.m.op, SS_CTRL_OP_UNKNOWN);
    }
}

TEST(ControlParse, LengthIsBounded)
{
    // Spaces before the closing brace are legal JSON, so the padded messages differ from a good
    // one in length alone.
    std::string pad(SS_CTRL_MSG_MAX, ' ');
    // 24 characters before the padding and the brace after it make SS_CTRL_MSG_MAX + 25, without
    // the NUL.
    std::string over = "{\"operation\":\"handshake\"" + pad + "}";
    Parsed p(over);
    EXPECT_EQ(p.ret, -1);

    // 24 + (SS_CTRL_MSG_MAX - 30) + 1 is SS_CTRL_MSG_MAX - 5, so the message stays below the limit
    // even with its NUL counted.
    std::string fits = "{\"operation\":\"handshake\"" + pad.substr(0, SS_CTRL_MSG_MAX - 30) + "}";
    Parsed q(fits);
    EXPECT_EQ(q.ret, 0);

    // Only the given bytes are read: a cut message is refused.
    std::string whole = "{\"operation\":\"handshake\"}";
    ss_ctrl_msg m;
    // The missing brace still lies in memory right behind the given length; reading past that
    // length would make this call succeed.
    EXPECT_EQ(ss_ctrl_parse(whole.c_str(), whole.size() - 1, &m), -1);
    // A null text, a length of 0 and a null result are each refused with -1.
    EXPECT_EQ(ss_ctrl_parse(nullptr, 10, &m), -1);
    EXPECT_EQ(ss_ctrl_parse(whole.c_str(), 0, &m), -1);
    EXPECT_EQ(ss_ctrl_parse(whole.c_str(), whole.size(), nullptr), -1);
    // Without the NUL it is read as well.
    Parsed r(whole, false);
    EXPECT_EQ(r.ret, 0);
    EXPECT_EQ(r.m.op, SS_CTRL_OP_HANDSHAKE);
}

} // namespace
