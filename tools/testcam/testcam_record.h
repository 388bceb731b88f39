#pragma once
// One JSON line per request the camera took, so tests can see what a client
// sent: peer, channel, header fields, the payload in hex, and the heartbeat
// interval and count the peer's session runs with.
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "testcam_commands.h"

namespace testcam {

// Payload bytes written out per request; the length is always given whole.
constexpr size_t kMaxRecordedPayload = 4096;

class Recorder {
public:
    ~Recorder();
    // Empty path: records nothing.
    bool open(const std::string &path, std::string &err);
    void request(uint64_t peer, uint8_t channel, const MsgHeader &h, const std::vector<uint8_t> &payload,
                 int hbInterval, int hbCounts);

private:
    FILE *f_ = nullptr;
};

} // namespace testcam
