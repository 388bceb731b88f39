/*
 * Translates between control messages in JSON and C values. Requests are printed from fixed
 * templates straight into the caller's buffer, while responses are built as a cJSON tree, which
 * escapes their free text. In the other direction ss_ctrl_parse checks the frame of a message,
 * looks up its operation and copies the known fields out one by one. The parsed tree stays with
 * the message until ss_ctrl_msg_free, so each successful parse needs that call.
 */
#include "ss_control_msg.h"

#include <cjson/cJSON.h>
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

struct OpName {
    ss_ctrl_op_e op;
    const char *name;
};

// Read in both directions, by opOf and nameOf. An operation without a row here is received as
// UNKNOWN and has no name to send.
const OpName kOps[] = {
    {SS_CTRL_OP_PRELOGIN, "prelogin"},
    {SS_CTRL_OP_PRELOGIN_RESPONSE, "prelogin_response"},
    {SS_CTRL_OP_LOGIN, "login"},
    {SS_CTRL_OP_LOGIN_RESPONSE, "login_response"},
    {SS_CTRL_OP_HANDSHAKE, "handshake"},
    {SS_CTRL_OP_LOGOUT, "logout"},
    {SS_CTRL_OP_SET_HEARTBEAT_INFO, "set_heartbeat_info"},
    {SS_CTRL_OP_GET_DEBUGINFO_INFO, "get_debuginfo_info"},
    {SS_CTRL_OP_SET_DEBUGINFO_INFO, "set_debuginfo_info"},
    {SS_CTRL_OP_SETAUDIOMUTE, "setaudiomute"},
    {SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL, "openclose_streamchannel"},
    {SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL_RES, "openclose_streamchannel_res"},
};

ss_ctrl_op_e opOf(const char *name)
{
    for (const OpName &o : kOps)
        if (strcmp(o.name, name) == 0)
            return o.op;
    return SS_CTRL_OP_UNKNOWN;
}

const char *nameOf(ss_ctrl_op_e op)
{
    for (const OpName &o : kOps)
        if (o.op == op)
            return o.name;
    return nullptr;
}

// A JSON number that is a whole value within [lo, hi].
bool wholeNumber(const cJSON *item, double lo, double hi, double *out)
{
    // A missing key arrives as a null item and is refused here like a value of the wrong type.
    if (!cJSON_IsNumber(item))
        return false;
    double v = item->valuedouble;
    // The range is what makes the callers' casts to integer types defined; 2.5 is refused because
    // its floor is 2.
    if (!isfinite(v) || v < lo || v > hi || floor(v) != v)
        return false;
    *out = v;
    return true;
}

// The limits must lie within int. On failure *out is left alone, so a message field keeps its
// zero.
bool intItem(const cJSON *obj, const char *key, double lo, double hi, int *out)
{
    double v;
    if (!wholeNumber(cJSON_GetObjectItemCaseSensitive(obj, key), lo, hi, &v))
        return false;
    *out = int(v);
    return true;
}

// The peer's text is cut to the buffer and control characters are replaced,
// so it can go into a log line as it is.
void copyText(char *dst, size_t size, const char *src)
{
    size_t i = 0;
    // One byte is held back for the NUL, so a 128-byte buffer keeps 127 characters. The unsigned
    // cast keeps UTF-8 bytes from 0x80 up from counting as negative and being replaced.
    for (; i + 1 < size && src[i]; ++i)
        dst[i] = static_cast<unsigned char>(src[i]) < 0x20 || src[i] == 0x7f ? '?' : src[i];
    dst[i] = '\0';
}

// Expects msg zeroed. A field that is absent or unusable does not fail the message; it just leaves
// its has* mark at 0.
void readFields(const cJSON *root, ss_ctrl_msg *msg)
{
    msg->hascode = intItem(root, "code", -2147483648.0, 2147483647.0, &msg->code);

    const cJSON *m = cJSON_GetObjectItemCaseSensitive(root, "msg");
    if (cJSON_IsString(m) && m->valuestring) {
        msg->hasmsg = 1;
        copyText(msg->msg, sizeof msg->msg, m->valuestring);
    }

    const cJSON *k = cJSON_GetObjectItemCaseSensitive(root, "encryptionkey");
    if (k) {
        // A key that is present but unusable is told apart from an absent one, while an empty text
        // counts as absent. The limit of 64 characters also makes the copy below fit, as the field
        // has 65 bytes.
        if (!cJSON_IsString(k) || !k->valuestring || strlen(k->valuestring) > SS_CTRL_KEY_TEXT_MAX) {
            msg->keystate = SS_CTRL_KEY_BAD;
        } else if (k->valuestring[0]) {
            msg->keystate = SS_CTRL_KEY_TEXT;
            memcpy(msg->encryptionkey, k->valuestring, strlen(k->valuestring) + 1);
        }
    }

    double v;
    // The upper limit is 2^53, up to which a double holds every whole number exactly. Larger ids
    // than 32 bits are cut, so 4294967301 gives 5.
    if (wholeNumber(cJSON_GetObjectItemCaseSensitive(root, "sessionid"), 0, 9007199254740992.0, &v)) {
        msg->hassessionid = 1;
        msg->sessionid = uint32_t(uint64_t(v) & 0xFFFFFFFFu);
    }
    // The limits lie just inside the range of long long, so the cast cannot overflow.
    if (wholeNumber(cJSON_GetObjectItemCaseSensitive(root, "timestamp"), -9.2e18, 9.2e18, &v)) {
        msg->hastimestamp = 1;
        msg->timestamp = (long long)v;
    }

    const cJSON *param = cJSON_GetObjectItemCaseSensitive(root, "param");
    if (cJSON_IsObject(param))
        msg->haschannel = intItem(param, "channel", 0, 255, &msg->channel);
}

