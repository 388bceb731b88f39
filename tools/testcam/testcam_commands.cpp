#include "testcam_commands.h"

#include <string.h>

namespace testcam {

namespace {

uint32_t rd32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void wr32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (uint8_t)(v >> (8 * i));
}

// Commands the camera answers, by command number. Handlers are added here,
// one small file per group of commands.
const CommandEntry kCommands[] = {
    {0, nullptr, nullptr},
};

} // namespace

int readMessage(const uint8_t *buf, size_t len, MsgHeader &h, std::vector<uint8_t> &payload)
{
    if (!buf || len < kMsgHeaderLen)
        return -1;
    if (rd32(buf) != kMsgFlag)
        return -2;
    h.version = buf[4];
    h.stream = buf[6];
    h.cmd = rd32(buf + 16);
    h.result = rd32(buf + 20);
    h.param = rd32(buf + 24);
    h.userdata = (uint64_t)rd32(buf + 32) | (uint64_t)rd32(buf + 36) << 32;
    h.dataLen = rd32(buf + 60);
    // Requests carry 0 in data_len; anything else must match what came.
    const size_t rest = len - kMsgHeaderLen;
    if (rest > kMaxRequestPayload || (h.dataLen != 0 && h.dataLen != rest))
        return -3;
    payload.assign(buf + kMsgHeaderLen, buf + len);
    return 0;
}

std::vector<uint8_t> writeMessage(const MsgHeader &h, const std::vector<uint8_t> &payload)
{
    std::vector<uint8_t> m(kMsgHeaderLen + payload.size(), 0);
    wr32(&m[0], kMsgFlag);
    m[4] = h.version;
    m[6] = h.stream;
    wr32(&m[16], h.cmd);
    wr32(&m[20], h.result);
    wr32(&m[24], h.param);
    wr32(&m[32], (uint32_t)h.userdata);
    wr32(&m[36], (uint32_t)(h.userdata >> 32));
    wr32(&m[60], (uint32_t)payload.size());
    if (!payload.empty())
        memcpy(&m[kMsgHeaderLen], payload.data(), payload.size());
    return m;
}

const CommandEntry *findCommand(uint32_t cmd)
{
    for (const CommandEntry &e : kCommands)
        if (e.handler && e.cmd == cmd)
            return &e;
    return nullptr;
}

std::vector<uint8_t> replyMessage(const MsgHeader &req, const Reply &r)
{
    MsgHeader h;
    h.stream = req.stream;
    h.cmd = req.cmd + 0x10000; // the response type follows its request type
    h.result = r.result;
    h.param = r.param;
    h.userdata = req.userdata;
    return writeMessage(h, r.payload);
}

} // namespace testcam
