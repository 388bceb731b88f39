#pragma once
// Work for many cameras, each at a time of its own: once after a delay, or
// again and again a period apart. One timer of the thread that made the
// schedule drives it all, so adding, dropping and running take the same time
// however many cameras wait; a timer per camera would cost a scan of all the
// thread's timers for each. Times are the station's tick (zd_tick_ms), so a
// test that replaces the tick measures the schedule by its own clock.
// Used only on the thread that made it.
#include <QHash>
#include <QList>
#include <QSharedPointer>
#include <QTimer>

#include <climits>
#include <functional>
#include <map>
#include <stdint.h>

#include "zd_tick.h"

class KNetDevice;

template <typename Key>
class IPCSchedule
{
public:
    using Device = QSharedPointer<KNetDevice>;
    // The devices due, earliest first. A device due once has left the
    // schedule: the list holds the schedule's reference to it.
    using Run = std::function<void(QList<Device> due)>;

    explicit IPCSchedule(Run run) : m_run(std::move(run))
    {
        m_timer.setSingleShot(true);
        // A coarse timer may be 5% late; one timer for all costs nothing precise.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
    }

    bool contains(const Key &key) const { return m_entries.contains(key); }
    int size() const { return m_entries.size(); }

    // Due at the tick dueMs (one already past: at once), then every
    // periodMs after it ran; periodMs 0: once. Replaces the key's entry.
    void addAt(const Key &key, const Device &device, uint64_t dueMs, int periodMs)
    {
        put(key, device, dueMs, periodMs);
        arm(zd_tick_ms());
    }
    void add(const Key &key, const Device &device, int delayMs, int periodMs)
    {
        // One reading of the clock for the time due and the timer's wait.
        const uint64_t now = zd_tick_ms();
        put(key, device, now + uint64_t(qMax(0, delayMs)), periodMs);
        arm(now);
    }

    void remove(const Key &key)
    {
        if (drop(key))
            arm(zd_tick_ms());
    }

    // Empties the schedule; its devices go to the caller.
    QList<Device> takeAll()
    {
        QList<Device> out;
        out.reserve(m_entries.size());
        for (Entry &e : m_entries)
            out << std::move(e.device);
        m_entries.clear();
        m_byDue.clear();
        m_timer.stop();
        return out;
    }

private:
    // Entries due at one time keep the order they were put in.
    using ByDue = std::multimap<uint64_t, Key>;

    struct Entry
    {
        Device device;
        typename ByDue::iterator due; // its place in m_byDue
        int periodMs;
    };

    void put(const Key &key, const Device &device, uint64_t dueMs, int periodMs)
    {
        drop(key);
        m_entries.insert(key, Entry{device, m_byDue.emplace(dueMs, key), periodMs});
    }

    bool drop(const Key &key)
    {
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return false;
        // By the place kept with the entry: however many share its time,
        // no walk among them.
        m_byDue.erase(it->due);
        m_entries.erase(it);
        return true;
    }

    void fire()
    {
        const uint64_t now = zd_tick_ms();
        QList<Device> due;
        while (!m_byDue.empty() && m_byDue.begin()->first <= now) {
            const Key key = m_byDue.begin()->second;
            m_byDue.erase(m_byDue.begin());
            const auto e = m_entries.find(key);
            if (e->periodMs > 0) {
                // A late one goes on a period from now, not in a burst.
                e->due = m_byDue.emplace(now + uint64_t(e->periodMs), key);
                due << e->device;
            } else {
                due << std::move(e->device);
                m_entries.erase(e);
            }
        }
        arm(now);
        if (!due.isEmpty())
            m_run(std::move(due));
    }

    void arm(uint64_t now)
    {
        if (m_byDue.empty()) {
            m_timer.stop();
            return;
        }
        const uint64_t first = m_byDue.begin()->first;
        const uint64_t wait = first > now ? first - now : 0;
        if (!m_timer.isActive() || uint64_t(m_timer.remainingTime()) > wait)
            m_timer.start(int(qMin<uint64_t>(wait, INT_MAX)));
    }

    Run m_run;
    QHash<Key, Entry> m_entries;
    ByDue m_byDue;
    QTimer m_timer;
};
