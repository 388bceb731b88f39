#pragma once
// Camera commands: the 64-byte message header in front of every request and
// reply, and the table that maps a command number to its handler.
#include <stdint.h>

#include <string>
#include <vector>

namespace testcam {

constexpr uint32_t kMsgFlag = 0x6E7F8A9B;
constexpr size_t kMsgHeaderLen = 64;
constexpr uint32_t kResultOk = 100;
// Largest request payload taken.
constexpr uint32_t kMaxRequestPayload = 4u * 1024u * 1024u;

struct MsgHeader {
    uint8_t version = 1;
    uint8_t stream = 0;
    uint32_t cmd = 0;
    uint32_t result = 0;
    uint32_t param = 0;
    uint64_t userdata = 0; // request tag, echoed in the reply
    uint32_t dataLen = 0;
};

// Reads a request: 0 with the header and payload; -1 short, -2 wrong flag,
// -3 data_len not matching the size or too large.
int readMessage(const uint8_t *buf, size_t len, MsgHeader &h, std::vector<uint8_t> &payload);
// Header and payload of one message.
std::vector<uint8_t> writeMessage(const MsgHeader &h, const std::vector<uint8_t> &payload);

// What a handler gives back: a reply, or none.
struct Reply {
    bool send = false;
    uint32_t result = kResultOk;
    uint32_t param = 0;
    std::vector<uint8_t> payload;
};

// channel: the transport frame's channel byte.
using Handler = Reply (*)(uint8_t channel, const MsgHeader &req, const std::vector<uint8_t> &payload);

struct CommandEntry {
    uint32_t cmd;
    Handler handler;
    const char *name;
};

// The handler of a command, or nullptr.
const CommandEntry *findCommand(uint32_t cmd);
// The whole reply message for a request (header echoes the tag; the
// command number is the response type of the request's).
std::vector<uint8_t> replyMessage(const MsgHeader &req, const Reply &r);

} // namespace testcam
