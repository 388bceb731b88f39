// Cost of making one second of a live stream at the benchmark bit rates.
#include <benchmark/benchmark.h>

#include "stream_engine.h"

// Iterations share one engine and one clock, so each timed pass continues the same stream. 25
// pumps of 40 ms make its second.
static void BM_LiveSecond(benchmark::State &state)
{
    testcam::StreamConfig cfg;
    cfg.bitrateKbps = uint32_t(state.range(0)) * 1000;
    uint64_t now = 0, bytes = 0;
    testcam::StreamEngine engine(
        [&](uint8_t, uint8_t, uint8_t, std::vector<uint8_t> m) {
            bytes += m.size();
            return true;
        },
        cfg, [&] { return now; });
    engine.liveStart(0, 0, 2, testcam::StreamEngine::kLiveBoth);
    for (auto _ : state)
        for (int i = 0; i < 25; ++i)
            engine.pump(now += 40);
    // bytes sums whole messages as handed to the callback, so the reported rate includes their
    // headers.
    state.SetBytesProcessed(int64_t(bytes));
}
BENCHMARK(BM_LiveSecond)->Arg(2)->Arg(8)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);
