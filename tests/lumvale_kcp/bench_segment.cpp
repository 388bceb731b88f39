// Cost of turning one 1 MB frame into KCP segments: the scatter send alone,
// and the whole session send (framing, segmentation, first flush to a sink).
#include <benchmark/benchmark.h>

#include <string>

#include "stream_kcp.h"

// Built once and shared, so filling it is never part of a measurement.
static const std::string kFrame(1024 * 1024, 'f');

static void BM_SendExt1MB(benchmark::State &state)
{
    const char header[14] = {};
    const char *bufs[3] = {header, kFrame.data(), kFrame.data() + 4096};
    // The three lengths must add up to the total passed to the send, 1048576 + 14 = 1048590; a
    // differing total is refused, and the loop would time only the refusal.
    int lens[3] = {14, 4096, (int)kFrame.size() - 4096};
    for (auto _ : state) {
        // A new engine for each round keeps the send queue from growing. Creating it is timed,
        // releasing it is not.
        zkcpcb *kcp = zkcp_create(1, nullptr);
        benchmark::DoNotOptimize(zkcp_send_ext(kcp, bufs, lens, 3, (int)kFrame.size() + 14, 0, 34816));
        state.PauseTiming();
        zkcp_release(kcp);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFrame.size());
}
BENCHMARK(BM_SendExt1MB)->Unit(benchmark::kMicrosecond);

// Reports each datagram as fully sent and drops it, so no network cost is measured.
static int sink(void *, const char *, int len)
{
    return len;
}

static void BM_SessionOutdata1MB(benchmark::State &state)
{
    for (auto _ : state) {
        // Session setup and teardown stay outside the clock; only the send is timed.
        state.PauseTiming();
        streams_kcp_sessioninfo *s = streams_kcp_create(1);
        streams_kcp_setparam(s, sink, nullptr);
        state.ResumeTiming();
        benchmark::DoNotOptimize(streams_kcp_outdata(s, 0, 0, SS_CMD_TYPE, kFrame.data(), nullptr, nullptr, nullptr,
                                                     (int)kFrame.size(), 0, 0, 0));
        state.PauseTiming();
        streams_kcp_delete(s);
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kFrame.size());
}
BENCHMARK(BM_SessionOutdata1MB)->Unit(benchmark::kMicrosecond);
