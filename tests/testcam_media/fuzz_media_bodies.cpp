// Request bodies a client sends to the camera's media side: record queries,
// playback start, seek and speed. Each must be answered or refused, never
// crash or run without bound.
#include <stddef.h>
#include <stdint.h>

#include "annexb.h"
#include "record_query.h"
#include "stream_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    testcam::recordQueryMessages(1, 2, data, size);
    testcam::splitAccessUnits(data, size);

    static uint64_t now = 0;
    static testcam::StreamEngine engine([](uint8_t, uint8_t, uint8_t, std::vector<uint8_t>) { return true; },
                                        testcam::StreamConfig(), [] { return now; });
    if (engine.vodStart(0, 1, data, size) == testcam::kResultOk) {
        engine.vodSeek(0, 1, data, size);
        engine.vodSetSpeed(0, 1, data, size);
        for (int i = 0; i < 4; ++i)
            engine.pump(now += 100);
        engine.vodStop(0, 1);
    }
    return 0;
}
