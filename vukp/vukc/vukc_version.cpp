#include "vukc_api.h"

namespace {
// High half: highest login version; low half: highest command-protocol version.
constexpr int kLoginVersion = 2;
constexpr int kCommandVersion = 2;
} // namespace

extern "C" VUKC_EXPORT int vukc_get_version(void)
{
    return kLoginVersion << 16 | kCommandVersion;
}
