#pragma once
// Camera commands: the 64-byte message header in front of every request and
// reply, and the table that maps a command number to its handler.
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace testcam {

constexpr uint32_t kMsgFlag = 0x6E7F8A9B;
constexpr size_t kMsgHeaderLen = 64;
constexpr uint32_t kReplyOk = 100;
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
// -3 data_len not matching the size or too large (the header is read all the same).
int readMessage(const uint8_t *buf, size_t len, MsgHeader &h, std::vector<uint8_t> &payload);
// Why a camera refuses the header of a request (at least kMsgHeaderLen
// bytes, read by readMessage), or nullptr when it is sound: version 1,
// data_len 0 (it is not the payload length in requests), every reserved
// field 0, and a stream number only in live-stream commands.
const char *requestHeaderFault(const uint8_t *msg, uint32_t cmd);
constexpr uint32_t kResultInvalidMsg = 110;
// Header and payload of one message.
std::vector<uint8_t> writeMessage(const MsgHeader &h, const std::vector<uint8_t> &payload);

// What a handler gives back: a reply, or none.
struct Reply {
    bool send = false;
    uint32_t result = kReplyOk;
    uint32_t param = 0;
    std::vector<uint8_t> payload;
};

class CameraState;
class StreamEngine;

// A message the camera sends by itself after a reply: notification,
// progress or a further page of an answer, on the command stream, tag 0.
struct Push {
    int afterMs = 0;
    uint32_t cmd = 0;
    uint32_t result = 0;
    uint32_t param = 0;
    std::vector<uint8_t> payload;
};

// What a handler sees of the camera.
struct Context {
    CameraState &state;
    uint8_t channel; // the transport frame's channel byte
    std::function<StreamEngine &()> media; // the peer's streams, made on first use
    std::vector<Push> pushes; // sent after the reply
    uint64_t peer = 0;        // who sent the request
};

using Handler = Reply (*)(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);

struct CommandEntry {
    uint32_t cmd;
    Handler handler;
    const char *name;
};

// The handler of a command, or nullptr.
const CommandEntry *findCommand(uint32_t cmd);
// A command's number from its table name or its number (decimal or 0x hex).
bool commandNumber(const std::string &name, uint32_t &cmd);
// The command number of a notification kind: "alarm", "format_progress",
// "reset_key".
bool noticeCommand(const std::string &kind, uint32_t &cmd);

// Notifications the camera pushes.
constexpr uint32_t kAlarmPush = 0x10261000;
constexpr uint32_t kFormatProgress = 0x10171002;
constexpr uint32_t kResetKey = 0x10281000;
constexpr uint32_t kResultNotSupported = 253;

// Handler groups, each in a file of its own.
Reply answerGet(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerSet(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerOk(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerFormat(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerStorageInfo(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerTransfer(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerBurnProgress(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerLive(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerVod(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
Reply answerVodQuery(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload);
// The whole reply message for a request (header echoes the tag; the
// command number is the response type of the request's).
std::vector<uint8_t> replyMessage(const MsgHeader &req, const Reply &r);

} // namespace testcam
