// The server's answers to "prelogin" and "login": connection limit, session
// key, credentials checked by the owner. Built apart from any transport so a
// front end of another kind can give the same answers.
#include <cjson/cJSON.h>
#include <math.h>
#include <string.h>

#include "base64.h"
#include "lumv_log.h"
#include "ss_control_login.h"
#include "ss_control_status.h"
#include "ss_server_internal.h"
#include "ssystem_mem.h"

namespace {

// Longest heartbeat the server takes from a peer: interval x count x 1000
// must stay a sane number of milliseconds.
constexpr int kMaxHeartbeatInterval = 3600;
// Both limits together cap the time-out at 3600 x 100 x 1000 = 360,000,000 ms, which still fits a
// 32-bit int.
constexpr int kMaxHeartbeatCounts = 100;
// Base64 text of the largest extra login data (with line feeds).
constexpr size_t kMaxAddDataText = 4 * ((SS_LOGINADDDATA_MAX + 2) / 3) + SS_LOGINADDDATA_MAX / 57 + 8;

// Takes a number only if it is finite, whole and within lo..hi, and writes *out only then. Callers
// can therefore preload a default: with limits 1..3600, the value 30 is stored, while 0, 30.5 or a
// string returns false and leaves the old value.
bool intParam(const cJSON *param, const char *key, long long lo, long long hi, int *out)
{
    const cJSON *it = cJSON_GetObjectItemCaseSensitive(param, key);
    if (!cJSON_IsNumber(it))
        return false;
    double v = it->valuedouble;
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined.
    if (!isfinite(v) || floor(v) != v || v < (double)lo || v > (double)hi)
        return false;
    *out = (int)v;
    return true;
}

// The returned text belongs to the parsed message, so it must not be freed here or used after
// ss_ctrl_msg_free.
const char *strParam(const cJSON *param, const char *key)
{
    const cJSON *it = cJSON_GetObjectItemCaseSensitive(param, key);
    return cJSON_IsString(it) && it->valuestring ? it->valuestring : nullptr;
}

// Gives null alike for a null message, one without JSON, and a "param" that is absent or no
// object, so callers need a single test.
const cJSON *paramOf(const ss_ctrl_msg *msg)
{
    const cJSON *param = msg && msg->json ? cJSON_GetObjectItemCaseSensitive((const cJSON *)msg->json, "param")
                                          : nullptr;
    return cJSON_IsObject(param) ? param : nullptr;
}

// Writes code, flag and text but leaves newkey and accepted to the caller. The length counts the
// closing zero byte; it is 0 when the text could not be built, and finish_answer then sends
// nothing.
void answer(ss_srv_answer *ans, ss_ctrl_op_e op, int code, const char *text, int errflag, const char *key)
{
    ans->code = code;
    ans->errflag = errflag;
    int n = ss_ctrl_build_response(ans->text, sizeof ans->text, op, code, text, key);
    ans->len = n < 0 ? 0 : n + 1;
    if (code != 0)
        LUMV_LOGW("security_login_json_response err msg:%s \n", text);
}

void reset(ss_srv_answer *ans)
{
    // Clearing first leaves newkey null and accepted 0, so each early return hands back a refusal
    // without a key. The heartbeat defaults set next stay in force unless a login names valid
    // ones.
    memset(ans, 0, sizeof *ans);
    ans->heartbeat_timeinterval = SS_SERVER_HEARTBEAT_INTERVAL;
    ans->heartbeat_timeoutcounts = SS_SERVER_HEARTBEAT_COUNTS;
    ans->version = 1;
}

// Starts the answer; true when it is already a refusal (no record for the
// peer, or over the connection limit).
bool refusedEarly(ss_srv_answer *ans, ss_ctrl_op_e op, int internalerr, int overlimit)
{
    reset(ans);
    if (internalerr) {
        LUMV_LOGE("server or client null\n");
        answer(ans, op, -1, "internal err", SS_ERRFLAG_INTERNAL, nullptr);
        return true;
    }
    if (overlimit) {
        answer(ans, op, -2, "over max connect", SS_ERRFLAG_OVER_MAX, nullptr);
        return true;
    }
    return false;
}

// A fresh session key for the answer; false when none could be made.
bool newKey(ss_srv_answer *ans, char keytext[PACKET_AES_VI_B64_SIZE])
{
    // Ownership of the key goes out with the answer: finish_answer installs it in the peer's
    // record, while keytext is the form that travels to the client.
    ans->newkey = packet_aes_getencrypt_key(keytext);
    return ans->newkey != nullptr;
}

// Extra login data: base64 of at most SS_LOGINADDDATA_MAX bytes; the length
// the peer names is taken only within what was decoded.
int decodeAddData(const cJSON *param, uint8_t out[SS_LOGINADDDATA_MAX])
{
    const char *text = strParam(param, "loginadddata");
    if (!text)
        return 0;
    // Looks at most one character past the limit, enough to tell text that is too long from text
    // that just fits.
    size_t tlen = strnlen(text, kMaxAddDataText + 1);
    if (tlen > kMaxAddDataText)
        return 0;
    // The call without an output buffer only measures; text that would overflow out is refused
    // before a byte is written.
    size_t need = base64_decode(reinterpret_cast<const uint8_t *>(text), nullptr, tlen);
    if (need > SS_LOGINADDDATA_MAX)
        return 0;
    int got = (int)base64_decode(reinterpret_cast<const uint8_t *>(text), out, tlen);
    int named = 0;
    if (!intParam(param, "loginadddatalen", 0, SS_LOGINADDDATA_MAX, &named))
        named = got;
    // With 10 bytes decoded, a named length of 4 gives 4 and one of 20 gives 10; a missing or
    // invalid one also gives 10.
    return named < got ? named : got;
}

} // namespace

