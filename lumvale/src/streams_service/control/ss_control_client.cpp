// Login of a client connection and the control messages it receives.
#include "ss_control_client.h"

#include <string.h>
#include <time.h>

#include "lumv_log.h"
#include "ss_control_debug.h"
#include "ss_control_internal.h"
#include "ss_control_login.h"
#include "ss_control_msg.h"
#include "ss_control_status.h"
#include "ssystem.h"

namespace {

using ss_ctrl_atomic::load;
using ss_ctrl_atomic::store;

// Session ids are made only for UDP clients, once per connection.
uint32_t sessionOf(streams_clientinfo *c)
{
    if (c->serviceconf.servertype != SS_SERVERTYPE_UDP_CLIENT)
        return 0;
    uint32_t id = load(&c->sessionid);
    if (id != 0)
        return id;
    uint32_t made = ss_ctrl_make_sessionid(c->serviceconf.version);
    uint32_t expected = 0;
    if (__atomic_compare_exchange_n(&c->sessionid, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        return made;
    return expected;
}

// A refusal this side writes to a peer's prelogin or login.
void sendRefusal(tree_node *node, ss_ctrl_op_e op, int code, const char *msg)
{
    char buf[256];
    int n = ss_ctrl_build_response(buf, sizeof buf, op, code, msg, nullptr);
    if (n > 0)
        ss_ctrl_send_text(node, buf, n);
    LUMV_LOGW("security_login_json_response err msg:%s \n", msg);
}

void logRefusal(const ss_ctrl_msg *m)
{
    if (!m->hascode)
        LUMV_LOGE("login_toresponse fail code missing\n");
    else if (m->hasmsg)
        LUMV_LOGE("login_toresponse fail code = %d msg = %s\n", m->code, m->msg);
    else
        LUMV_LOGE("login_toresponse fail code = %d\n", m->code);
}

// The code of a prelogin or login answer, and its session key. false when the
// connection was flagged instead.
bool answerAccepted(tree_node *node, const ss_ctrl_msg *m, ss_ctrl_op_e reply, const char *keyerr)
{
    int flag = ss_ctrl_code_to_errflag(m->hascode, m->code);
    if (flag != SS_ERRFLAG_NONE) {
        logRefusal(m);
        sservice_set_errorflag(node, uint8_t(flag));
        return false;
    }
    if (m->keystate == SS_CTRL_KEY_NONE)
        return true;
    // The key must be one 16-byte vector in base64; anything else is refused.
    if (m->keystate == SS_CTRL_KEY_BAD || sservice_client_set_packetkey(node, m->encryptionkey) != 0) {
        sendRefusal(node, reply, -1, "getdecrypt_key err");
        sservice_set_errorflag(node, SS_ERRFLAG_INTERNAL);
        LUMV_LOGE("%s\n", keyerr);
        return false;
    }
    return true;
}

void dealPreloginResponse(tree_node *node, streams_clientinfo *c, const ss_ctrl_msg *m)
{
    // Only the answer to an outstanding prelogin is taken.
    if (c->serviceconf.version < 2 || load(&c->preloginflag) || load(&c->loginflag)) {
        LUMV_LOGW("prelogin_response not awaited nodeid = %d\n", (int)node->nodeid);
        return;
    }
    if (!answerAccepted(node, m, SS_CTRL_OP_PRELOGIN_RESPONSE, "getdecrypt_key err"))
        return;
    store(&c->preloginflag, uint16_t(1));
    login_request(node);
}

void dealLoginResponse(tree_node *node, streams_clientinfo *c, const ss_ctrl_msg *m)
{
    const int version = c->serviceconf.version;
    if (load(&c->loginflag) || (version >= 2 && !load(&c->preloginflag))) {
        LUMV_LOGW("login_response not awaited nodeid = %d\n", (int)node->nodeid);
        return;
    }
    if (!answerAccepted(node, m, SS_CTRL_OP_LOGIN_RESPONSE, "getdecrypt_key data err"))
        return;
    if (version == 1 && c->serviceconf.servertype == SS_SERVERTYPE_UDP_CLIENT) {
        // The answer names the transport session from here on; only the UDP
        // transport has sessions (the session id is made for it alone).
        if (!m->hassessionid) {
            LUMV_LOGE("login_response sessionid err\n");
            sservice_set_errorflag(node, SS_ERRFLAG_INTERNAL);
            return;
        }
        if (sservice_client_set_ssessionid(node, m->sessionid) != 0) {
            LUMV_LOGE("set_security_ssession err\n");
            sservice_set_errorflag(node, SS_ERRFLAG_INTERNAL);
            return;
        }
    }
    // Logged in before the owner hears of it, so a close from inside its
    // callback still says goodbye.
    store(&c->logintime, uint32_t(time(nullptr)));
    store(&c->lastsendhandshaketime, system_get_cur_msec_timestamp());
    store(&c->loginflag, uint16_t(1));
    if (tree_node_get_errorflag(node) != 0)
        return;
    void *client = ss_ctrl_handle_of(node);
    void *user = load(&c->puserdata);
    if (c->evs.onopen)
        c->evs.onopen(nullptr, client, user);
    if (c->evs.onconnect)
        c->evs.onconnect(nullptr, client, user, SS_CONNECT_STATUS_OK, c->serviceconf.roletype);
}

void answerDebugQuery(tree_node *node, const ss_ctrl_msg *m)
{
    if (!m->hastimestamp) {
        LUMV_LOGW("get_debuginfo_info timestamp err\n");
        return;
    }
    char *text = ss_ctrl_debug_answer(m->timestamp);
    if (text)
        ss_ctrl_send_text(node, text, int(strlen(text)));
    ss_ctrl_text_free(text);
}

} // namespace

void *ss_ctrl_handle_of(tree_node *node)
{
    return reinterpret_cast<void *>(uintptr_t(node->nodeid));
}

int ss_ctrl_send_text(tree_node *node, const char *text, int len)
{
    if (len < 0 || len >= SS_CTRL_MSG_MAX)
        return -1;
    // The frame writer takes a writable buffer; the NUL travels too.
    char buf[SS_CTRL_MSG_MAX];
    memcpy(buf, text, size_t(len));
    buf[len] = '\0';
    return sservice_send_cmd_bynode(node, reinterpret_cast<uint8_t *>(buf), len + 1, 1);
}

extern "C" {

int login_request(tree_node *clientnode)
{
    streams_clientinfo *c = sservice_client_of(clientnode);
    if (!c) {
        LUMV_LOGE("client null\n");
        return -1;
    }
    const int version = c->serviceconf.version;
    const int prelogin = version >= 2 && !load(&c->preloginflag);
    char buf[SS_CTRL_BUF_SIZE];
    int n = ss_ctrl_login_message(&c->serviceconf, load(&c->serviceconf.heartbeat_timeinterval),
                                  load(&c->serviceconf.heartbeat_timeoutcounts), sessionOf(c), prelogin, buf,
                                  sizeof buf);
    if (n < 0)
        return -2; // logged where it failed
    ss_ctrl_send_text(clientnode, buf, n);
    return 0;
}

void ss_control_onopen(tree_node *clientnode)
{
    login_request(clientnode);
}

void ss_control_oncommand(tree_node *clientnode, const char *text, uint32_t len)
{
    streams_clientinfo *c = sservice_client_of(clientnode);
    if (!c)
        return;
    ss_ctrl_msg m;
    if (ss_ctrl_parse(text, len, &m) != 0) {
        LUMV_LOGE("data err\n");
        return;
    }
    switch (m.op) {
    case SS_CTRL_OP_PRELOGIN_RESPONSE:
        dealPreloginResponse(clientnode, c, &m);
        break;
    case SS_CTRL_OP_LOGIN_RESPONSE:
        dealLoginResponse(clientnode, c, &m);
        break;
    case SS_CTRL_OP_PRELOGIN:
    case SS_CTRL_OP_LOGIN:
        // A client does not take logins.
        sendRefusal(clientnode, m.op == SS_CTRL_OP_LOGIN ? SS_CTRL_OP_LOGIN_RESPONSE : SS_CTRL_OP_PRELOGIN_RESPONSE,
                    -1, "internal err");
        sservice_set_errorflag(clientnode, SS_ERRFLAG_INTERNAL);
        LUMV_LOGE("server or client null\n");
        break;
    case SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL_RES:
        if (m.hascode && m.code == 0)
            LUMV_LOGE("openclosestreamchannel_response_deal channel: %d\n", m.haschannel ? m.channel : -1);
        else
            LUMV_LOGE("openclosestreamchannel_response_deal code: %d\n", m.hascode ? m.code : -1);
        break;
    case SS_CTRL_OP_OPENCLOSE_STREAMCHANNEL:
        // No stream channel is ever open on this side.
        LUMV_LOGE("streamchannel haven not open err channel = %d\n", m.haschannel ? m.channel : 0);
        break;
    case SS_CTRL_OP_GET_DEBUGINFO_INFO:
        answerDebugQuery(clientnode, &m);
        break;
    case SS_CTRL_OP_SET_DEBUGINFO_INFO:
        ss_ctrl_debug_deliver(m.json);
        break;
    default:
        // handshake, logout, set_heartbeat_info, setaudiomute and unknown
        // operations change nothing here.
        break;
    }
    ss_ctrl_msg_free(&m);
}

} // extern "C"
