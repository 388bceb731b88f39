#pragma once
// A stream peer for tests, speaking the wire protocol from the library's
// lower layers only: a UDP socket on 127.0.0.1, a KCP session, service
// frames with the packet key. It stands in for a station connecting to a
// camera, or for a hostile source.
#include <stdint.h>

#include <string>
#include <vector>

#include "packet_aes.h"
#include "stream_kcp.h"

namespace srvtest {

struct MediaFrame {
    uint8_t channel, streamtype, frametype;
    std::vector<uint8_t> payload;
};

class StreamPeer {
public:
    // conv 0: a KCP session at once; plain: no session until startKcp.
    StreamPeer(uint16_t port, bool plain = false);
    ~StreamPeer();
    StreamPeer(const StreamPeer &) = delete;
    StreamPeer &operator=(const StreamPeer &) = delete;

    bool ok() const { return sock_ >= 0; }
    void startKcp(uint16_t conv);
    // Sends one control message (its NUL is added), encrypted with the key.
    void sendCmd(const std::string &json);
    void sendMedia(uint8_t channel, uint8_t streamtype, uint8_t frametype, const std::vector<uint8_t> &payload);
    // Receives for up to ms milliseconds (returns early once pred is true).
    void pump(int ms);
    bool waitCmd(const std::string &op, std::string *json, int ms = 2000);
    bool setKey(const std::string &b64);
    void dropKey();

    // Login helpers; they return the answer's code (or 999 when none came).
    int prelogin(uint32_t sessionid);
    int login(const std::string &user, const std::string &pass, uint32_t sessionid, int heartbeat = 5,
              int counts = 3);

    std::vector<std::string> cmds;
    std::vector<MediaFrame> media;
    std::string lastAnswer;

private:
    static int out(void *user, const char *buf, int len);
    void deliver(uint8_t *frame, uint32_t size);
    void sendRaw(const uint8_t *buf, size_t len);

    int sock_ = -1;
    uint16_t port_;
    streams_kcp_sessioninfo *kcp_ = nullptr;
    packet_aes_info *key_ = nullptr;
};

int jsonInt(const std::string &json, const char *key, int def = 999);
std::string jsonStr(const std::string &json, const char *key);

} // namespace srvtest
