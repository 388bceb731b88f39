#pragma once
// The station's receive path as the oracle: messages of the test camera go
// through the client's dispatcher and decoders, and what reaches the
// callbacks is recorded.
#include <stdint.h>

#include <mutex>
#include <string>
#include <vector>

#include "vukc_api.h"
#include "vukc_dispatch.h"

namespace cmt {

struct Got {
    enum Kind { Live, Vod, Query, Reply, Download } kind = Live;
    uint8_t channel = 0;
    uint32_t id = 0;    // live stream, playback id or query id
    bool hasFrame = false;
    vuk_frame_s frame{};
    std::vector<uint8_t> data; // frame data or reply payload
    uint64_t tag = 0;
    uint32_t result = 0;
    uint8_t wireStream = 0;
    uint8_t wireType = 0;
};

class ClientSink {
public:
    ClientSink();
    ~ClientSink();
    // Hands one message to the dispatcher as the transport would.
    bool deliver(uint8_t channel, uint8_t stream, uint8_t frameType, const uint8_t *msg, size_t len);
    std::vector<Got> take();
    size_t count();

private:
    static void onLive(void *, uint8_t channel, uint8_t stream, vuk_frame_s *frame, void *user);
    static void onVod(void *, uint8_t channel, uint32_t param, vuk_frame_s *frame, void *user);
    static void onDownload(void *, uint8_t channel, uint8_t *data, uint32_t len, void *user);
    static void onQuery(void *, uint8_t channel, uint32_t param, uint8_t *data, uint32_t len, void *user);
    static void onReply(void *session, uint64_t tag, const vuk_msg_header_s *h, const uint8_t *data, uint32_t len);
    void add(Got g);

    vukc_param_s param_{};
    std::mutex mu_;
    std::vector<Got> got_;
    uint8_t wireStream_ = 0, wireType_ = 0;
};

// Frames of a recorded list by kind.
std::vector<Got> videoOf(const std::vector<Got> &g);
std::vector<Got> audioOf(const std::vector<Got> &g);

} // namespace cmt
