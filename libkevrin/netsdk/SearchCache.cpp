#include "SearchCache.h"

#include "KText.h"

namespace {

// Kinds of the second protocol's LAN service and of the raw-Ethernet search
// as they stand in SearchSource and in a raw-Ethernet answer's context.
constexpr int32_t kLanSniffer = 4;
constexpr int32_t kRawBroadcastAnswer = 1;
constexpr int32_t kRawSnifferAnswer = 4;

// Both ticks as unsigned: a newer answer with an older tick wraps to a large
// difference and counts as outside the window.
bool withinWindow(const KDevSrchUserData &newer, const KDevSrchUserData &older, uint32_t windowMs)
{
    return newer.SearchTick - older.SearchTick < uint64_t(windowMs);
}

} // namespace

QString SearchCache::keyOf(const KDevSrchUserData &record)
{
    return QString::fromLatin1(kTextBytes(record.SerialNo));
}

int SearchCache::purge(uint64_t now)
{
    int removed = 0;
    for (auto it = entries.begin(); it != entries.end();) {
        const uint64_t tick = it.value().SearchTick;
        if (now > tick && now - tick > MaxAgeMs) {
            it = entries.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

bool SearchCache::offerLanService(const KDevSrchUserData &record, uint32_t windowMs, bool &replacedSniffer)
{
    replacedSniffer = false;
    const QString key = keyOf(record);
    auto it = entries.find(key);
    if (it != entries.end()) {
        const KDevSrchUserData &cached = it.value();
        if (cached.SearchSource == KSEARCH_SOURCE_RAW_ETHERNET) {
            if (withinWindow(record, cached, windowMs))
                return false;
        } else if (cached.SearchSource == kLanSniffer && record.SearchSource != kLanSniffer) {
            if (withinWindow(record, cached, windowMs))
                return false;
            replacedSniffer = true;
        }
    }
    entries.insert(key, record);
    return true;
}

bool SearchCache::offerRawEthernet(const KDevSrchUserData &record)
{
    const QString key = keyOf(record);
    auto it = entries.find(key);
    if (it != entries.end() && record.AdapterValue == kRawBroadcastAnswer &&
        it.value().AdapterValue == kRawSnifferAnswer)
        return false;
    entries.insert(key, record);
    return true;
}

bool SearchCache::offerOnvif(const KDevSrchUserData &record)
{
    const QString key = keyOf(record);
    auto it = entries.find(key);
    if (it != entries.end() && it.value().SearchSource != KSEARCH_SOURCE_ONVIF)
        return false;
    entries.insert(key, record);
    return true;
}

bool SearchCache::find(const QString &serial, KDevSrchUserData &out) const
{
    auto it = entries.find(serial);
    if (it == entries.end())
        return false;
    out = it.value();
    return true;
}
