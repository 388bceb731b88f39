// Firmware upgrade and file import: every step is taken, the header and
// chunks kept for the test to compare; the burn reports its progress.
#include "testcam_commands.h"
#include "testcam_state.h"

namespace testcam {

Reply answerTransfer(Context &c, const MsgHeader &req, const std::vector<uint8_t> &payload)
{
    Reply r;
    r.send = true;
    r.result = c.state.transfer(req.cmd, payload);
    return r;
}

Reply answerBurnProgress(Context &c, const MsgHeader &, const std::vector<uint8_t> &)
{
    const uint32_t p = c.state.nextBurnProgress();
    Reply r;
    r.send = true;
    r.payload = {(uint8_t)p, (uint8_t)(p >> 8), (uint8_t)(p >> 16), (uint8_t)(p >> 24)};
    return r;
}

} // namespace testcam
