#pragma once
// A recording request engine in place of the session layer: every request
// is kept, results and reply payloads are scripted per call.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "vukc_cmd_common.h"

namespace vukt {

struct Request {
    void *session;
    uint8_t channel;
    uint32_t cmd;
    uint8_t stream;
    uint32_t param;
    std::vector<uint8_t> payload;
    bool payload_given;
    int timeout_ms;
    uint8_t *rsp;
    uint32_t rsp_capacity;
};

struct FakeEngine {
    std::vector<Request> requests;
    std::deque<int> results;              // popped per request; 100 when empty
    std::vector<uint8_t> reply;           // copied into a reply buffer, cut to its capacity
    uint32_t version = 0x00020002;        // connect version word of every session

    static FakeEngine *&current()
    {
        static FakeEngine *engine = nullptr;
        return engine;
    }

    FakeEngine()
    {
        current() = this;
        vukc_cmd_set_engine(&FakeEngine::request, &FakeEngine::connectVersion);
    }
    ~FakeEngine()
    {
        vukc_cmd_set_engine(nullptr, nullptr);
        current() = nullptr;
    }

    static uint32_t connectVersion(void *)
    {
        return current()->version;
    }

    static int request(void *session, uint8_t channel, uint32_t cmd, uint8_t stream, uint32_t param, uint8_t *data,
                       uint32_t len, int timeout_ms, uint8_t *rsp, uint32_t *rsp_len)
    {
        FakeEngine &e = *current();
        Request r{session, channel, cmd, stream, param, {}, data != nullptr && len != 0, timeout_ms, rsp,
                  rsp_len ? *rsp_len : 0};
        if (r.payload_given)
            r.payload.assign(data, data + len);
        e.requests.push_back(r);
        int rc = 100;
        if (!e.results.empty()) {
            rc = e.results.front();
            e.results.pop_front();
        }
        if (rsp && rsp_len) {
            const uint32_t n = std::min<uint32_t>(*rsp_len, uint32_t(e.reply.size()));
            memset(rsp, 0, *rsp_len);
            if (n)
                memcpy(rsp, e.reply.data(), n);
            *rsp_len = n;
        }
        return rc;
    }

    std::vector<uint32_t> cmds() const
    {
        std::vector<uint32_t> c;
        for (const auto &r : requests)
            c.push_back(r.cmd);
        return c;
    }
};

} // namespace vukt
