#pragma once
// A camera's side of the control messages on 127.0.0.1: a plain UDP socket,
// and a KCP session of the transport's engine from the first datagram (login
// version 2) or from its login answer on (version 1). Every received control
// message is kept; the answers follow a script.
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "packet_aes.h"
#include "stream_kcp.h"
#include "udp_test_support.h"

namespace ctltest {

struct CameraScript {
    int version = 2;
    bool answer = true;        // false: never answer anything
    bool hascode = true;       // the answers carry "code"
    int preloginCode = 0;
    int loginCode = 0;
    bool giveKeys = true;      // answers with code 0 carry a fresh "encryptionkey"
    std::string preloginKeyText; // sent instead of a fresh key when not empty
    uint32_t sessionid = 0x1A2B3C; // login answer's "sessionid" (version 1)
    bool answerHandshake = true;
    bool silentAfterLogin = false; // after the login answer, send nothing
    bool answerDebug = true;       // "get_debuginfo_info" gets "set_debuginfo_info"
};

struct CameraMsg {
    std::string op;
    std::string text;
    uint64_t at; // millisecond tick of arrival
    bool viaKcp;
};

class FakeCamera {
public:
    explicit FakeCamera(const CameraScript &script);
    ~FakeCamera();
    uint16_t port() const { return sock_.port(); }

    // Sends a control message from the camera's thread.
    void post(const std::string &json);

    std::vector<CameraMsg> messages();
    std::vector<CameraMsg> messages(const std::string &op);
    bool waitFor(const std::string &op, int ms, size_t count = 1);
    // The credentials of the last login, as this side decrypted them.
    std::string user();
    std::string password();

private:
    void loop();
    void onDatagram(const char *buf, int len);
    void onFrame(uint8_t *frame, int len, bool viaKcp);
    void onMessage(const std::string &op, const std::string &text, bool viaKcp);
    void sendText(const std::string &json);
    void answerLogin(const std::string &text);
    void answerPrelogin();
    void answerDebug(const std::string &text);
    static int output(void *user, const char *buf, int len);

    CameraScript script_;
    udptest::RawSocket sock_;
    uint16_t clientPort_ = 0;
    streams_kcp_sessioninfo *kcp_ = nullptr;
    packet_aes_info *ctx_ = nullptr;
    bool loggedIn_ = false;
    bool stop_ = false;
    std::mutex m_;
    std::vector<CameraMsg> msgs_;
    std::vector<std::string> outbox_;
    std::string user_, pass_;
    std::thread thread_;
};

} // namespace ctltest
