/*
 * Turns a connection's configuration into the text of its next login request. A prelogin needs the
 * session id alone; a login has its extra data length checked, its credentials encrypted and its
 * extra data encoded before ss_ctrl_build_login puts the pieces together. The heartbeat defaults
 * are applied here and also by the timer and the heartbeat setter, so the values announced match
 * those enforced. All work is done in stack buffers, with no state kept between calls.
 */
#include "ss_control_login.h"

#include <string.h>

#include "base64.h"
#include "lumv_log.h"
#include "packet_aes.h"
#include "ss_control_msg.h"

namespace {

// A fixed-size text field of the configuration as a terminated string.
template <size_t N> void terminated(char (&dst)[N + 1], const char (&src)[N])
{
    // A field filled to its last byte has no NUL, so the search stops at N and dst is one byte
    // longer.
    size_t n = strnlen(src, N);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

} // namespace

extern "C" {

int ss_ctrl_heartbeat_interval(int interval)
{
    return interval < 1 ? SS_HEARTBEAT_INTERVAL_DEFAULT : interval;
}

int ss_ctrl_heartbeat_counts(int counts)
{
    return counts < 1 ? SS_HEARTBEAT_COUNTS_DEFAULT : counts;
}

int ss_ctrl_login_message(const streams_serverconf *conf, int interval, int counts, uint32_t sessionid,
                          int prelogin, char *buf, size_t size)
{
    if (!conf || !buf)
        return -1;
    if (prelogin)
        return ss_ctrl_build_prelogin(buf, size, sessionid);

    // This check must come before the encoding, because it is what bounds the size of extra.
    if (conf->loginadddatalen < 0 || conf->loginadddatalen > SS_LOGINADDDATA_MAX) {
        LUMV_LOGE("loginadddatalen err len = %d \n", conf->loginadddatalen);
        return -2;
    }
    char user[sizeof conf->username + 1];
    char pass[sizeof conf->password + 1];
    terminated(user, conf->username);
    terminated(pass, conf->password);

    char key[PACKET_AES_VI_B64_SIZE];
    char encuser[PACKET_AES_CRED_B64_SIZE];
    char encpass[PACKET_AES_CRED_B64_SIZE];
    int ret = packet_aes_getencrypt_user_pass(key, user, pass, encuser, encpass);
    // Wiped before the result is tested, so the failure path clears it too; explicit_bzero is not
    // optimised away as a memset of a dying buffer may be.
    explicit_bzero(pass, sizeof pass);
    if (ret != 0) {
        LUMV_LOGE("getencrypt_user_pass data err \n");
        return -2;
    }

    // 256 bytes give 344 characters and 4 line feeds.
    char extra[4 * ((SS_LOGINADDDATA_MAX + 2) / 3) + SS_LOGINADDDATA_MAX / 57 + 1];
    size_t n = base64_encode(conf->loginadddata, reinterpret_cast<uint8_t *>(extra),
                             size_t(conf->loginadddatalen), 1);
    // The longest text, 348 characters, leaves the last of the 349 bytes for the NUL.
    extra[n] = '\0';

    ss_ctrl_login_text t;
    t.user = encuser;
    t.password = encpass;
    t.heartbeat_timeinterval = ss_ctrl_heartbeat_interval(interval);
    t.heartbeat_timeoutcounts = ss_ctrl_heartbeat_counts(counts);
    t.sessionid = sessionid;
    t.encryptionkey = key;
    t.roletype = conf->roletype;
    t.loginadddata = extra;
    // The count of raw bytes, not the length of the base64 text.
    t.loginadddatalen = conf->loginadddatalen;
    return ss_ctrl_build_login(buf, size, &t);
}

} // extern "C"
