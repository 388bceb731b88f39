/*
 * Matches the replies to record queries with the threads waiting for them, by channel and request
 * id. A query goes through create, wait and release on the caller's side, while pending and the
 * deliver methods run for the replies in between. A month is answered by one reply, a day by pages
 * that are gathered until their number of fragments reaches the announced sum. One mutex guards
 * all tables and records, and waits give it up while they sleep.
 */
#include "VodQueryLogs.h"

#include <chrono>

VodQueryLogs::VodQueryLogs(int channelCount) : m_channelCount(channelCount > 0 ? channelCount : 0) {}

template <class R, class Query>
VodQueryLogs::CreateResult VodQueryLogs::create(unsigned channel, const Query &query, Table<R> table)
{
    if (!validChannel(channel))
        return InvalidChannel;
    std::lock_guard<std::mutex> g(m_mutex);
    // The channels' tables are made at the first query.
    if (m_channels.empty())
        m_channels.resize(size_t(m_channelCount));
    Channel &c = m_channels[channel];
    // The id must be free in both tables: pending() gets only the id and looks at months first, so
    // a day query sharing an id with a month query would have its pages read as a month.
    if (c.month.contains(query.RequestId) || c.day.contains(query.RequestId))
        return Duplicate;
    std::shared_ptr<R> r = std::make_shared<R>();
    r->query = query;
    (c.*table).insert(query.RequestId, r);
    return Created;
}

template <class R>
std::shared_ptr<R> VodQueryLogs::findLocked(unsigned channel, uint32_t requestId, Table<R> table) const
{
    // For an unknown id value() returns a default-made pointer, which is null, so callers test one
    // thing for a bad channel, no tables and no record.
    return validChannel(channel) && !m_channels.empty() ? (m_channels[channel].*table).value(requestId) : nullptr;
}

template <class R, class Read>
bool VodQueryLogs::wait(unsigned channel, uint32_t requestId, int timeoutMs, Table<R> table, Read read)
{
    std::unique_lock<std::mutex> g(m_mutex);
    // This reference keeps the record and its event alive if it is released during the wait.
    const std::shared_ptr<R> r = findLocked(channel, requestId, table);
    if (!r)
        return false;
    const auto timeout = std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    // A reply delivered before the wait began has already set signalled, so the wait returns at
    // once. A timeout of 0 or less only looks.
    r->event.wait_for(g, timeout, [&] { return r->signalled; });
    r->signalled = false;
    // Runs after a timeout as well, so the caller gets what has arrived so far, and under the
    // lock, since a delivery could change the record while it is copied.
    read(*r);
    return true;
}

template <class R>
void VodQueryLogs::release(unsigned channel, uint32_t requestId, Table<R> table)
{
    if (!validChannel(channel))
        return;
    std::lock_guard<std::mutex> g(m_mutex);
    if (!m_channels.empty())
        (m_channels[channel].*table).remove(requestId);
}

void VodQueryLogs::signal(Record &record)
{
    // done stays set for good and says that the answer is complete; signalled is used up by the
    // wait that sees it.
    record.done = true;
    record.signalled = true;
    record.event.notify_all();
}

VodQueryLogs::CreateResult VodQueryLogs::createDay(unsigned channel, const VodQueryDay &query)
{
    return create<DayRecord>(channel, query, &Channel::day);
}

VodQueryLogs::CreateResult VodQueryLogs::createMonth(unsigned channel, const VodQueryMonth &query)
{
    return create<MonthRecord>(channel, query, &Channel::month);
}

bool VodQueryLogs::waitDay(unsigned channel, uint32_t requestId, int timeoutMs, QList<VodFragment> &fragments)
{
    return wait(channel, requestId, timeoutMs, &Channel::day,
                [&](const DayRecord &r) { fragments = r.result.Fragments; });
}

bool VodQueryLogs::waitMonth(unsigned channel, uint32_t requestId, int timeoutMs, int &days, bool &complete)
{
    return wait(channel, requestId, timeoutMs, &Channel::month, [&](const MonthRecord &r) {
        days = r.days;
        complete = r.done;
    });
}

void VodQueryLogs::releaseDay(unsigned channel, uint32_t requestId) { release(channel, requestId, &Channel::day); }

void VodQueryLogs::releaseMonth(unsigned channel, uint32_t requestId)
{
    release(channel, requestId, &Channel::month);
}

VodQueryLogs::Pending VodQueryLogs::pending(unsigned channel, uint32_t requestId) const
{
    std::lock_guard<std::mutex> g(m_mutex);
    if (findLocked(channel, requestId, &Channel::month))
        return PendingMonth;
    return findLocked(channel, requestId, &Channel::day) ? PendingDay : NotPending;
}

VodQueryLogs::DeliverResult VodQueryLogs::deliverMonth(unsigned channel, uint32_t requestId,
                                                       const VodQueryMonthResult &reply)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const std::shared_ptr<MonthRecord> r = findLocked(channel, requestId, &Channel::month);
    if (!r)
        return Dropped;
    // A repeated reply replaces the days of the one before.
    r->days = reply.Days;
    signal(*r);
    return Complete;
}

VodQueryLogs::DeliverResult VodQueryLogs::deliverDay(unsigned channel, uint32_t requestId,
                                                     const VodQueryDayResult &page)
{
    std::lock_guard<std::mutex> g(m_mutex);
    const std::shared_ptr<DayRecord> r = findLocked(channel, requestId, &Channel::day);
    if (!r)
        return Dropped;
    VodQueryDayResult &result = r->result;
    result.SumNum = page.SumNum;
    // Never below 0, because each page adds at most room fragments. That matters to mid() below,
    // which takes a length of -1 as "everything".
    const int room = MaxFragments - result.Fragments.size();
    const bool cutNow = !r->cut && page.Fragments.size() > room;
    // Remembered so that only the first cut page returns Truncated; later ones report Partial or
    // Complete.
    r->cut = r->cut || cutNow;
    result.Fragments.append(page.Fragments.mid(0, room));
    // With a sum of 5, a page of 3 returns Partial and the next page of 2 wakes the waiter and
    // returns Complete. A sum of 0 with an empty first page completes at once.
    if (result.Fragments.size() == result.SumNum)
        signal(*r);
    if (cutNow)
        return Truncated;
    return r->done ? Complete : Partial;
}
