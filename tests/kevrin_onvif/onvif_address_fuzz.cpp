// Any text given as an address is shown without harm, in time, and a text
// that can carry no login (no '@', no escape, no user or password name) is
// shown as it is.
#include "OnvifAddress.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString address = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<int>(size));
    const QString shown = addressWithoutCredentials(address);
    const bool mayHoldLogin = address.contains(QLatin1Char('@')) || address.contains(QLatin1Char('%'))
                              || address.contains(QLatin1String("user"), Qt::CaseInsensitive)
                              || address.contains(QLatin1String("pass"), Qt::CaseInsensitive)
                              || address.contains(QLatin1String("pwd"), Qt::CaseInsensitive);
    if (!mayHoldLogin && shown != address)
        abort();
    return 0;
}
