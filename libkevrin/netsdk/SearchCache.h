#pragma once
// The last accepted search answer of every camera, keyed by serial number,
// and the rules by which a new answer replaces it. Not locked: the SDK holds
// its mutex around every call.
//
// Answers come from anyone on the LAN: the cache holds at most MaxEntries,
// and a new camera beyond that pushes out the one stored longest ago.
#include <stdint.h>

#include <list>

#include <QHash>
#include <QString>

#include "KDevSrchUserData.h"

class SearchCache
{
public:
    // Cameras that stopped answering are forgotten after this long.
    enum : uint64_t { MaxAgeMs = 120000 };
    enum : int { MaxEntries = KSEARCH_MAX_CAMERAS };

    // Drops every entry more than MaxAgeMs older than now (one exactly that
    // old stays); answers how many went.
    int purge(uint64_t now);

    // Each offer stores the record and answers true when it is to be
    // reported, or answers false and leaves the cache as it was.
    // An answer of the second protocol's LAN service (SearchSource is its
    // kind): held back within windowMs of a raw-Ethernet or sniffer answer.
    // replacedSniffer tells when it ends a sniffer answer's reign.
    bool offerLanService(const KDevSrchUserData &record, uint32_t windowMs, bool &replacedSniffer);
    // A raw-Ethernet answer: a broadcast answer never replaces a sniffer one.
    bool offerRawEthernet(const KDevSrchUserData &record);
    // An ONVIF answer never replaces what a LAN search found.
    bool offerOnvif(const KDevSrchUserData &record);

    bool find(const QString &serial, KDevSrchUserData &out) const;
    int size() const { return index.size(); }
    // Forgets every entry and gives the memory back.
    void clear();

    static QString keyOf(const KDevSrchUserData &record);

private:
    struct Entry {
        QString key;
        KDevSrchUserData record;
    };
    using Order = std::list<Entry>; // stored longest ago first

    // Stores the record as the newest entry, dropping the oldest beyond MaxEntries.
    void store(const QString &key, const KDevSrchUserData &record);
    const KDevSrchUserData *cached(const QString &key) const;

    Order order;
    QHash<QString, Order::iterator> index;
};
