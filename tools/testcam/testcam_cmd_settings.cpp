// Parameters, storage: get answers the stored or canned body, set keeps
// the body, a format reports its progress afterwards.
#include "testcam_commands.h"
#include "testcam_replies.h"
#include "testcam_state.h"

namespace testcam {

namespace {

Reply withText(const std::string &text)
{
    Reply r;
    r.send = true;
    r.payload.assign(text.begin(), text.end());
    return r;
}

// The time between a format's progress reports.
constexpr int kFormatStepMs = 20;

} // namespace

Reply answerGet(Context &c, const MsgHeader &req, const std::vector<uint8_t> &)
{
    return withText(c.state.param((uint16_t)(req.cmd & 0xFFFF)));
}

Reply answerSet(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload)
{
    Reply r;
    r.send = true;
    r.result = c.state.setParam((uint16_t)(req.cmd & 0xFFFF), payload);
    return r;
}

Reply answerStorageInfo(Context &, const MsgHeader &, const std::vector<uint8_t> &)
{
    return withText(storageInfo());
}

Reply answerFormat(Context &c, const MsgHeader &, const std::vector<uint8_t> &)
{
    int at = 0;
    for (int step : c.state.formatProgress()) {
        at += kFormatStepMs;
        Push p;
        p.afterMs = at;
        p.cmd = kFormatProgress;
        p.param = uint32_t(step); // -1: the format failed
        c.pushes.push_back(p);
    }
    Reply r;
    r.send = true;
    return r;
}

} // namespace testcam
