/*
 * Plays the camera's end of the control connection, following a script. One thread sends queued
 * texts, receives datagrams, unpacks frames, records each message and answers it; test threads
 * only queue texts and read the results under the mutex. With version 2 or higher KCP runs from
 * the start, whereas otherwise frames travel as bare datagrams until a login succeeds. The packet
 * key context changes right after an answer that hands out a new key, so sending and switching
 * must keep that order.
 */
#include "fake_camera.h"

#include <cjson/cJSON.h>

#include <chrono>
#include <cstring>

#include "ss_frame.h"
#include "ssystem_mem.h"
#include "zd_tick.h"

namespace ctltest {

namespace {

// Gives an empty string for a missing or non-string item. A null object is fine as well, since
// cJSON then finds no item.
std::string str(const cJSON *o, const char *k)
{
    const cJSON *i = cJSON_GetObjectItem(o, k);
    return cJSON_IsString(i) ? i->valuestring : std::string();
}

} // namespace

FakeCamera::FakeCamera(const CameraScript &script) : script_(script)
{
    if (script_.version >= 2) {
        kcp_ = streams_kcp_create(0);
        streams_kcp_setparam(kcp_, output, this);
    }
    // Started last, because the loop uses kcp_ without a lock.
    thread_ = std::thread([this] { loop(); });
}

FakeCamera::~FakeCamera()
{
    {
        std::lock_guard<std::mutex> g(m_);
        stop_ = true;
    }
    // The thread uses kcp_ and ctx_ without the mutex, so it must have ended before they are
    // released.
    thread_.join();
    if (kcp_)
        streams_kcp_delete(kcp_);
    packet_aes_close(ctx_);
}

// Serves as KCP's send callback and is also called directly by sendText. Datagrams go to
// clientPort_, which the loop hands to recv to fill in, so nothing useful can be sent before the
// client's first datagram.
int FakeCamera::output(void *user, const char *buf, int len)
{
    auto *cam = static_cast<FakeCamera *>(user);
    cam->sock_.send_to(cam->clientPort_, std::string(buf, size_t(len)));
    return 0;
}

void FakeCamera::loop()
{
    for (;;) {
        std::vector<std::string> out;
        {
            std::lock_guard<std::mutex> g(m_);
            if (stop_)
                return;
            // The queue is swapped out under the lock and sent after it is released, so callers of
            // post and messages do not wait for encryption and sending.
            out.swap(outbox_);
        }
        for (auto &o : out)
            sendText(o);
        std::string d = sock_.recv(10, &clientPort_);
        if (!d.empty())
            onDatagram(d.data(), int(d.size()));
        // Runs on every turn, with or without a datagram, because KCP needs regular updates for
        // its resends.
        if (kcp_)
            streams_kcp_update(kcp_);
    }
}

void FakeCamera::onDatagram(const char *buf, int len)
{
    if (!kcp_) {
        // Login version 1 before its session: each datagram is one frame.
        std::vector<uint8_t> frame(buf, buf + len);
        onFrame(frame.data(), len, false);
        return;
    }
    streams_kcp_indata(kcp_, buf, len);
    int n = 0;
    while (char *f = streams_kcp_get_onefragment_buffer(kcp_, &n)) {
        // The fragment is copied before its buffer goes back to KCP, since onFrame decrypts in
        // place and may send an answer through the same KCP object.
        std::vector<uint8_t> frame(f, f + n);
        streams_kcp_releasedata_buffer(kcp_);
        onFrame(frame.data(), n, true);
        if (!kcp_)
            break;
    }
}

void FakeCamera::onFrame(uint8_t *frame, int len, bool viaKcp)
{
    ss_frame_header h;
    if (ss_frame_header_read(frame, uint32_t(len), &h) != 0 || h.kind != SS_FRAME_KIND_CMD)
        return;
    uint8_t *body = frame + SS_CMD_FRAME_HEADER_LEN;
    int bodylen = len - SS_CMD_FRAME_HEADER_LEN;
    // With a context at hand every command frame is expected to be encrypted. A failure is
    // recorded under a made-up operation name, so a test can see it instead of just missing a
    // message.
    if (ctx_ && packet_aes_decrypt_inplace(ctx_, body, bodylen) != 0) {
        onMessage("<undecryptable>", std::string(), viaKcp);
        return;
    }
    // h.length counts the plain text with its NUL, while bodylen may include padding: a
    // 25-character text has length 26 in a 32-byte body, and body[25] must be 0. The range and
    // zero checks come first so that the index is valid.
    if (h.length > uint32_t(bodylen) || h.length == 0 || body[h.length - 1] != 0) {
        onMessage("<bad length>", std::string(), viaKcp);
        return;
    }
    std::string text(reinterpret_cast<char *>(body), h.length - 1);
    cJSON *j = cJSON_Parse(text.c_str());
    std::string op = j ? str(j, "operation") : "<not json>";
    cJSON_Delete(j);
    onMessage(op, text, viaKcp);
}

void FakeCamera::onMessage(const std::string &op, const std::string &text, bool viaKcp)
{
    {
        std::lock_guard<std::mutex> g(m_);
        // Recorded before the script is consulted, so messages the camera leaves unanswered can
        // still be checked.
        msgs_.push_back({op, text, zd_tick_ms(), viaKcp});
    }
    // silentAfterLogin takes effect only once a login has succeeded; prelogin and login are still
    // answered.
    if (!script_.answer || (loggedIn_ && script_.silentAfterLogin))
        return;
    if (op == "prelogin")
        answerPrelogin();
    else if (op == "login")
        answerLogin(text);
    else if (op == "handshake" && loggedIn_ && script_.answerHandshake)
        sendText("{\"operation\":\"handshake\"}");
    else if (op == "get_debuginfo_info" && script_.answerDebug)
        answerDebug(text);
}

void FakeCamera::answerDebug(const std::string &text)
{
    cJSON *j = cJSON_Parse(text.c_str());
    const cJSON *ts = cJSON_GetObjectItem(j, "timestamp");
    char buf[128];
    // The format prints the double without exponent or decimals, so the client gets its own
    // timestamp back as a whole number. -1 stands for a request without one.
    snprintf(buf, sizeof buf, "{\"operation\":\"set_debuginfo_info\",\"timestamp\":%.0f,\"version\":\"cam\"}",
             cJSON_IsNumber(ts) ? ts->valuedouble : -1.0);
    cJSON_Delete(j);
    sendText(buf);
}

// Only queues the text; the camera's thread sends it, which keeps ctx_ and kcp_ in use by one
// thread while it runs.
void FakeCamera::post(const std::string &json)
{
    std::lock_guard<std::mutex> g(m_);
    outbox_.push_back(json);
}

void FakeCamera::answerPrelogin()
{
    std::string json = "{\"operation\":\"prelogin_response\"";
    if (script_.hascode)
        json += ",\"code\":" + std::to_string(script_.preloginCode);
    json += ",\"msg\":\"" + std::string(script_.preloginCode == 0 ? "success" : "refused") + "\"";
    packet_aes_info *next = nullptr;
    // A key text from the script is sent as it is and leaves next null, so the camera stays on its
    // current key even if the client accepts the text.
    if (!script_.preloginKeyText.empty()) {
        json += ",\"encryptionkey\":\"" + script_.preloginKeyText + "\"";
    } else if (script_.preloginCode == 0 && script_.giveKeys) {
        char key[PACKET_AES_VI_B64_SIZE];
        next = packet_aes_getencrypt_key(key);
        json += ",\"encryptionkey\":\"" + std::string(key) + "\"";
    }
    sendText(json + "}");
    // The answer goes out under the old key; everything after under the new one.
    if (next) {
        packet_aes_close(ctx_);
        ctx_ = next;
    }
}

void FakeCamera::answerLogin(const std::string &text)
{
    cJSON *j = cJSON_Parse(text.c_str());
    const cJSON *p = cJSON_GetObjectItem(j, "param");
    char u[PACKET_AES_CRED_MAX + 1] = {0}, pw[PACKET_AES_CRED_MAX + 1] = {0};
    // The credentials carry their own vector text in the encryptionkey field, so decrypting them
    // does not depend on ctx_. On failure user_ and pass_ keep their old values.
    if (packet_aes_getdecrypt_user_pass(str(p, "encryptionkey").c_str(), str(p, "user").c_str(),
                                        str(p, "password").c_str(), u, pw) == 0) {
        std::lock_guard<std::mutex> g(m_);
        user_ = u;
        pass_ = pw;
    }
    cJSON_Delete(j);

    std::string json = "{\"operation\":\"login_response\"";
    if (script_.hascode)
        json += ",\"code\":" + std::to_string(script_.loginCode);
    json += ",\"msg\":\"" + std::string(script_.loginCode == 0 ? "success" : "refused") + "\"";
    packet_aes_info *next = nullptr;
    if (script_.loginCode == 0 && script_.giveKeys) {
        char key[PACKET_AES_VI_B64_SIZE];
        next = packet_aes_getencrypt_key(key);
        json += ",\"encryptionkey\":\"" + std::string(key) + "\"";
    }
    // Only version 1 announces a session number, because its KCP session starts after this answer.
    if (script_.version == 1)
        json += ",\"sessionid\":" + std::to_string(script_.sessionid);
    sendText(json + "}");
    // Switched after sendText, as in answerPrelogin: the client can learn the new vector only from
    // an answer it is able to read with the old one.
    if (next) {
        packet_aes_close(ctx_);
        ctx_ = next;
    }
    // Without a code in the answer the login does not count as done, even if loginCode is 0.
    if (script_.loginCode != 0 || !script_.hascode)
        return;
    loggedIn_ = true;
    // Created after the answer went out, so in version 1 the login response itself is still a bare
    // datagram. KCP takes the low 16 bits of the session number: 0x12345 becomes 0x2345.
    if (!kcp_) {
        kcp_ = streams_kcp_create(uint16_t(script_.sessionid & 0xFFFF));
        streams_kcp_setparam(kcp_, output, this);
    }
}

void FakeCamera::sendText(const std::string &json)
{
    uint8_t hdr[SS_CMD_FRAME_HEADER_LEN];
    // The length covers the text and its NUL but not the padding, so it is written before the body
    // is encrypted. The 25-character handshake gives 26 in the header and a 32-byte body.
    ss_cmd_header_write(hdr, uint32_t(json.size() + 1));
    std::vector<uint8_t> body(json.begin(), json.end());
    body.push_back(0);
    if (ctx_) {
        int n = 0;
        uint8_t *enc = packet_aes_encrypt(ctx_, body.data(), int(body.size()), &n);
        body.assign(enc, enc + n);
        ssystem_free(enc);
    }
    if (kcp_) {
        streams_kcp_outdata(kcp_, 0, 0, 6, reinterpret_cast<char *>(hdr), reinterpret_cast<char *>(body.data()),
                            nullptr, nullptr, SS_CMD_FRAME_HEADER_LEN, int(body.size()), 0, 0);
        return;
    }
    // Without KCP, header and body must share one datagram, because the receiver treats each
    // datagram as one whole frame.
    std::vector<uint8_t> dgram(hdr, hdr + sizeof hdr);
    dgram.insert(dgram.end(), body.begin(), body.end());
    output(this, reinterpret_cast<char *>(dgram.data()), int(dgram.size()));
}

std::vector<CameraMsg> FakeCamera::messages()
{
    std::lock_guard<std::mutex> g(m_);
    return msgs_;
}

std::vector<CameraMsg> FakeCamera::messages(const std::string &op)
{
    std::vector<CameraMsg> r;
    // Filters a copy taken by the other overload. Locking here as well would deadlock, as m_ is
    // not recursive.
    for (auto &m : messages())
        if (m.op == op)
            r.push_back(m);
    return r;
}

bool FakeCamera::waitFor(const std::string &op, int ms, size_t count)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        if (messages(op).size() >= count)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One last look after the deadline catches a message that came in during the final sleep.
    return messages(op).size() >= count;
}

std::string FakeCamera::user()
{
    std::lock_guard<std::mutex> g(m_);
    return user_;
}

std::string FakeCamera::password()
{
    std::lock_guard<std::mutex> g(m_);
    return pass_;
}

} // namespace ctltest
