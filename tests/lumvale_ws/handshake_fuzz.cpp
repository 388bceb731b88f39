// Fuzz target: any bytes as a handshake, checked as the server checks a
// request (WS_FUZZ_SERVER) or as the client checks an answer to its key.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "ws_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > WS_HANDSHAKE_MAX)
        return 0; // a connection never collects more
    // Only the bytes received, no terminating zero behind them.
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *p = text.data();
    int offset = -1;
#ifdef WS_FUZZ_SERVER
    char answer[WS_HANDSHAKE_TEXT_SIZE];
    int answerlen = 0;
    if (wpparser_checkhandshake_response(p, (int)size, answer, sizeof answer, &answerlen, &offset) == 0 &&
        (offset <= 0 || (size_t)offset > size || answerlen <= 0 || answer[answerlen] != 0))
        __builtin_trap();
#else
    if (wpparser_client_checkhandshake_response(p, (int)size, "dGhlIHNhbXBsZSBub25jZQ==", &offset) == 0 &&
        (offset <= 0 || (size_t)offset > size))
        __builtin_trap();
#endif
    char log[WS_HANDSHAKE_MAX * 4 + 1];
    ws_log_text(p, (int)size, 256, log, sizeof log);
    return 0;
}
