#include "stream_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <cjson/cJSON.h>

#include "ss_frame.h"
#include "ssystem_mem.h"

namespace srvtest {

namespace {

// Port 0 leaves the choice to the system when binding, which gives each peer an address of its
// own.
sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

} // namespace

// A failed socket or bind leaves sock_ at -1 and does not throw; poll then just waits and sends
// fail, so the test sees missing answers. With plain set, frames travel as bare datagrams.
StreamPeer::StreamPeer(uint16_t port, bool plain) : port_(port)
{
    sock_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = loopback(0);
    if (sock_ >= 0 && bind(sock_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        close(sock_);
        sock_ = -1;
    }
    if (!plain)
        startKcp(0);
}

// KCP goes before the socket, since its output callback sends through it.
StreamPeer::~StreamPeer()
{
    if (kcp_)
        streams_kcp_delete(kcp_);
    packet_aes_close(key_);
    if (sock_ >= 0)
        close(sock_);
}

// Drops all transport state but keeps the socket, so the service sees a new session from the same
// address. KCP stores this for out, so the object must not move afterwards.
void StreamPeer::startKcp(uint16_t conv)
{
    if (kcp_)
        streams_kcp_delete(kcp_);
    kcp_ = streams_kcp_create(conv);
    streams_kcp_setparam(kcp_, out, this);
}

int StreamPeer::out(void *user, const char *buf, int len)
{
    static_cast<StreamPeer *>(user)->sendRaw(reinterpret_cast<const uint8_t *>(buf), (size_t)len);
    return 0;
}

void StreamPeer::sendRaw(const uint8_t *buf, size_t len)
{
    sockaddr_in a = loopback(port_);
    sendto(sock_, buf, len, 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

// Decodes first and swaps after, so text that is no key leaves the old one in use.
bool StreamPeer::setKey(const std::string &b64)
{
    packet_aes_info *k = packet_aes_getdecrypt_key(b64.c_str());
    if (!k)
        return false;
    packet_aes_close(key_);
    key_ = k;
    return true;
}

void StreamPeer::dropKey()
{
    packet_aes_close(key_);
    // Has to be null: sendCmd takes that as a sign to send unencrypted, and the destructor closes
    // key_ again.
    key_ = nullptr;
}

void StreamPeer::sendCmd(const std::string &json)
{
    uint8_t hdr[SS_CMD_FRAME_HEADER_LEN];
    // The header holds the length before encryption, closing NUL included: 26 for the 25
    // characters of a handshake command. len below becomes the encrypted length.
    ss_cmd_header_write(hdr, (uint32_t)json.size() + 1);
    const uint8_t *body = reinterpret_cast<const uint8_t *>(json.c_str());
    int len = (int)json.size() + 1;
    uint8_t *enc = nullptr;
    if (key_) {
        enc = packet_aes_encrypt(key_, body, len, &len);
        body = enc;
    }
    if (kcp_) {
        streams_kcp_outdata(kcp_, 0, 0, SS_MEDIA_FRAMETYPE_CMD, reinterpret_cast<const char *>(hdr),
                            reinterpret_cast<const char *>(body), nullptr, nullptr, sizeof hdr, len, 0, 0);
    } else {
        // Header and body go out in one send, so that they share a datagram.
        std::vector<uint8_t> d(hdr, hdr + sizeof hdr);
        d.insert(d.end(), body, body + len);
        sendRaw(d.data(), d.size());
    }
    ssystem_free(enc);
}

// Needs a started KCP, as there is no bare datagram path here. A frame that cannot be prepared is
// dropped without a word.
void StreamPeer::sendMedia(uint8_t channel, uint8_t streamtype, uint8_t frametype,
                           const std::vector<uint8_t> &payload)
{
    uint8_t *b[2] = {const_cast<uint8_t *>(payload.data()), nullptr};
    int l[2] = {(int)payload.size(), 0};
    ss_media_frame_out o;
    if (ss_media_frame_prepare(key_, channel, streamtype, frametype, 0, b, l, &o) != 0)
        return;
    streams_kcp_outdata(kcp_, channel, streamtype, frametype, reinterpret_cast<const char *>(o.header),
                        reinterpret_cast<const char *>(o.enc), reinterpret_cast<const char *>(o.rest[0]),
                        reinterpret_cast<const char *>(o.rest[1]), SS_MEDIA_FRAME_HEADER_LEN, o.enclen,
                        o.restlen[0], o.restlen[1]);
    // o holds the buffers just passed on, so it is released after the send.
    ss_media_frame_release(&o);
}

// A frame that key_ does not open is dropped. Commands are cut at their NUL, but never read past
// len. Both kinds are copied, because the buffer is reused or released afterwards.
void StreamPeer::deliver(uint8_t *frame, uint32_t size)
{
    ss_frame_header h;
    uint8_t *payload = nullptr;
    uint32_t len = 0;
    if (ss_frame_open(key_, frame, size, &h, &payload, &len) != 0)
        return;
    if (h.kind == SS_FRAME_KIND_CMD)
        cmds.emplace_back(reinterpret_cast<const char *>(payload), strnlen((const char *)payload, len));
    else
        media.push_back({h.channel, h.streamtype, h.frametype, std::vector<uint8_t>(payload, payload + len)});
}

void StreamPeer::pump(int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    uint8_t buf[65536];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{sock_, POLLIN, 0};
        // Waits 10 ms at most, so KCP's timers are served even when nothing arrives: with 25 ms
        // left it waits 10, with 4 left it waits 4.
        int wait = left.count() < 10 ? (int)left.count() : 10;
        if (poll(&p, 1, wait) > 0) {
            ssize_t n = recv(sock_, buf, sizeof buf, 0);
            if (n > 0) {
                if (kcp_)
                    streams_kcp_indata(kcp_, reinterpret_cast<const char *>(buf), (int)n);
                else
                    deliver(buf, (uint32_t)n);
            }
        }
        if (kcp_) {
            streams_kcp_update(kcp_);
            int len = 0;
            // One datagram can complete several frames. Each buffer is released before the next is
            // asked for.
            while (char *f = streams_kcp_get_onefragment_buffer(kcp_, &len)) {
                deliver(reinterpret_cast<uint8_t *>(f), (uint32_t)len);
                streams_kcp_releasedata_buffer(kcp_);
            }
        }
    }
}

// Looks before it checks the time, so an answer already there is found even with ms at 0. The
// match is removed, so a second wait needs a new answer; other commands stay for later calls.
bool StreamPeer::waitCmd(const std::string &op, std::string *json, int ms)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        for (size_t i = 0; i < cmds.size(); ++i) {
            if (jsonStr(cmds[i], "operation") == op) {
                if (json)
                    *json = cmds[i];
                cmds.erase(cmds.begin() + (long)i);
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end)
            return false;
        pump(20);
    }
}

// Returns the server's code, or 999 if no answer came, which cannot be mistaken for the 0 or
// negative codes of the service.
int StreamPeer::prelogin(uint32_t sessionid)
{
    sendCmd("{\"operation\":\"prelogin\", \"param\":{\"sessionid\":" + std::to_string(sessionid) + "}}");
    if (!waitCmd("prelogin_response", &lastAnswer))
        return 999;
    std::string key = jsonStr(lastAnswer, "encryptionkey");
    if (!key.empty())
        setKey(key);
    return jsonInt(lastAnswer, "code");
}

// Like prelogin, with 998 when the credentials could not be encrypted. heartbeat and counts set
// how long the service bears silence: 1 and 1 make one second.
int StreamPeer::login(const std::string &user, const std::string &pass, uint32_t sessionid, int heartbeat,
                      int counts)
{
    char vec[PACKET_AES_VI_B64_SIZE], u[PACKET_AES_CRED_B64_SIZE], p[PACKET_AES_CRED_B64_SIZE];
    if (packet_aes_getencrypt_user_pass(vec, user.c_str(), pass.c_str(), u, p) != 0)
        return 998;
    sendCmd(std::string("{\"operation\":\"login\", \"param\":{\"user\":\"") + u + "\", \"password\":\"" + p +
            "\", \"heartbeat_timeinterval\":" + std::to_string(heartbeat) +
            ", \"heartbeat_timeoutcounts\":" + std::to_string(counts) +
            ", \"sessionid\":" + std::to_string(sessionid) + ", \"encryptionkey\":\"" + vec +
            "\", \"roletype\":0}}");
    if (!waitCmd("login_response", &lastAnswer))
        return 999;
    std::string key = jsonStr(lastAnswer, "encryptionkey");
    if (!key.empty())
        setKey(key);
    return jsonInt(lastAnswer, "code");
}

// Looks at the top level alone. Broken JSON, a missing key and a value that is no number all give
// def, as cJSON accepts the null each of them leads to.
int jsonInt(const std::string &json, const char *key, int def)
{
    cJSON *r = cJSON_Parse(json.c_str());
    const cJSON *it = cJSON_GetObjectItemCaseSensitive(r, key);
    int v = cJSON_IsNumber(it) ? it->valueint : def;
    cJSON_Delete(r);
    return v;
}

std::string jsonStr(const std::string &json, const char *key)
{
    cJSON *r = cJSON_Parse(json.c_str());
    const cJSON *it = cJSON_GetObjectItemCaseSensitive(r, key);
    // Copied before the tree that owns the text is deleted. A missing key and an empty text look
    // the same to the caller.
    std::string v = cJSON_IsString(it) ? it->valuestring : "";
    cJSON_Delete(r);
    return v;
}

} // namespace srvtest
