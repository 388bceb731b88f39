// The login front end: answers to "prelogin" and "login" as the stream
// library's server side gives them, bent by the knobs, and the move of a
// version-1 peer from plain datagrams to KCP.
#include <string.h>

#include <cjson/cJSON.h>

#include "ss_server_internal.h"
#include "testcam_frontend.h"
#include "zd_tick.h"

namespace testcam {

namespace {

// Refusal text of a knob's code, in the form the library answers with.
std::string refusal(ss_ctrl_op_e op, int code)
{
    char buf[SS_CTRL_BUF_SIZE];
    int n = ss_ctrl_build_response(buf, sizeof buf, op, code, "refused", nullptr);
    return n < 0 ? std::string() : std::string(buf, (size_t)n);
}

// The login answer of a version-1 peer also names its session.
std::string withSessionId(const std::string &text, uint32_t sessionid)
{
    cJSON *root = cJSON_Parse(text.c_str());
    std::string out = text;
    if (root && cJSON_AddNumberToObject(root, "sessionid", sessionid)) {
        char *t = cJSON_PrintUnformatted(root);
        if (t)
            out = t;
        cJSON_free(t);
    }
    cJSON_Delete(root);
    return out;
}

// The "sessionid" a login names in its "param"; a version-1 one when none.
uint32_t sessionOf(const ss_ctrl_msg &msg)
{
    const cJSON *param = msg.json ? cJSON_GetObjectItemCaseSensitive((const cJSON *)msg.json, "param") : nullptr;
    const cJSON *sid = cJSON_IsObject(param) ? cJSON_GetObjectItemCaseSensitive(param, "sessionid") : nullptr;
    if (cJSON_IsNumber(sid) && sid->valuedouble >= 0 && sid->valuedouble <= 4294967295.0)
        return (uint32_t)sid->valuedouble;
    return 0x11000;
}

struct Auth {
    const Options *opt;
};

int checkAuth(void *ctx, char *user, char *password, int, uint8_t *, int)
{
    const Options *o = static_cast<Auth *>(ctx)->opt;
    if (o->knobs.upgrading)
        return -1;
    return o->user == user && o->password == password ? 1 : 0;
}

} // namespace

void FrontEnd::onPrelogin(Peer &p, const ss_ctrl_msg &msg)
{
    if (!answering(p) || p.version == 1)
        return;
    std::string text;
    packet_aes_info *newkey = nullptr;
    bool refused = true;
    if (opt_.knobs.preloginCode != 0) {
        text = refusal(SS_CTRL_OP_PRELOGIN_RESPONSE, opt_.knobs.preloginCode);
    } else {
        ss_srv_answer ans;
        const bool over = opt_.knobs.maxConnect > 0 && count(true) >= (size_t)opt_.knobs.maxConnect;
        ss_srv_answer_prelogin(&msg, 0, over, 0, &ans);
        text.assign(ans.text, ans.len > 0 ? (size_t)ans.len - 1 : 0);
        newkey = ans.newkey;
        refused = ans.code != 0;
    }
    Peer *pp = &p;
    after(p, opt_.knobs.answerDelayMs, [this, pp, text, newkey, refused] {
        sendCmd(*pp, text);
        if (newkey) {
            packet_aes_close(pp->key);
            pp->key = newkey;
        }
        if (refused)
            sendAway(*pp, zd_tick_ms());
    });
}

void FrontEnd::onLogin(Peer &p, const ss_ctrl_msg &msg, uint64_t)
{
    if (!answering(p))
        return;
    std::string text;
    ss_srv_answer ans;
    memset(&ans, 0, sizeof ans);
    if (opt_.knobs.loginCode != 0) {
        text = refusal(SS_CTRL_OP_LOGIN_RESPONSE, opt_.knobs.loginCode);
    } else {
        Auth auth{&opt_};
        const bool over = opt_.knobs.maxConnect > 0 && count(true) >= (size_t)opt_.knobs.maxConnect;
        ss_srv_answer_login(&msg, 0, over, 0, checkAuth, &auth, &ans);
        text.assign(ans.text, ans.len > 0 ? (size_t)ans.len - 1 : 0);
    }
    const bool accepted = ans.accepted != 0;
    uint32_t session = 0;
    if (p.version == 1 && accepted) {
        // A version-1 peer goes on in KCP with the session it named.
        session = sessionOf(msg);
        text = withSessionId(text, session);
    }
    Peer *pp = &p;
    packet_aes_info *newkey = ans.newkey;
    const int interval = ans.heartbeat_timeinterval, counts = ans.heartbeat_timeoutcounts;
    after(p, opt_.knobs.answerDelayMs, [this, pp, text, accepted, newkey, interval, counts, session] {
        sendCmd(*pp, text);
        if (newkey) {
            packet_aes_close(pp->key);
            pp->key = newkey;
        }
        if (!accepted) {
            sendAway(*pp, zd_tick_ms());
            return;
        }
        if (pp->version == 1 && !pp->kcp) {
            pp->kcp = streams_kcp_create((uint16_t)(session & 0xFFFF));
            streams_kcp_setparam(pp->kcp, kcpOut, pp);
        }
        pp->loggedIn = true;
        pp->loginAt = zd_tick_ms();
        countsStale_ = true;
        pp->hbInterval = interval;
        pp->hbCounts = counts;
        onLoggedIn(*pp);
    });
}

} // namespace testcam
