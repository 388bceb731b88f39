// Live streams, playback and downloads: handed to the peer's stream engine,
// which answers with a camera result code and sends the frames itself.
// Record queries are answered here.
#include "record_query.h"
#include "stream_engine.h"
#include "testcam_commands.h"

namespace testcam {

namespace {

Reply result(uint32_t code, uint32_t param = 0)
{
    Reply r;
    r.send = true;
    r.result = code;
    r.param = param;
    return r;
}

} // namespace

Reply answerLive(Context &c, const MsgHeader &req, const std::vector<uint8_t> &)
{
    StreamEngine &m = c.media();
    const uint8_t ch = c.channel, st = req.stream;
    switch (req.cmd) {
    case 0x10061000: return result(m.liveStart(ch, st, 1, StreamEngine::kLiveVideo));
    case 0x10081000: return result(m.liveStart(ch, st, 1, StreamEngine::kLiveAudio));
    case 0x11001000: return result(m.liveStart(ch, st, 2, StreamEngine::kLiveBoth));
    case 0x10061001: return result(m.liveStop(ch, st, StreamEngine::kLiveVideo));
    case 0x10081001: return result(m.liveStop(ch, st, StreamEngine::kLiveAudio));
    case 0x11001001: return result(m.liveStop(ch, st, StreamEngine::kLiveBoth));
    default: return result(m.liveRequestIFrame(ch, st)); // 0x10061003, 0x11001003
    }
}

Reply answerVod(Context &c, const MsgHeader &req, const std::vector<uint8_t> &body)
{
    StreamEngine &m = c.media();
    const uint8_t ch = c.channel;
    const uint32_t id = req.param;
    const uint8_t *b = body.data();
    const size_t n = body.size();
    switch (req.cmd) {
    case 0x11021001: return result(m.vodStart(ch, id, b, n), id);
    case 0x11021007: return result(m.vodDownloadStart(ch, id, b, n), id);
    case 0x11021003: return result(m.vodPause(ch, id), id);
    case 0x11021004: return result(m.vodResume(ch, id), id);
    case 0x11021005: return result(m.vodSeek(ch, id, b, n), id);
    case 0x11021009: return result(m.vodSetSpeed(ch, id, b, n), id);
    case 0x11041000: return result(m.fileDownloadStart(ch));
    case 0x11041001: return result(m.fileDownloadStop(ch));
    default: return result(m.vodStop(ch, id), id); // 0x11021002, 0x11021008
    }
}

// The first page of the answer is the reply; the others follow it as
// messages of their own, which reach the station's record-query callback
// without waking a request.
Reply answerVodQuery(Context &c, const MsgHeader &req, const std::vector<uint8_t> &body)
{
    const RecordQueryAnswer a = answerRecordQuery(body.data(), body.size());
    Reply r = result(a.result, req.param);
    for (size_t i = 0; i < a.pages.size(); ++i) {
        std::vector<uint8_t> text(a.pages[i].begin(), a.pages[i].end());
        text.push_back(0);
        if (i == 0) {
            r.payload = std::move(text);
            continue;
        }
        Push page;
        page.cmd = kCmdVodQueryResult;
        page.result = a.result;
        page.param = req.param;
        page.payload = std::move(text);
        c.pushes.push_back(std::move(page));
    }
    return r;
}

} // namespace testcam
