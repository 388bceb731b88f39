// Extractor throughput over a stream of video-sized frames fed in KCP
// segment-sized pieces, as the session feeds it.
#include <benchmark/benchmark.h>

#include <random>

#include "frame_stream.h"

static void BM_ExtractFrames(benchmark::State &state)
{
    const size_t framelen = (size_t)state.range(0);
    std::mt19937 rng(1);
    std::string stream;
    while (stream.size() < 8u * 1024 * 1024) {
        std::string body(framelen, '\0');
        for (auto &c : body)
            c = (char)(rng() & 0xff);
        stream += framing::framed(body);
    }
    std::vector<size_t> cuts;
    for (size_t pos = 1376; pos < stream.size(); pos += 1376)
        cuts.push_back(pos);
    for (auto _ : state) {
        auto frames = framing::extract_once(stream, cuts);
        benchmark::DoNotOptimize(frames.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)stream.size());
}
BENCHMARK(BM_ExtractFrames)->Arg(200)->Arg(30000)->Arg(500000)->Unit(benchmark::kMillisecond);
