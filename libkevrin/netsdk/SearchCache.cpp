/*
 * Keeps the latest accepted search answer per serial number and decides whether a new one is
 * stored and reported or dropped. A list holds the records, the one stored longest ago first, and
 * a hash maps each serial number to its list position, so both must change together. Each offer
 * function looks up the cached answer, applies its source's precedence and then stores. Nothing
 * here locks; KNetSdkImpl calls in with its mutex held.
 */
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
    // The bound is exclusive: with a window of 5, ticks 1000 and 1004 are within it, 1000 and 1005
    // are not.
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
    for (auto it = order.begin(); it != order.end();) {
        const uint64_t tick = it->record.SearchTick;
        // A tick ahead of now would wrap to a huge age, so the first test keeps such an entry.
        if (now > tick && now - tick > MaxAgeMs) {
            index.remove(it->key);
            it = order.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

void SearchCache::store(const QString &key, const KDevSrchUserData &record)
{
    auto found = index.find(key);
    if (found != index.end()) {
        Order::iterator entry = found.value();
        entry->record = record;
        // Splicing moves the node without invalidating its iterator, so the index entry stays
        // correct.
        order.splice(order.end(), order, entry);
        return;
    }
    order.push_back(Entry{key, record});
    index.insert(key, std::prev(order.end()));
    if (order.size() > size_t(MaxEntries)) {
        index.remove(order.front().key);
        order.pop_front();
    }
}

// The pointer refers into the list; use it before the next store, purge or clear.
const KDevSrchUserData *SearchCache::cached(const QString &key) const
{
    auto found = index.constFind(key);
    return found == index.constEnd() ? nullptr : &found.value()->record;
}

void SearchCache::clear()
{
    // Swapped out, so that the containers' own storage goes too.
    Order().swap(order);
    QHash<QString, Order::iterator>().swap(index);
}

// A refused answer leaves the cached tick alone, so repeats cannot prolong the window.
bool SearchCache::offerLanService(const KDevSrchUserData &record, uint32_t windowMs, bool &replacedSniffer)
{
    replacedSniffer = false;
    const QString key = keyOf(record);
    if (const KDevSrchUserData *c = cached(key)) {
        if (c->SearchSource == KSEARCH_SOURCE_RAW_ETHERNET) {
            if (withinWindow(record, *c, windowMs))
                return false;
        } else if (c->SearchSource == kLanSniffer && record.SearchSource != kLanSniffer) {
            if (withinWindow(record, *c, windowMs))
                return false;
            replacedSniffer = true;
        }
    }
    store(key, record);
    return true;
}

bool SearchCache::offerRawEthernet(const KDevSrchUserData &record)
{
    const QString key = keyOf(record);
    const KDevSrchUserData *c = cached(key);
    // No window applies: a cached 4 refuses a 1 until it is replaced or purged.
    if (c && record.AdapterValue == kRawBroadcastAnswer && c->AdapterValue == kRawSnifferAnswer)
        return false;
    store(key, record);
    return true;
}

bool SearchCache::offerOnvif(const KDevSrchUserData &record)
{
    const QString key = keyOf(record);
    const KDevSrchUserData *c = cached(key);
    // ONVIF answers replace only their own kind.
    if (c && c->SearchSource != KSEARCH_SOURCE_ONVIF)
        return false;
    store(key, record);
    return true;
}

bool SearchCache::find(const QString &serial, KDevSrchUserData &out) const
{
    const KDevSrchUserData *c = cached(serial);
    if (!c)
        return false;
    out = *c;
    return true;
}