int finish(size_t size, int n)
{
    // vsnprintf returns the length the full text needs, without its NUL. With size 10 a result of
    // 9 fits, while 10 means the text was cut.
    if (n < 0 || size_t(n) >= size)
        return -1;
    return n;
}

int format(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int format(char *buf, size_t size, const char *fmt, ...)
{
    if (!buf || size == 0)
        return -1;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf, size, fmt, ap);
    va_end(ap);
    return finish(size, n);
}

} // namespace

extern "C" {

const char SS_CTRL_HANDSHAKE[] = "{\"operation\":\"handshake\"}";
const char SS_CTRL_LOGOUT[] = "{\"operation\":\"logout\"}";

int ss_ctrl_parse(const char *text, size_t len, ss_ctrl_msg *msg)
{
    if (!msg)
        return -1;
    // Cleared before the first check that can fail on the text, so ss_ctrl_msg_free may be called
    // after a failed parse as well.
    memset(msg, 0, sizeof *msg);
    if (!text || len == 0 || len > SS_CTRL_MSG_MAX)
        return -1;
    cJSON *root = cJSON_ParseWithLength(text, len);
    // A failed parse gives a null root, which the cJSON calls here accept, so one test covers
    // broken text, a non-object and a missing operation.
    const cJSON *op = cJSON_GetObjectItemCaseSensitive(root, "operation");
    if (!cJSON_IsObject(root) || !cJSON_IsString(op) || !op->valuestring) {
        cJSON_Delete(root);
        return -1;
    }
    msg->json = root;
    msg->op = opOf(op->valuestring);
    readFields(root, msg);
    return 0;
}

void ss_ctrl_msg_free(ss_ctrl_msg *msg)
{
    if (!msg)
        return;
    cJSON_Delete(static_cast<cJSON *>(msg->json));
    // Makes a second call harmless. The copied fields stay readable; only the tree is gone.
    msg->json = nullptr;
}

int ss_ctrl_build_prelogin(char *buf, size_t size, uint32_t sessionid)
{
    return format(buf, size, "{\"operation\":\"prelogin\", \"param\":{\"sessionid\":%u}}", sessionid);
}

int ss_ctrl_build_login(char *buf, size_t size, const ss_ctrl_login_text *p)
{
    if (!p || !p->user || !p->password || !p->encryptionkey)
        return -1;
    // Written in two parts: this one leaves "param" open, and the second starts on its NUL and
    // closes both objects. Since n is below size, at least one byte remains for the second call.
    int n = format(buf, size,
                   "{\"operation\":\"login\", \"param\":{\"user\":\"%s\", \"password\":\"%s\", "
                   "\"heartbeat_timeinterval\":%d, \"heartbeat_timeoutcounts\":%d, \"sessionid\":%u, "
                   "\"encryptionkey\":\"%s\", \"roletype\":%d",
                   p->user, p->password, p->heartbeat_timeinterval, p->heartbeat_timeoutcounts, p->sessionid,
                   p->encryptionkey, p->roletype);
    if (n < 0)
        return -1;
    int m;
    if (p->loginadddatalen >= 1) {
        if (!p->loginadddata)
            return -1;
        m = format(buf + n, size - size_t(n), ", \"loginadddata\":\"%s\", \"loginadddatalen\":%d}}",
                   p->loginadddata, p->loginadddatalen);
    } else {
        m = format(buf + n, size - size_t(n), "}}");
    }
    return m < 0 ? -1 : n + m;
}

int ss_ctrl_build_set_heartbeat_info(char *buf, size_t size, int interval, int counts)
{
    return format(buf, size,
                  "{\"operation\":\"set_heartbeat_info\", \"param\":{\"heartbeat_timeinterval\":%d, "
                  "\"heartbeat_timeoutcounts\":%d}}",
                  interval, counts);
}

int ss_ctrl_build_get_debuginfo_info(char *buf, size_t size, long long timestamp)
{
    return format(buf, size, "{\"operation\":\"get_debuginfo_info\", \"timestamp\":%lld}", timestamp);
}

int ss_ctrl_build_response(char *buf, size_t size, ss_ctrl_op_e op, int code, const char *msg,
                           const char *encryptionkey)
{
    if (!buf || !msg || (op != SS_CTRL_OP_PRELOGIN_RESPONSE && op != SS_CTRL_OP_LOGIN_RESPONSE))
        return -1;
    cJSON *root = cJSON_CreateObject();
    // The chain stops at the first failed allocation, and the partial tree is still deleted below.
    // The check of op above ensures that nameOf finds a name.
    bool ok = root && cJSON_AddStringToObject(root, "operation", nameOf(op)) &&
              cJSON_AddNumberToObject(root, "code", code) && cJSON_AddStringToObject(root, "msg", msg);
    if (ok && encryptionkey && encryptionkey[0])
        ok = cJSON_AddStringToObject(root, "encryptionkey", encryptionkey) != nullptr;
    char *text = ok ? cJSON_PrintUnformatted(root) : nullptr;
    cJSON_Delete(root);
    int n = -1;
    // A text of exactly size characters is refused, because its NUL would not fit.
    if (text && strlen(text) < size) {
        n = int(strlen(text));
        memcpy(buf, text, size_t(n) + 1);
    }
    cJSON_free(text);
    return n;
}

} // extern "C"
