// Firmware upgrade and file import: the steps in their order
// (testcam_transfer.h), the header and chunks kept for the test to compare;
// the burn reports its progress.
#include "testcam_commands.h"
#include "testcam_state.h"

namespace testcam {

Reply answerTransfer(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload)
{
    Reply r;
    r.send = true;
    r.result = c.state.transfer(c.peer, req.cmd, payload);
    return r;
}

Reply answerBurnProgress(Context &c, const MsgHeader &, const std::vector<uint8_t> &)
{
    Reply r;
    r.send = true;
    const uint32_t p = c.state.steps().burnProgress(c.peer, r.result);
    if (r.result != kReplyOk)
        return r;
    r.payload = {(uint8_t)p, (uint8_t)(p >> 8), (uint8_t)(p >> 16), (uint8_t)(p >> 24)};
    return r;
}

} // namespace testcam
