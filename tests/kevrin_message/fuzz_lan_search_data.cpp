// Search answers come from anyone on the LAN.
#include "AbstractAppender.h"
#include "KMessageParse.h"
#include "Logger.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The parser's refusal lines stay off the console: one per input would drown the run.
class DiscardAppender : public AbstractAppender
{
protected:
    void append(const QDateTime &, Logger::LogLevel, const char *, int, const char *, const QString &,
                const QString &) override
    {
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static DiscardAppender discard;
    static const bool quiet = (cuteLogger->registerAppender(&discard), true);
    (void)quiet;
    if (size > 1 << 16)
        return 0;
    // A copy of exactly the given bytes: any read past them is caught.
    std::vector<char> text(data, data + size);
    KDevSrchUserData rec;
    KMessageParse::parseLanSearchData(text.empty() ? nullptr : text.data(), static_cast<int>(text.size()), rec);
    return 0;
}
