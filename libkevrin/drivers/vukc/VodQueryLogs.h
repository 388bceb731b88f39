#pragma once
// The pending record queries of a device's channels, a table of month
// queries and one of day queries per channel, keyed by the caller's request
// id. A pending query's record is held both by its table, where the replies
// find it, and by the caller waiting on it. Replies change a record only
// while it is in its table, and the caller's release takes it out, so a page
// that arrives after the caller gave up finds nothing and is dropped. An id
// pending on a channel is refused until its query ends: its replies could
// not be told apart.
#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include <QHash>
#include <QList>

#include "KMessageParse.h"

class VodQueryLogs
{
public:
    // Fragments kept per day query; a camera that sends more is cut there.
    enum : int { MaxFragments = 131072 };

    explicit VodQueryLogs(int channelCount);

    bool validChannel(long long channel) const { return channel >= 0 && channel < m_channelCount; }

    enum CreateResult { Created, InvalidChannel, Duplicate };
    CreateResult createDay(unsigned channel, const VodQueryDay &query);
    CreateResult createMonth(unsigned channel, const VodQueryMonth &query);

    // Waits up to timeoutMs (below 0: not at all) for the complete answer,
    // then hands over what arrived. False when the query has no record.
    bool waitDay(unsigned channel, uint32_t requestId, int timeoutMs, QList<VodFragment> &fragments);
    // days gets what arrived (0 when nothing), complete whether it was the
    // answer. False when the query has no record.
    bool waitMonth(unsigned channel, uint32_t requestId, int timeoutMs, int &days, bool &complete);

    void releaseDay(unsigned channel, uint32_t requestId);
    void releaseMonth(unsigned channel, uint32_t requestId);

    enum Pending { NotPending, PendingMonth, PendingDay };
    // The month table is looked at first.
    Pending pending(unsigned channel, uint32_t requestId) const;

    // Truncated: this page reached MaxFragments, its rest and later pages
    // are dropped.
    enum DeliverResult { Dropped, Partial, Complete, Truncated };
    DeliverResult deliverMonth(unsigned channel, uint32_t requestId, const VodQueryMonthResult &reply);
    // The page's fragments are appended; its total counts from now on; the
    // query is complete when the fragments reach the total.
    DeliverResult deliverDay(unsigned channel, uint32_t requestId, const VodQueryDayResult &page);

private:
    // An auto-reset event: a wait takes the signal it saw.
    struct Record {
        std::condition_variable event;
        bool signalled = false;
        bool done = false;
    };
    struct DayRecord : Record {
        VodQueryDay query;
        VodQueryDayResult result;
        bool cut = false;
    };
    struct MonthRecord : Record {
        VodQueryMonth query;
        int days = 0;
    };
    struct Channel {
        QHash<uint32_t, std::shared_ptr<MonthRecord>> month;
        QHash<uint32_t, std::shared_ptr<DayRecord>> day;
    };

    template <class R>
    using Table = QHash<uint32_t, std::shared_ptr<R>> Channel::*;

    template <class R, class Query>
    CreateResult create(unsigned channel, const Query &query, Table<R> table);
    // The record of a pending query, or null; the caller holds m_mutex.
    template <class R>
    std::shared_ptr<R> findLocked(unsigned channel, uint32_t requestId, Table<R> table) const;
    // Waits on the record of a pending query, then reads it with read. The
    // caller's reference keeps the record whatever the tables do meanwhile.
    template <class R, class Read>
    bool wait(unsigned channel, uint32_t requestId, int timeoutMs, Table<R> table, Read read);
    template <class R>
    void release(unsigned channel, uint32_t requestId, Table<R> table);
    // Marks the record done and wakes its caller.
    static void signal(Record &record);

    mutable std::mutex m_mutex;
    const int m_channelCount;
    std::vector<Channel> m_channels; // empty until the first query
};
