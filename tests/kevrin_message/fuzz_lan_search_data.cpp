// Search answers come from anyone on the LAN.
#include "KMessageParse.h"
#include "discard_log.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    DiscardAppender::install();
    if (size > 1 << 16)
        return 0;
    // A copy of exactly the given bytes: any read past them is caught.
    std::vector<char> text(data, data + size);
    KDevSrchUserData rec;
    KMessageParse::parseLanSearchData(text.empty() ? nullptr : text.data(), static_cast<int>(text.size()), rec);
    return 0;
}
