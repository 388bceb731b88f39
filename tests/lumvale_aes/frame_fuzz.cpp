// Peer-controlled input: received service frames, base64 texts and key texts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "base64.h"
#include "fuzz_memfile.h"
#include "packet_aes.h"
#include "ss_frame.h"

namespace {
packet_aes_info *g_ctx = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The key has to be in place before packet_aes_open runs, because opening a context without a
    // usable packetKey yields null.
    if (!fuzzmem::setDeployText("[deploy]\npacketKey=000102030405060708090a0b0c0d0e0f\n"))
        abort();
    uint8_t vi[16] = {0};
    g_ctx = packet_aes_open(vi);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Each input runs once with a key and once without. The copy is made anew per pass because
    // ss_frame_open takes a writable buffer, and the second pass must see the original bytes.
    for (packet_aes_info *ctx : {g_ctx, static_cast<packet_aes_info *>(nullptr)}) {
        std::vector<uint8_t> frame(data, data + size);
        ss_frame_header h;
        uint8_t *p = nullptr;
        uint32_t len = 0;
        if (ss_frame_open(ctx, frame.data(), uint32_t(frame.size()), &h, &p, &len) == 0) {
            // Reading each payload byte through a volatile keeps the loop from being optimized
            // away, so a range reaching outside the frame shows up under a memory checker.
            volatile uint8_t sink = 0;
            for (uint32_t i = 0; i < len; ++i)
                sink = sink ^ p[i];
        }
    }

    // A null output asks only for the decoded size; the second call must then report the same size
    // for the same text.
    size_t n = base64_decode(data, nullptr, size);
    std::vector<uint8_t> out(n);
    if (base64_decode(data, out.data(), size) != n)
        abort();

    std::string text(reinterpret_cast<const char *>(data), size);
    // A refused text gives null, which packet_aes_close accepts.
    packet_aes_close(packet_aes_getdecrypt_key(text.c_str()));
    char u[PACKET_AES_CRED_MAX + 1], pw[PACKET_AES_CRED_MAX + 1];
    // The vector text is fixed so that the fuzzed texts get past the vector check and reach the
    // credential decoding.
    packet_aes_getdecrypt_user_pass("AAAAAAAAAAAAAAAAAAAAAA==", text.c_str(), text.c_str(), u, pw);
    return 0;
}
