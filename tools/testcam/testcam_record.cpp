/*
 * Writes each request as one line of JSON to a file opened beforehand; while no file is open,
 * requests are dropped silently.
 */
#include "testcam_record.h"

#include <errno.h>
#include <string.h>

#include <cinttypes>

namespace testcam {

Recorder::~Recorder()
{
    if (f_)
        fclose(f_);
}

bool Recorder::open(const std::string &path, std::string &err)
{
    if (path.empty())
        return true;
    // Mode w empties a file left from an earlier run.
    f_ = fopen(path.c_str(), "w");
    if (!f_)
        err = "cannot write " + path + ": " + strerror(errno);
    return f_ != nullptr;
}

void Recorder::request(uint64_t peer, uint8_t channel, const MsgHeader &h, const std::vector<uint8_t> &payload,
                       int hbInterval, int hbCounts)
{
    if (!f_)
        return;
    static const char d[] = "0123456789abcdef";
    std::string hex;
    // A 5000-byte payload is cut to 4096 bytes, or 8192 hex digits, while len still says 5000.
    const size_t n = payload.size() < kMaxRecordedPayload ? payload.size() : kMaxRecordedPayload;
    hex.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        hex += d[payload[i] >> 4];
        hex += d[payload[i] & 15];
    }
    fprintf(f_,
            "{\"peer\":%" PRIu64 ",\"channel\":%u,\"stream\":%u,\"cmd\":%u,\"param\":%u,\"tag\":\"%" PRIx64
            "\",\"data_len\":%u,\"len\":%zu,\"payload\":\"%s\",\"hb_interval\":%d,\"hb_counts\":%d}\n",
            peer, (unsigned)channel, (unsigned)h.stream, h.cmd, h.param, h.userdata, h.dataLen, payload.size(),
            hex.c_str(), hbInterval, hbCounts);
    // Flushed per line, so a reader sees the request while the camera still runs.
    fflush(f_);
}

} // namespace testcam
