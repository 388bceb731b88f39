// Fuzz target: what reaches the test camera from outside, its knobs text
// and any command message of a peer, through the parsers and the handlers.
#include <stdint.h>
#include <stddef.h>

#include <string>
#include <vector>

#include "stream_engine.h"
#include "testcam_commands.h"
#include "testcam_knobs.h"
#include "testcam_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1) {
        testcam::Knobs k;
        std::string err;
        testcam::parseKnobs(std::string(reinterpret_cast<const char *>(data + 1), size - 1), k, err);
        return 0;
    }
    // Nothing is pumped: streams are only set up and ended.
    static testcam::StreamEngine engine([](uint8_t, uint8_t, uint8_t, std::vector<uint8_t>) { return true; });
    static testcam::CameraState state; // no folder: transfers are counted only
    testcam::MsgHeader h;
    std::vector<uint8_t> payload;
    if (testcam::readMessage(data + 1, size - 1, h, payload) != 0)
        return 0;
    const testcam::CommandEntry *e = testcam::findCommand(h.cmd);
    if (!e || testcam::requestHeaderFault(data + 1, h.cmd))
        return 0;
    // Two peers, by the first byte, take turns at the upgrade and import steps.
    testcam::Context c{state, data[0], [] () -> testcam::StreamEngine & { return engine; }, {}, uint64_t(data[0] >> 1 & 1)};
    testcam::Reply r = e->handler(c, h, payload);
    testcam::replyMessage(h, r);
    engine.clear();
    return 0;
}