extern "C" {

// Both values must be valid or neither output is touched, so a message with one bad number cannot
// change half of the settings.
int ss_srv_read_heartbeat(const ss_ctrl_msg *msg, int *interval, int *counts)
{
    const cJSON *param = paramOf(msg);
    int i = 0, c = 0;
    if (!param || !intParam(param, "heartbeat_timeinterval", 1, kMaxHeartbeatInterval, &i) ||
        !intParam(param, "heartbeat_timeoutcounts", 1, kMaxHeartbeatCounts, &c))
        return -1;
    *interval = i;
    *counts = c;
    return 0;
}

void ss_srv_answer_prelogin(const ss_ctrl_msg *msg, int internalerr, int overlimit, uint8_t unencryptionflag,
                            ss_srv_answer *ans)
{
    const ss_ctrl_op_e op = SS_CTRL_OP_PRELOGIN_RESPONSE;
    if (refusedEarly(ans, op, internalerr, overlimit))
        return;
    const cJSON *param = paramOf(msg);
    const cJSON *sid = param ? cJSON_GetObjectItemCaseSensitive(param, "sessionid") : nullptr;
    double v = cJSON_IsNumber(sid) ? sid->valuedouble : -1;
    // Bits 16 to 23 of the session id hold the version, which must be 0, 1 or 2: 131072 (0x20000)
    // gives 2, while 196608 (0x30000) gives 3 and is refused. A missing id became -1 above and
    // fails here too. The bounds come before the casts since uint32_t cannot take other values.
    if (!isfinite(v) || floor(v) != v || v < 0 || v > 4294967295.0 || (((uint32_t)v >> 16) & 0xFF) >= 3) {
        answer(ans, op, -3, "param err", SS_ERRFLAG_INTERNAL, nullptr);
        return;
    }
    ans->version = (uint8_t)(((uint32_t)v >> 16) & 0xFF);
    char key[PACKET_AES_VI_B64_SIZE] = {0};
    if (!unencryptionflag && !newKey(ans, key)) {
        LUMV_LOGE("getencrypt_key err\n");
        answer(ans, op, -1, "getencrypt_key err", SS_ERRFLAG_INTERNAL, nullptr);
        return;
    }
    answer(ans, op, 0, "success", 0, key);
}

void ss_srv_answer_login(const ss_ctrl_msg *msg, int internalerr, int overlimit, uint8_t unencryptionflag,
                         ss_srv_checkauth_fn check, void *checkctx, ss_srv_answer *ans)
{
    const ss_ctrl_op_e op = SS_CTRL_OP_LOGIN_RESPONSE;
    if (refusedEarly(ans, op, internalerr, overlimit))
        return;
    const cJSON *param = paramOf(msg);
    if (!param) {
        answer(ans, op, -3, "param err", SS_ERRFLAG_INTERNAL, nullptr);
        return;
    }
    // The results are ignored on purpose: each value is optional, and an invalid one, such as an
    // interval of 5000, leaves the default from reset in place.
    intParam(param, "heartbeat_timeinterval", 1, kMaxHeartbeatInterval, &ans->heartbeat_timeinterval);
    intParam(param, "heartbeat_timeoutcounts", 1, kMaxHeartbeatCounts, &ans->heartbeat_timeoutcounts);
    intParam(param, "roletype", -2147483647LL - 1, 2147483647LL, &ans->roletype);

    if (check) {
        const char *user = strParam(param, "user");
        const char *pass = strParam(param, "password");
        const char *vec = strParam(param, "encryptionkey");
        if (!user || !pass || !vec) {
            answer(ans, op, -4, "oncheckauth err", SS_ERRFLAG_INTERNAL, nullptr);
            return;
        }
        uint8_t adddata[SS_LOGINADDDATA_MAX];
        int addlen = decodeAddData(param, adddata);
        char plainuser[PACKET_AES_CRED_MAX + 1] = {0};
        char plainpass[PACKET_AES_CRED_MAX + 1] = {0};
        if (packet_aes_getdecrypt_user_pass(vec, user, pass, plainuser, plainpass) != 0) {
            LUMV_LOGE("getdecrypt_user_pass data err\n");
            answer(ans, op, -1, "getdecrypt err", SS_ERRFLAG_INTERNAL, nullptr);
            return;
        }
        // The callback's result is read as 0 for refused and -1 for an error; other values let the
        // login go on. Extra data is passed as null when its length is 0, because adddata is then
        // not filled.
        int r = check(checkctx, plainuser, plainpass, ans->roletype, addlen ? adddata : nullptr, addlen);
        memset(plainpass, 0, sizeof plainpass);
        if (r == 0) {
            answer(ans, op, -4, "oncheckauth err", SS_ERRFLAG_AUTH_REFUSED, nullptr);
            return;
        }
        if (r == -1) {
            answer(ans, op, -5, "oncheckauth err", SS_ERRFLAG_AUTH_ERROR, nullptr);
            return;
        }
    }
    char key[PACKET_AES_VI_B64_SIZE] = {0};
    if (!unencryptionflag && !newKey(ans, key)) {
        LUMV_LOGE("getencrypt_key data err\n");
        answer(ans, op, -1, "getencrypt_key err", SS_ERRFLAG_INTERNAL, nullptr);
        return;
    }
    // Set only after the credentials and the key step have passed; deal_login tells the owner
    // about the peer only when it sees this.
    ans->accepted = 1;
    answer(ans, op, 0, "success", 0, key);
}

} // extern "C"
