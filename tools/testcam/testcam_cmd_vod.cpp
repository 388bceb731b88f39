// Playback and record queries: the reply names the playback or query id
// of its request.
#include "testcam_commands.h"
#include "testcam_replies.h"

namespace testcam {

Reply answerVod(Context &, const MsgHeader &req, const std::vector<uint8_t> &)
{
    Reply r;
    r.send = true;
    r.param = req.param;
    return r;
}

Reply answerVodQuery(Context &, const MsgHeader &req, const std::vector<uint8_t> &)
{
    const std::string text = vodDayResult();
    Reply r;
    r.send = true;
    r.param = req.param;
    r.payload.assign(text.begin(), text.end());
    return r;
}

} // namespace testcam
