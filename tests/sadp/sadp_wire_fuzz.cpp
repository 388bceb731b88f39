/*
 * Feeds arbitrary bytes to the decoder: whatever it accepts must encode again to the same length,
 * and reading a context must survive any content.
 */
#include "sadp_wire.h"

#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sadpwire::Message msg;
    if (sadpwire::decode(data, size, msg, nullptr)) {
        std::string again;
        if (!sadpwire::encode(msg, again) || again.size() != size)
            __builtin_trap();
    }
    // readContext takes no length, so shorter input must not reach it.
    if (size >= sadpwire::kContextSize) {
        sadpwire::Context ctx;
        sadpwire::readContext(data, ctx);
    }
    return 0;
}
